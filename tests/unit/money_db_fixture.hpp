// The money commands called as the page calls them, on a database file of
// the test's own.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "app/command_table.hpp"
#include "call_driver.hpp"
#include "money/expense_mapping.hpp"
#include "store/db.hpp"
#include "store/query.hpp"
#include "store/schema_core.hpp"
#include "temp_folder.hpp"

namespace test_support {

struct MoneyDbTest : ::testing::Test {
    TempFolder folder{"money"};
    store::AppState state{(folder.path() / "data" / "torvanel.db").string()};
    shell::AppHandle app;
    dispatch::Dispatcher d{app::command_table(), {&state, &app}};

    // "ok " and the answer, or "error " and the text as a JSON string.
    std::string call(const char* name, const std::string& args = "{}") {
        return tools::reply_line(tools::call(d, name, args));
    }
    // Runs statements once the tables they may touch exist.
    void sql(const std::string& text) {
        auto db = store::open_db(state.db_path);
        ASSERT_TRUE(db);
        ASSERT_TRUE(store::apply_core_schema(*db));
        ASSERT_TRUE(store::apply_triage(*db));
        ASSERT_TRUE(money::apply_expense_mapping(*db));
        auto r = store::run_script(*db, text);
        ASSERT_TRUE(r) << store::message(r.error());
    }
    // The number a one-row query answers; -1 when it fails.
    std::int64_t count(const char* query) {
        auto db = store::open_db(state.db_path);
        auto stmt = store::Stmt::prepare(*db, query);
        if (!stmt) return -1;
        auto n = store::query_one<std::int64_t>(*stmt, [](store::Row r) { return store::read_integer(r, 0); });
        return n ? *n : -1;
    }
};

}  // namespace test_support
