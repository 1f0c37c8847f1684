// The month's and the day's sales count a UTAGE payment that repeats a
// Stripe one (same day, amount and customer) once, as the Stripe payment.
// The look for the twin is made per UTAGE row, so it must seek to the day
// in the payment index rather than read the payments again.
#include <gtest/gtest.h>

#include <string>

#include "base/json.hpp"
#include "money/daily_sales.hpp"
#include "query_plan.hpp"
#include "sales/stripe_subs.hpp"
#include "store/db.hpp"
#include "temp_folder.hpp"

namespace {

using test_support::joined;
using test_support::plan_of;

struct StripeTwinLookup : ::testing::Test {
    test_support::TempFolder folder{"twins"};
    std::string path = (folder.path() / "torvanel.db").string();

    store::Db open() {
        auto db = store::open_torvanel_db(path);
        EXPECT_TRUE(db) << (db ? "" : store::message(db.error()));
        return db ? std::move(*db) : store::Db{};
    }
};

TEST_F(StripeTwinLookup, AUtageRowCountsUnlessStripeHasItsDayAmountAndCustomer) {
    auto db = open();
    // (source, txn_date, customer_ref, amount, amount_jpy)
    auto r = store::run_script(
        db, "INSERT INTO import_payment (source, txn_id, txn_date, customer_ref, amount, currency, amount_jpy, fx_rate, "
            "imported_at) SELECT column1, column2 || '/' || COALESCE(column3, '') || '/' || column4, column2, column3, "
            "column4, 'jpy', column5, 1.0, '2025-04-01 09:00:00' FROM (VALUES "
            "('stripe', '2025-03-03', 'cus_A', 5000, 5000),"
            "('utage_kessai', '2025-03-03', 'cus_A', 5000, 5000),"  // the twin: left out
            "('utage_kessai', '2025-03-04', 'cus_A', 5000, 5000),"  // another day
            "('utage_kessai', '2025-03-03', 'cus_A', 4000, 4000),"  // another amount
            "('utage_kessai', '2025-03-03', 'cus_B', 5000, 5000),"  // another customer
            "('csv:shop', '2025-03-03', 'cus_A', 5000, 5000),"      // not UTAGE
            "('stripe', '2025-03-05', NULL, 2000, 2000),"
            "('utage_kessai', '2025-03-05', NULL, 2000, 2000),"     // no customer to match
            "('stripe', '2025-03-10', 'cus_C', 1000, 1510),"        // the own-currency amount is matched
            "('utage_kessai', '2025-03-10', 'cus_C', 1000, 1000),"
            "('utage_kessai_deprecated_daily', '2025-03-10', NULL, 700, 700),"
            "('stripe', '2025-04-01', 'cus_D', 300, 300),"          // next month
            "('utage_kessai', '2025-04-01', 'cus_D', 300, 300))");
    ASSERT_TRUE(r) << store::message(r.error());

    auto march = money::daily_sales_rows(db, "2025-03", "2025-03-31");
    ASSERT_TRUE(march) << march.error();
    EXPECT_EQ(base::write_json(*march),
              R"({"as_of":"2025-03-31","by_source":{"CSV":5000,"Stripe":8510,"UTAGE":16000},)"
              R"("days":[{"amount":19000,"date":"2025-03-03"},{"amount":5000,"date":"2025-03-04"},)"
              R"({"amount":4000,"date":"2025-03-05"},{"amount":1510,"date":"2025-03-10"}],"fx_rate":null,)"
              R"("last_import_at":"2025-04-01 09:00:00","month":"2025-03","pending_fx_amount":0,"pending_fx_count":0,)"
              R"("total":29510})");
    EXPECT_EQ(sales::month_sum(db, "2025-03-01", "2025-03-31"), 29510);
    EXPECT_EQ(sales::month_sum(db, "2025-03-01", "2025-03-04"), 24000);
    EXPECT_EQ(sales::month_sum(db, "2025-04-01", "2025-04-30"), 300);
}

TEST_F(StripeTwinLookup, TheTwinIsSoughtInThePaymentIndexByDay) {
    auto db = open();
    for (auto sql : {money::day_source_sums_sql(), sales::month_sum_sql()}) {
        SCOPED_TRACE(sql);
        auto plan = plan_of(db, sql);
        bool sought = false;
        for (const auto& line : plan) {
            EXPECT_FALSE(line.starts_with("SCAN q")) << joined(plan);
            sought = sought || line ==
                                   "SEARCH q USING COVERING INDEX ix_import_payment_day_cover (txn_date=? AND source=? "
                                   "AND amount=? AND customer_ref=?)";
        }
        EXPECT_TRUE(sought) << joined(plan);
    }
}

}  // namespace
