// The look every open takes for rows the data upgrades must still act on:
// what it finds, and that an index serves each of its searches, so that its
// cost does not grow with the payments.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "store/db.hpp"
#include "store/schema_core.hpp"
#include "store/schema_memo.hpp"
#include "store/schema_upgrades.hpp"
#include "query_plan.hpp"
#include "test_env.hpp"

namespace {

using test_support::joined;
using test_support::plan_of;
using test_support::TempDir;

void exec(const store::Db& db, const std::string& sql) {
    auto r = store::run_script(db, sql);
    ASSERT_TRUE(r) << store::message(r.error()) << "\n" << sql;
}

// A plan line that reads a whole table (or a whole index of it).
bool reads_whole_table(const std::string& line) { return line.starts_with("SCAN ") && line != "SCAN CONSTANT ROW"; }

const char* const kPayments =
    "INSERT INTO import_payment (source, txn_id, amount, raw) VALUES "
    "('stripe', 'ch_usd', 1250, '{\"currency\":\"usd\"}'), ('csv', 'csv_1', 3000, '2026-01-05,山田,3000')";

TEST(PendingRowsLook, EverySearchIsServedByAnIndex) {
    struct Case {
        const char* name;
        std::vector<std::string> before;  // on the file before open_torvanel_db
        bool core_only;                   // a file with the core tables only, else a current one
    };
    const Case cases[] = {
        {"a new file", {}, false},
        {"a file with the core tables only", {kPayments}, true},
        {"a file of the release before these indexes",
         {"DROP INDEX IF EXISTS ix_import_payment_currency_unset", "DROP INDEX IF EXISTS ix_import_payment_yen_unset",
          kPayments},
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        std::string path = (dir.path() / "torvanel.db").string();
        if (c.core_only) {
            auto db = store::open_db(path);
            ASSERT_TRUE(db);
            ASSERT_TRUE(store::apply_core_schema(*db));
            for (const auto& sql : c.before) exec(*db, sql);
        } else {
            auto db = store::open_torvanel_db(path);
            ASSERT_TRUE(db) << store::message(db.error());
            for (const auto& sql : c.before) exec(*db, sql);
        }
        store::forget_current_schemas();
        auto db = store::open_torvanel_db(path);
        ASSERT_TRUE(db) << store::message(db.error());
        auto plan = plan_of(*db, store::rows_need_upgrade_sql());
        ASSERT_FALSE(plan.empty());
        for (const auto& line : plan) EXPECT_FALSE(reads_whole_table(line)) << joined(plan);
        auto pending = store::rows_need_upgrade(*db);
        ASSERT_TRUE(pending) << store::message(pending.error());
        EXPECT_FALSE(*pending);
    }
}

TEST(PendingRowsLook, FindsExactlyThePaymentsTheFillActsOn) {
    struct Case {
        const char* row;  // (currency, amount_jpy, fx_rate) of a payment written after the open
        bool pending;
    };
    const Case cases[] = {
        {"NULL, NULL, NULL", true},     // no currency yet
        {"'jpy', NULL, NULL", true},    // yen without its yen amount
        {"'jpy', 5000, 1.0", false},    // filled
        {"'usd', NULL, NULL", false},   // waits for a rate, not for an open
        {"'JPY', NULL, NULL", false},   // the fill matches 'jpy' alone
        {"NULL, 5000, 1.0", true},      // a currency is still missing
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.row);
        TempDir dir;
        std::string path = (dir.path() / "torvanel.db").string();
        auto db = store::open_torvanel_db(path);
        ASSERT_TRUE(db) << store::message(db.error());
        exec(*db, std::string("INSERT INTO import_payment (source, txn_id, amount, currency, amount_jpy, fx_rate) "
                              "VALUES ('stripe', 'ch_1', 5000, ") +
                      c.row + ")");
        auto pending = store::rows_need_upgrade(*db);
        ASSERT_TRUE(pending) << store::message(pending.error());
        EXPECT_EQ(*pending, c.pending);
    }
}

// The look for UTAGE rows to retire seeks to their ids in the payment key,
// so it reads none of the other UTAGE payments.
TEST(PendingRowsLook, RetiredUtageIdsAreSoughtByTheirPrefix) {
    TempDir dir;
    std::string path = (dir.path() / "torvanel.db").string();
    auto db = store::open_torvanel_db(path);
    ASSERT_TRUE(db) << store::message(db.error());
    auto plan = plan_of(*db, store::rows_need_upgrade_sql());
    int ranged = 0;
    for (const auto& line : plan)
        if (line.find("ux_import_payment_source_txn (source=? AND <expr>>? AND <expr><?)") != std::string::npos) ++ranged;
    EXPECT_EQ(ranged, 2) << joined(plan);  // the event fees and the daily aggregates
}

}  // namespace
