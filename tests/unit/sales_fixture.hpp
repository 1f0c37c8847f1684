// The sales commands as the page calls them, on a database file and a
// credential file of the test's own, with the fake services standing in
// for UTAGE and Stripe, and a clock and a sleeper the UTAGE client runs by
// without waiting.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/command_table.hpp"
#include "call_driver.hpp"
#include "sales/utage_client.hpp"
#include "sales_services.hpp"
#include "store/cred_store.hpp"
#include "store/db.hpp"
#include "store/rows.hpp"
#include "temp_folder.hpp"
#include "test_env.hpp"

namespace test_support {

// The sleeper moves the clock on by what it is asked to sleep and notes it.
struct FakeUtageTiming {
    std::chrono::steady_clock::time_point now = std::chrono::steady_clock::time_point(std::chrono::hours(1));
    std::int64_t unix_now = 1'700'000'000;
    std::vector<std::int64_t> sleeps;
    sales::UtagePacer pacer;
    sales::UtageTiming timing() {
        return {[this] { return now; },
                [this](std::chrono::milliseconds ms) {
                    sleeps.push_back(ms.count());
                    now += ms;
                },
                [this]() -> std::optional<std::int64_t> { return unix_now; }, &pacer};
    }
};

struct SalesDbTest : ::testing::Test {
    TempFolder folder{"sales"};
    store::AppState state{(folder.path() / "torvanel.db").string()};
    shell::AppHandle app;
    dispatch::Dispatcher d{app::command_table(), {&state, &app}};

    SalesDbTest() {
        store::init_cred_path(folder.path() / "credentials.json");
        auto db = store::open_torvanel_db(state.db_path);
        EXPECT_TRUE(db) << (db ? "" : store::message(db.error()));
    }
    ~SalesDbTest() override { store::clear_cred_path(); }

    // "ok " and the answer, or "error " and the text as a JSON string.
    std::string call(const char* name, const std::string& args = "{}") {
        return tools::reply_line(tools::call(d, name, args));
    }
    void sql(const std::string& text) {
        auto db = store::open_db(state.db_path);
        ASSERT_TRUE(db);
        auto r = store::run_script(*db, text);
        ASSERT_TRUE(r) << store::message(r.error());
    }
    // The first column of each row as text ("NULL" for a null).
    std::vector<std::string> column(const std::string& query) {
        auto db = store::open_db(state.db_path);
        auto stmt = store::Stmt::prepare(*db, query);
        EXPECT_TRUE(stmt) << (stmt ? "" : store::message(stmt.error()));
        std::vector<std::string> out;
        while (stmt && *stmt->next_row()) {
            store::Row row{stmt->get()};
            const unsigned char* text = sqlite3_column_text(row.stmt, 0);
            out.push_back(text ? reinterpret_cast<const char*>(text) : "NULL");
        }
        return out;
    }
    std::int64_t count(const std::string& query) {
        auto values = column(query);
        return values.empty() ? -1 : std::stoll(values.front());
    }
};

}  // namespace test_support
