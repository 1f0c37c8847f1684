// A real database file of customers and purchases for the customer
// analytics tests, the commands reached through the real command table, and
// a fixed clock: 2024-08-07 12:00 in Tokyo.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "app/command_table.hpp"
#include "base/clock.hpp"
#include "call_driver.hpp"
#include "store/db.hpp"
#include "temp_folder.hpp"

namespace test_support {

// Gives each test a database file of its own, a dispatcher over the command table and an open
// connection to the same file. SetUp sets the zone, fixes the clock and opens `db`, so the helpers
// work only after it has run. Rows are written and read back through `db`, while call runs a
// command by name and returns its reply as one line. The dispatcher holds pointers to `state` and
// `app`, so both must be declared before it and outlive it.
struct CustomersDb : ::testing::Test {
    TempFolder folder{"customers"};
    store::AppState state{(folder.path() / "torvanel.db").string()};
    shell::AppHandle app;
    dispatch::Dispatcher d{app::command_table(), {&state, &app}};
    store::Db db;

    // 2024-08-07 03:00 UTC: noon in Tokyo.
    static constexpr std::time_t kToday = 1723000000;

    void SetUp() override {
        setenv("TZ", "Asia/Tokyo", 1);
        tzset();
        base::fix_now_for_tests(base::Clock::from_time_t(kToday));
        auto opened = store::open_torvanel_db(state.db_path);
        // A fatal failure in SetUp makes gtest skip the test body, so no test runs on a connection
        // that was not opened.
        ASSERT_TRUE(opened) << store::message(opened.error());
        db = std::move(*opened);
    }
    void TearDown() override { base::fix_now_for_tests(std::nullopt); }

    std::string call(std::string_view name, std::string_view args = "{}") {
        return tools::reply_line(tools::call(d, name, args));
    }
    void exec(std::string_view sql, const std::vector<store::SqlValue>& params = {}) {
        auto r = store::execute_with_params(db, sql, params);
        ASSERT_TRUE(r) << store::message(r.error()) << " in " << sql;
    }
    std::int64_t add_customer(const std::string& name, store::SqlValue email = nullptr,
                              store::SqlValue first_paid_at = nullptr, const std::string& genre = "customer") {
        exec("INSERT INTO customer (source, genre, name, email, first_paid_at) VALUES ('test', ?1, ?2, ?3, ?4)",
             {genre, name, email, first_paid_at});
        // SQLite keeps the last row id per connection, so it has to be read from the connection
        // that did the insert.
        return sqlite3_last_insert_rowid(db.get());
    }
    void add_purchase(std::int64_t customer, store::SqlValue date, std::int64_t amount) {
        exec("INSERT INTO customer_month (source, customer_id, transacted_at, amount_incl) VALUES ('test', ?1, ?2, ?3)",
             {customer, date, amount});
    }
    // The single value of a query, as text ("NULL" for NULL).
    std::string scalar(std::string_view sql, const std::vector<store::SqlValue>& params = {}) {
        auto stmt = store::Stmt::prepare(db, sql);
        EXPECT_TRUE(stmt) << store::message(stmt.error());
        if (!stmt) return {};
        EXPECT_TRUE(stmt->bind_all(params));
        auto more = stmt->next_row();
        EXPECT_TRUE(more && *more);
        if (!more || !*more) return {};
        auto text = sqlite3_column_text(stmt->get(), 0);
        // The text belongs to the statement, so it is copied into the returned string before
        // `stmt` is destroyed.
        return text ? reinterpret_cast<const char*>(text) : "NULL";
    }
};

}  // namespace test_support
