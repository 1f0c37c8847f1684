// What the advisor's tests share: a database file of their own, the real
// command table behind a dispatcher, the clock fixed in Tokyo, and small
// readers of rows.
#pragma once

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/command_table.hpp"
#include "base/clock.hpp"
#include "call_driver.hpp"
#include "store/db.hpp"
#include "temp_folder.hpp"

namespace advisor_test {

// 2026-09-10 12:00 in Tokyo.
inline const base::Clock::time_point kNoon = base::Clock::from_time_t(1789009200);

struct AdvisorFixture : ::testing::Test {
    test_support::TempFolder folder{"advisor"};
    std::filesystem::path dir = folder.path();
    store::AppState state{(dir / "torvanel.db").string()};
    shell::AppHandle app;
    dispatch::Dispatcher d{app::command_table(), {&state, &app}};

    void SetUp() override {
        setenv("TZ", "Asia/Tokyo", 1);
        tzset();
        base::fix_now_for_tests(kNoon);
    }
    void TearDown() override { base::fix_now_for_tests(std::nullopt); }

    // "ok " + JSON, or "error " + the text as a JSON string.
    std::string call(const char* name, const std::string& args = "{}") {
        return tools::reply_line(tools::call(d, name, args));
    }
    store::Db open() {
        auto db = store::open_torvanel_db(state.db_path);
        EXPECT_TRUE(db) << (db ? "" : store::message(db.error()));
        return db ? std::move(*db) : store::Db();
    }
    void exec(const std::string& sql) {
        auto db = open();
        auto r = store::run_script(db, sql);
        ASSERT_TRUE(r) << store::message(r.error()) << "\n" << sql;
    }
    // Each row's columns joined by "|", NULL for a null.
    std::vector<std::string> rows(const std::string& sql) {
        auto db = open();
        std::vector<std::string> out;
        auto stmt = store::Stmt::prepare(db, sql);
        EXPECT_TRUE(stmt) << (stmt ? "" : store::message(stmt.error()));
        if (!stmt) return out;
        for (;;) {
            auto more = stmt->next_row();
            if (!more || !*more) return out;
            std::string line;
            for (int i = 0; i < sqlite3_column_count(stmt->get()); ++i) {
                if (i) line += '|';
                const unsigned char* t = sqlite3_column_text(stmt->get(), i);
                line += t ? reinterpret_cast<const char*>(t) : "NULL";
            }
            out.push_back(line);
        }
    }
};

}  // namespace advisor_test
