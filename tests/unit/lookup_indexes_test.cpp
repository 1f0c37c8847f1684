// The newest exchange rate of the month card and the data check's count of
// customers whose summed history stands beside their own purchase rows,
// each found through an index of its own, and the data check's payment
// figures counted by one plain step: the answers of the reads before them,
// on rows where a wrong order, a wrong row or a wrong type would show.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include "datastore/health_snapshot.hpp"
#include "query_plan.hpp"
#include "sales/csv_aggregates.hpp"
#include "sales/stripe_subs.hpp"
#include "sales_fixture.hpp"
#include "store/query.hpp"

namespace {

using test_support::joined;
using test_support::plan_of;

constexpr const char* kLatestRate =
    "SELECT fx_rate FROM import_payment WHERE fx_rate IS NOT NULL AND fx_rate > 0 AND fx_rate != 1.0 ORDER BY "
    "txn_date DESC, id DESC LIMIT 1";

struct LookupIndexes : test_support::SalesDbTest {
    store::Db open() {
        auto db = store::open_torvanel_db(state.db_path);
        EXPECT_TRUE(db) << (db ? "" : store::message(db.error()));
        return db ? std::move(*db) : store::Db{};
    }
    // The rate the read gave when it went through every payment.
    std::optional<double> rate_read_whole(const store::Db& db) {
        std::string sql = kLatestRate;
        sql.insert(sql.find(" WHERE"), " NOT INDEXED");
        auto rate = store::query_scalar(db, sql, {}, store::read_real);
        return rate ? std::optional<double>(*rate) : std::nullopt;
    }
};

TEST_F(LookupIndexes, TheNewestRateIsTheOneOfTheWholeRead) {
    // Each step adds rows; the newest rate is then the one named beside it.
    const std::pair<const char*, std::optional<double>> steps[] = {
        {"", std::nullopt},
        {"('stripe', 'j1', '2026-03-01', 1.0), ('stripe', 'j2', '2026-03-02', NULL), "
         "('stripe', 'j3', '2026-03-03', 0), ('stripe', 'j4', '2026-03-04', -3.5)",
         std::nullopt},
        {"('stripe', 'u1', '2026-02-01', 150.25), ('stripe', 'u2', '2026-02-03', 151.5)", 151.5},
        // one day, several rates: the last written
        {"('stripe', 'u3', '2026-02-10', 149.0), ('stripe', 'u4', '2026-02-10', 148.75)", 148.75},
        // a payment without a day sorts before every dated one
        {"('stripe', 'u5', NULL, 160.0)", 148.75},
        {"('utage_kessai', 'k1', '2026-02-11', 147.0)", 147.0},
    };
    for (const auto& [rows, newest] : steps) {
        SCOPED_TRACE(rows);
        if (*rows)
            sql(std::string("INSERT INTO import_payment (source, txn_id, txn_date, fx_rate) VALUES ") + rows + ";");
        auto db = open();
        EXPECT_EQ(sales::latest_fx_rate(db), newest);
        EXPECT_EQ(sales::latest_fx_rate(db), rate_read_whole(db));
    }
    auto db = open();
    EXPECT_EQ(joined(plan_of(db, kLatestRate)), "SCAN import_payment USING COVERING INDEX ix_import_payment_rate\n");
}

TEST_F(LookupIndexes, DoubleCountedCustomersAreThoseOfTheWholeRead) {
    const std::string memo(sales::kAggregateMemo);
    const std::string old_count =
        "SELECT COUNT(DISTINCT customer_id) FROM customer_month a NOT INDEXED WHERE " +
        sales::aggregate_row_condition(1) + " AND EXISTS (SELECT 1 FROM customer_month b WHERE b.customer_id = "
        "a.customer_id AND NOT (" + sales::aggregate_row_condition(1) + "))";
    sql("INSERT INTO product (source, name) VALUES ('manual', 'P');"
        "INSERT INTO customer (source, name) VALUES ('csv', 'A'), ('csv', 'B'), ('csv', 'C'), ('csv', 'D'), "
        "('csv', 'E');");
    // Each step adds purchase rows (customer, day, product, memo, txn).
    const std::pair<const char*, std::int64_t> steps[] = {
        {"(1, '2026-01-01', NULL, NULL, NULL)", 0},
        // a summed history alone, and one beside an own row
        {"(2, '2025-01-01', NULL, ?1, NULL), (3, '2025-01-01', NULL, ?1, NULL), (3, '2026-02-01', 1, NULL, NULL)", 1},
        // twice summed beside two own rows counts once; the memo on a row
        // with a product or an id is an own row
        {"(4, '2025-01-01', NULL, ?1, NULL), (4, '2025-02-01', NULL, ?1, 't'), (4, '2026-02-01', NULL, NULL, NULL), "
         "(4, '2025-03-01', NULL, ?1, NULL), (5, '2025-01-01', 1, ?1, NULL), (5, '2025-02-01', NULL, 'other', NULL)",
         2},
    };
    for (const auto& [rows, expected] : steps) {
        SCOPED_TRACE(rows);
        {
            auto db = open();
            auto stmt = store::Stmt::prepare(
                db, std::string("INSERT INTO customer_month (source, customer_id, transacted_at, amount_incl, "
                                "product_id, memo, txn_id) SELECT 'csv', column1, column2, 100, column3, column4, "
                                "column5 FROM (VALUES ") +
                        rows + ")");
            ASSERT_TRUE(stmt);
            if (sqlite3_bind_parameter_count(stmt->get()) > 0) {
                ASSERT_TRUE(stmt->bind_all({memo}));
            }
            ASSERT_TRUE(stmt->next_row());
        }
        auto db = open();
        const auto whole = store::query_scalar(db, old_count, {memo}, store::read_integer);
        ASSERT_TRUE(whole);
        EXPECT_EQ(*whole, expected);
        EXPECT_EQ(datastore::health_snapshot(db).n_customer_double_counted, expected);
    }
    // The index holds the rows of the memo the imports write.
    auto db = open();
    auto made = store::query_scalar(db, "SELECT sql FROM sqlite_master WHERE name = 'ix_customer_month_aggregated'", {},
                                    store::read_text);
    ASSERT_TRUE(made);
    EXPECT_NE(made->find("memo = '" + memo + "'"), std::string::npos) << *made;
}

TEST_F(LookupIndexes, TheDataCheckPaymentFiguresAreThoseOfTheStatement) {
    constexpr const char* kStatement =
        "SELECT COUNT(*), COALESCE(SUM(CASE WHEN customer_ref IS NOT NULL AND customer_ref<>'' THEN 1 ELSE 0 END),0), "
        "COALESCE(SUM(CASE WHEN customer_ref IS NULL OR customer_ref='' THEN 1 ELSE 0 END),0), "
        "COALESCE(SUM(CASE WHEN customer_ref IS NULL OR customer_ref='' THEN amount_jpy END),0) FROM import_payment "
        "WHERE source NOT LIKE '%\\_deprecated\\_%' ESCAPE '\\'";
    constexpr const char* kRows =
        "INSERT INTO import_payment (source, txn_id, txn_date, customer_ref, amount_jpy) VALUES "
        "('stripe', 'a', '2026-03-01', 'x@y.jp', 5000), ('stripe', 'b', '2026-03-02', ' ', 700), "
        "('stripe', 'c', NULL, '', 300), ('utage_kessai', 'd', '', NULL, 1200), ('utage_kessai', 'e', '2026-03-03', "
        "NULL, NULL), ('utage_kessai_deprecated_daily', 'f', '2026-03-04', NULL, 99999);";
    const char* const extras[] = {
        "",
        "INSERT INTO import_payment (source, txn_id, customer_ref, amount_jpy) VALUES ('stripe', 'g', NULL, 150.5);",
        "INSERT INTO import_payment (source, txn_id, customer_ref, amount_jpy) VALUES ('stripe', 'g', 42, 10);",
        "INSERT INTO import_payment (source, txn_id, customer_ref, amount_jpy) VALUES ('stripe', 'g', NULL, "
        "9223372036854775000), ('stripe', 'h', 'x', 9223372036854775000);",
        "DELETE FROM import_payment;",
    };
    for (const char* extra : extras) {
        SCOPED_TRACE(extra);
        sql(std::string("DELETE FROM import_payment;") + kRows + extra);
        auto db = open();
        auto stmt = store::Stmt::prepare(db, kStatement);
        ASSERT_TRUE(stmt);
        // a failed statement leaves every figure 0
        std::vector<std::int64_t> plain(4, 0);
        if (auto row = stmt->next_row(); row && *row)
            for (int i = 0; i < 4; ++i) plain[static_cast<std::size_t>(i)] = *store::read_yen(store::Row{stmt->get()}, i);
        const auto s = datastore::health_snapshot(db);
        EXPECT_EQ(std::vector<std::int64_t>({s.n_pay, s.n_pay_matched, s.n_pay_unmatched, s.sum_pay_unmatched}), plain);
    }
}

}  // namespace
