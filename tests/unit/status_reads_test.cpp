// The connection cards' counts and the DIVUV rebuild check on a file with
// many rows: each read is answered from an index alone, or stops at the
// first row, so its cost does not follow the payments, the customers or the
// stored reports; and the answers are those of the plain reads they replace.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>
#include <string_view>
#include <utility>

#include "money/divuv_series.hpp"
#include "query_plan.hpp"
#include "sales/stripe_key.hpp"
#include "sales/utage_key.hpp"
#include "sales_fixture.hpp"

namespace {

using test_support::joined;
using test_support::plan_of;

// The statement's result rows, "|"-joined columns, one line each.
std::string rows_of(const store::Db& db, std::string_view sql) {
    auto stmt = store::Stmt::prepare(db, sql);
    EXPECT_TRUE(stmt) << (stmt ? "" : store::message(stmt.error())) << sql;
    std::string out;
    while (stmt) {
        auto more = stmt->next_row();
        if (!more || !*more) break;
        for (int i = 0; i < sqlite3_column_count(stmt->get()); ++i) {
            const unsigned char* text = sqlite3_column_text(stmt->get(), i);
            out += (i ? "|" : "") + std::string(text ? reinterpret_cast<const char*>(text) : "NULL");
        }
        out += "\n";
    }
    return out;
}

// The engine's own count of the steps a statement took to its end.
int steps_of(const store::Db& db, std::string_view sql) {
    auto stmt = store::Stmt::prepare(db, sql);
    EXPECT_TRUE(stmt);
    if (!stmt) return -1;
    while (true) {
        auto more = stmt->next_row();
        if (!more || !*more) break;
    }
    return sqlite3_stmt_status(stmt->get(), SQLITE_STMTSTATUS_VM_STEP, 0);
}

struct StatusReads : test_support::SalesDbTest {
    store::Db open() {
        auto db = store::open_torvanel_db(state.db_path);
        EXPECT_TRUE(db) << (db ? "" : store::message(db.error()));
        return db ? std::move(*db) : store::Db{};
    }
    // Customers whose addresses differ only in case and blanks, blank and
    // missing ones, others of another source; card payments in yen, some
    // still without a yen amount in several currencies (one unknown), and
    // UTAGE payments beside them.
    void fill() {
        sql("INSERT INTO customer (source, name, email) VALUES "
            "('utage', 'A', 'a@x.jp'), ('utage', 'B', '  A@X.JP '), ('utage', 'C', NULL), ('utage', 'D', ''), "
            "('utage', 'E', '   '), ('utage', 'F', 'f@x.jp'), ('utage', 'G', 'F@x.jp'), ('utage', 'H', 'h@x.jp'), "
            "('csv:x', 'I', 'i@x.jp'), ('csv:x', 'J', 'a@x.jp'), ('utagex', 'K', 'k@x.jp');"
            "INSERT INTO import_payment (source, txn_id, amount, currency, amount_jpy) VALUES "
            "('stripe', 's1', 5000, 'jpy', 5000), ('stripe', 's2', 1250, 'usd', NULL), ('stripe', 's3', 900, 'eur', NULL), "
            "('stripe', 's4', 300, 'usd', NULL), ('stripe', 's5', 70, NULL, NULL), ('stripe', 's6', 1000, 'usd', 151000), "
            "('utage_kessai', 'u1', 3000, 'jpy', 3000), ('utage_kessai', 'u2', 800, 'jpy', NULL), "
            "('utage_kessai_deprecated_daily', 'u3', 100, 'jpy', 100), ('stripe_x', 'x1', 40, 'usd', NULL);");
    }
};

TEST_F(StatusReads, EachCountIsAnsweredFromAnIndexAlone) {
    auto db = open();
    for (auto sql : {sales::kUtagePaymentTotals, sales::kUtageCustomerCounts, sales::kStripeTotals,
                     sales::kStripeNotInYen}) {
        SCOPED_TRACE(sql);
        auto plan = plan_of(db, sql);
        bool sought = false;
        for (const auto& line : plan) {
            EXPECT_FALSE(line.starts_with("SCAN ")) << joined(plan);
            if (line.starts_with("SEARCH ")) {
                EXPECT_NE(line.find("USING COVERING INDEX"), std::string::npos) << joined(plan);
                sought = true;
            }
        }
        EXPECT_TRUE(sought) << joined(plan);
    }
    // The payments still without a yen amount are few: their look does not
    // walk every card payment.
    EXPECT_NE(joined(plan_of(db, sales::kStripeNotInYen)).find("ix_import_payment_yen_missing"), std::string::npos);
}

TEST_F(StatusReads, AnswersEqualThePlainReads) {
    fill();
    auto db = open();
    struct Case {
        std::string_view now;
        const char* plain;
    };
    const Case cases[] = {
        {sales::kUtagePaymentTotals,
         "SELECT (SELECT COUNT(*) FROM import_payment NOT INDEXED WHERE source='utage_kessai'), "
         "(SELECT COALESCE(SUM(amount_jpy),0) FROM import_payment NOT INDEXED WHERE source='utage_kessai')"},
        {sales::kUtageCustomerCounts,
         "SELECT (SELECT COUNT(*) FROM customer NOT INDEXED WHERE source='utage'), "
         "(SELECT COUNT(DISTINCT LOWER(TRIM(email))) FROM customer NOT INDEXED WHERE source='utage' AND email IS NOT "
         "NULL AND TRIM(email)<>'')"},
        {sales::kStripeTotals,
         "SELECT COUNT(*), COALESCE(SUM(amount_jpy),0) FROM import_payment NOT INDEXED WHERE source='stripe'"},
        {sales::kStripeNotInYen,
         "SELECT COALESCE(currency,''), COUNT(*), COALESCE(SUM(amount),0) FROM import_payment NOT INDEXED "
         "WHERE source='stripe' AND amount_jpy IS NULL GROUP BY 1 ORDER BY MIN(id)"},
    };
    for (const auto& c : cases) EXPECT_EQ(rows_of(db, c.now), rows_of(db, c.plain)) << c.now;
    EXPECT_EQ(rows_of(db, sales::kUtageCustomerCounts), "8|3\n");
    EXPECT_EQ(rows_of(db, sales::kStripeNotInYen), "usd|2|1550\neur|1|900\n|1|70\n");
    EXPECT_EQ(call("utage_status"),
              R"(ok {"customer_rows_in_db":8,"customer_uniq_in_db":3,"has_key":false,"key_error":null,)"
              R"("masked_key":null,"payment_rows_in_db":2,"payment_sum_in_db":3000})");
    EXPECT_EQ(call("stripe_status"),
              R"(ok {"has_key":false,"key_error":null,"masked_key":null,"rows_in_db":6,"sum_in_db":156000,)"
              R"("not_in_yen":{"count":4,"amounts":[["usd",1550],["eur",900],["",70]]}})");
}

TEST_F(StatusReads, TheRebuildCheckStopsAtTheFirstRow) {
    auto db = open();
    auto steps = [&] {
        return std::pair{steps_of(db, money::kAnyReport), steps_of(db, money::kAnyDivuv)};
    };
    EXPECT_EQ(rows_of(db, money::kAnyReport) + rows_of(db, money::kAnyDivuv), "0\n0\n");
    auto add = [&](int n) {
        for (int i = 0; i < n; ++i)
            sql("INSERT INTO import_accounting (source, row_type, raw) VALUES ('moneyforward', 'transition_pl', '{}');"
                "INSERT INTO divuv (source, month, account, bumon, amount) VALUES ('moneyforward', '2026-01', '売上高', "
                "'sales', 1);");
    };
    add(1);
    EXPECT_EQ(rows_of(db, money::kAnyReport) + rows_of(db, money::kAnyDivuv), "1\n1\n");
    auto one = steps();
    add(40);
    EXPECT_EQ(steps(), one);
}

}  // namespace
