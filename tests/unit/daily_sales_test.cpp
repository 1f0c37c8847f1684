// The daily sales of a month on a real database file seeded with payments
// as the sales imports store them.
#include <gtest/gtest.h>

#include <string>

#include "app/command_table.hpp"
#include "base/clock.hpp"
#include "call_driver.hpp"
#include "store/db.hpp"
#include "money_db_fixture.hpp"
#include "temp_folder.hpp"
#include "test_env.hpp"

namespace {

using namespace test_support;

// Checks the reply of `uriage_daily` against payments written straight into import_payment. The
// zone is a member and so is set before SetUp fixes the clock at a moment when Tokyo is already a
// day ahead of UTC; `as_of` must show the Tokyo day. A test adds rows with pay, then reads the
// month with daily. Replies are compared as whole texts, so the order of keys and the form of
// numbers count as well.
struct DailySalesTest : MoneyDbTest {
    EnvVar tz{"TZ", "Asia/Tokyo"};

    // 2025-03-15 08:00 in Tokyo (the 14th, 23:00 UTC)
    void SetUp() override { base::fix_now_for_tests(base::Clock::from_time_t(1741993200)); }
    void TearDown() override { base::fix_now_for_tests(std::nullopt); }

    std::string daily(const std::string& args) { return call("uriage_daily", args); }
    // source, txn_date, customer_ref, amount, currency, amount_jpy, fx_rate, imported_at
    void pay(const std::string& values) {
        auto db = store::open_torvanel_db(state.db_path);
        ASSERT_TRUE(db) << store::message(db.error());
        // The counter gives each row its own txn_id ('t1', 't2', ...), so payments alike in day,
        // customer and amount are still separate rows. The values are spliced in as SQL text,
        // which lets a test pass NULL or a fraction as it stands.
        auto r = store::run_script(*db, "INSERT INTO import_payment (txn_id, source, txn_date, customer_ref, amount, currency, "
                                        "amount_jpy, fx_rate, imported_at) VALUES ('t" + std::to_string(++n) + "', " + values + ")");
        ASSERT_TRUE(r) << store::message(r.error());
    }
    int n = 0;
};

TEST_F(DailySalesTest, DaysSourcesPendingPaymentsAndTheRateOfAMonth) {
    pay("'stripe', '2025-03-03', 'cus_A', 5000, 'jpy', 5000, 1.0, '2025-03-04 00:00:00'");
    // Day, customer and amount equal those of the Stripe row, so only that one counts: the 5000
    // stays under Stripe, and UTAGE gets just the 3000 of cus_B for this day.
    pay("'utage_kessai', '2025-03-03', 'cus_A', 5000, 'jpy', 5000, 1.0, '2025-03-04 00:00:00'");  // the same payment again
    pay("'utage_kessai', '2025-03-03', 'cus_B', 3000, 'jpy', 3000, 1.0, '2025-03-04 00:00:00'");
    pay("'stripe', '2025-03-05', NULL, 2000, 'jpy', 2000, 1.0, '2025-03-06 00:00:00'");  // no customer: both count
    pay("'utage_kessai', '2025-03-05', NULL, 2000, 'jpy', 2000, 1.0, '2025-03-06 00:00:00'");
    pay("'csv:shop', '2025-03-05', 'x@example.com', 1000, 'jpy', 1000, 1.0, '2025-03-06 00:00:00'");
    pay("'stripe', '2025-03-10', 'cus_C', 1000, 'usd', 1512, 151.2, '2025-03-11 00:00:00'");
    pay("'stripe', '2025-03-20', 'cus_C', 1000, 'usd', 1498, 149.8, '2025-03-21 00:00:00'");
    pay("'stripe', '2025-03-20', 'cus_D', 1999, 'usd', NULL, NULL, '2025-03-21 00:00:00'");  // no yen amount yet
    // Rows of this source are left out everywhere: the 9999 makes no day, the 777 dollar row below
    // is not pending, and the import time in 2099 does not become last_import_at.
    pay("'utage_kessai_deprecated_daily', '2025-03-07', NULL, 9999, 'jpy', 9999, 1.0, '2099-01-01 00:00:00'");
    pay("'utage_kessai_deprecated_daily', '2025-03-08', NULL, 777, 'usd', NULL, NULL, '2099-01-01 00:00:00'");
    // The amount stays out of March, but the import time still becomes last_import_at, which is
    // taken over the months together.
    pay("'stripe', '2025-04-01', 'cus_E', 700, 'jpy', 700, 1.0, '2025-04-02 00:00:00'");  // next month
    // The days are 5000 + 3000 = 8000, 2000 + 2000 + 1000 = 5000, 1512 and 1498, in all 16010.
    // Stripe has 5000 + 2000 + 1512 + 1498 = 10010 and UTAGE 3000 + 2000 = 5000. The rate is that
    // of the latest dollar payment that has one, 149.8 and not 151.2.
    const std::string march =
        R"({"as_of":"2025-03-15","by_source":{"CSV":1000,"Stripe":10010,"UTAGE":5000},)"
        R"("days":[{"amount":8000,"date":"2025-03-03"},{"amount":5000,"date":"2025-03-05"},)"
        R"({"amount":1512,"date":"2025-03-10"},{"amount":1498,"date":"2025-03-20"}],"fx_rate":149.8,)"
        R"("last_import_at":"2025-04-02 00:00:00","month":"2025-03","pending_fx_amount":1999,"pending_fx_count":1,"total":16010})";
    EXPECT_EQ(daily(R"({"month":"2025-03"})"), "ok " + march);
    EXPECT_EQ(daily("{}"), "ok " + march);  // this month
    EXPECT_EQ(daily(R"({"month":null})"), "ok " + march);
    // a month text of another form matches no date
    EXPECT_EQ(daily(R"({"month":"2025-3"})"),
              R"(ok {"as_of":"2025-03-15","by_source":{},"days":[],"fx_rate":null,"last_import_at":"2025-04-02 00:00:00",)"
              R"("month":"2025-3","pending_fx_amount":0,"pending_fx_count":0,"total":0})");
    EXPECT_EQ(daily(R"({"month":202503})"),
              R"(error "invalid args `month` for command `uriage_daily`: invalid type: integer `202503`, expected a string")");
}

TEST_F(DailySalesTest, AnEmptyTable) {
    // Without rows the sums and counts are 0, while the rate and the last import time, which need
    // a row to come from, are null.
    EXPECT_EQ(daily("{}"), R"(ok {"as_of":"2025-03-15","by_source":{},"days":[],"fx_rate":null,"last_import_at":null,)"
                          R"("month":"2025-03","pending_fx_amount":0,"pending_fx_count":0,"total":0})");
}

// A developer data file or an older file can hold an amount with a
// fraction; it counts as the whole yen of its payment, and the other rows
// of its day, its source and its month keep their figures.
TEST_F(DailySalesTest, AFractionalAmountCountsRoundedHalfAwayFromZero) {
    // 2.5 must give 3, which rounding halves to the even number would not, and the negative halves
    // must move down, not up. The last two lie just beside a half and go to the nearer yen.
    const std::pair<const char*, std::int64_t> cases[] = {
        {"1200.5", 1201}, {"-1200.5", -1201}, {"0.5", 1}, {"-0.5", -1}, {"2.5", 3},
        {"-2.5", -3},     {"1199.4999", 1199}, {"-1199.5001", -1200},
    };
    for (const auto& [amount, yen] : cases) {
        const std::string a = amount;
        // Each round starts from an empty table, so its figures come from its own five rows.
        sql("DELETE FROM import_payment");
        pay("'stripe', '2025-03-03', 'cus_A', " + a + ", 'jpy', " + a + ", 1.0, '2025-03-04 00:00:00'");
        pay("'csv:shop', '2025-03-03', NULL, 1000, 'jpy', 1000, 1.0, '2025-03-04 00:00:00'");
        pay("'stripe', '2025-03-04', 'cus_B', 700, 'jpy', 700, 1.0, '2025-03-05 00:00:00'");
        pay("'stripe', '2025-03-05', 'cus_C', " + a + ", 'usd', NULL, NULL, '2025-03-06 00:00:00'");
        pay("'stripe', '2025-03-05', 'cus_D', 199, 'usd', NULL, NULL, '2025-03-06 00:00:00'");
        const auto yen_text = [](std::int64_t v) { return std::to_string(v); };
        // For 1200.5 the Stripe sum is 700 + 1201 = 1901, the first day 1000 + 1201 = 2201, the
        // pending amount 199 + 1201 = 1400 and the total 1700 + 1201 = 2901. The rate is null
        // because neither dollar row has one.
        EXPECT_EQ(daily(R"({"month":"2025-03"})"),
                  R"(ok {"as_of":"2025-03-15","by_source":{"CSV":1000,"Stripe":)" + yen_text(700 + yen) +
                      R"(},"days":[{"amount":)" + yen_text(1000 + yen) +
                      R"(,"date":"2025-03-03"},{"amount":700,"date":"2025-03-04"}],"fx_rate":null,)"
                      R"("last_import_at":"2025-03-06 00:00:00","month":"2025-03","pending_fx_amount":)" +
                      yen_text(199 + yen) + R"(,"pending_fx_count":2,"total":)" + yen_text(1700 + yen) + "}")
            << amount;
    }
    // Each amount is rounded, not their sum: two halves are two yen.
    sql("DELETE FROM import_payment");
    pay("'stripe', '2025-03-03', 'cus_A', 0.5, 'jpy', 0.5, 1.0, '2025-03-04 00:00:00'");
    pay("'stripe', '2025-03-03', 'cus_B', 0.5, 'jpy', 0.5, 1.0, '2025-03-04 00:00:00'");
    EXPECT_EQ(daily("{}"),
              R"(ok {"as_of":"2025-03-15","by_source":{"Stripe":2},"days":[{"amount":2,"date":"2025-03-03"}],)"
              R"("fx_rate":null,"last_import_at":"2025-03-04 00:00:00","month":"2025-03","pending_fx_amount":0,)"
              R"("pending_fx_count":0,"total":2})");
}

}  // namespace
