// The daily-sales refresh with only the Stripe key stored: the UTAGE entry
// says so, the Stripe import runs for this month against the fake, and the
// daily figures count what it stored.
#include <gtest/gtest.h>

#include <string>

#include "base/clock.hpp"
#include "sales/uriage_refresh.hpp"
#include "sales_fixture.hpp"

namespace {

using namespace test_support;

TEST(UriageRefresh, OnlyTheStoredKeysSourceIsImportedAndCounted) {
    EnvVar tz{"TZ", "Asia/Tokyo"};
    const std::int64_t now = 1743390000;  // 2025-03-31 12:00 in Tokyo
    base::fix_now_for_tests(base::Clock::from_time_t(now));
    struct Reset {
        ~Reset() { base::fix_now_for_tests(std::nullopt); }
    } reset;
    test_fakes::FakeStripe fake{"sk_test_refresh_key"};
    EnvVar stripe{"TORVANEL_STRIPE_BASE", fake.base().c_str()};
    struct Db : SalesDbTest {
        void TestBody() override {}
    } db;
    ASSERT_TRUE(store::cred_set("stripe_secret_key", "sk_test_refresh_key"));
    fake.set_charges({base::JsonObject{{"id", "ch_1"}, {"created", now}, {"currency", "jpy"}, {"status", "succeeded"},
                                       {"amount", 8000}, {"amount_refunded", 0}}});
    FakeUtageTiming clock;
    auto r = sales::refresh_month_sales(db.state, clock.timing());
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(base::write_json(*r),
              R"({"daily":{"as_of":"2025-03-31","by_source":{"Stripe":8000},"days":[{"amount":8000,"date":"2025-03-31"}],)"
              R"("fx_rate":null,"last_import_at":)" +
                  base::write_json(base::Json(db.column("SELECT MAX(imported_at) FROM import_payment")[0])) +
                  R"(,"month":"2025-03","pending_fx_amount":0,"pending_fx_count":0,"total":8000},)"
                  R"("from":"2025-03-01","results":[{"error":"鍵が入っていません","ok":false,"source":"UTAGE"},)"
                  R"({"found":1,"inserted":1,"ok":true,"source":"Stripe"}],"to":"2025-03-31"})");
    EXPECT_TRUE(clock.sleeps.empty());
}

}  // namespace
