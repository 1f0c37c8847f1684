// The Stripe connection against the fake service on a real database file, in
// Tokyo's time: key forms and masks, the key check's texts, the paged charge
// import by local days with its yen figures, refunds and repeats, and this
// month's subscriptions.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "base/clock.hpp"
#include "sales/stripe_charges.hpp"
#include "sales/stripe_http.hpp"
#include "sales/stripe_subs.hpp"
#include "sales_fixture.hpp"

namespace {

using namespace test_support;
using test_fakes::FakeStripe;
using test_fakes::SalesRoute;

const std::string kKey = "sk_test_51abcdefGHIJ";

base::Json charge(const std::string& id, std::int64_t created, const std::string& currency, std::int64_t amount,
                  std::int64_t refunded = 0, base::Json balance = nullptr, const std::string& email = "buyer@example.com") {
    return base::JsonObject{{"id", id},
                            {"created", created},
                            {"currency", currency},
                            {"status", "succeeded"},
                            {"amount", amount},
                            {"amount_refunded", refunded},
                            {"billing_details", base::JsonObject{{"email", email}}},
                            {"customer", base::JsonObject{{"id", "cus_" + id}, {"email", email}}},
                            {"description", "講座"},
                            {"balance_transaction", std::move(balance)}};
}

base::Json settled(const std::string& currency, std::int64_t amount) {
    return base::JsonObject{{"amount", amount}, {"currency", currency}};
}

struct StripeTest : SalesDbTest {
    EnvVar tz{"TZ", "Asia/Tokyo"};
    FakeStripe fake{kKey};
    EnvVar base{"TORVANEL_STRIPE_BASE", fake.base().c_str()};
    const std::int64_t day = 1'717'200'000;  // 2024-06-01 09:00 in Tokyo

    std::string fetch(const std::string& from = "2024-06-01", const std::string& to = "2024-06-30") {
        return call("stripe_fetch", base::write_json(base::JsonObject{{"fromYmd", from}, {"toYmd", to}}));
    }
    std::string save_key() { return call("stripe_save_key", R"({"secretKey":")" + kKey + R"("})"); }
    std::vector<std::string> rows() {
        return column("SELECT txn_id || '|' || amount || '|' || currency || '|' || COALESCE(amount_jpy,'NULL') || '|' || "
                      "COALESCE(fx_rate,'NULL') FROM import_payment WHERE source='stripe' ORDER BY id");
    }
};

TEST_F(StripeTest, KeyFormsAndTheirMasks) {
    const std::string form =
        R"(error "Stripe の秘密鍵の形が違います（sk_live_ / sk_test_ / rk_live_ / rk_test_ で始まる文字列です）")";
    struct Case {
        std::string key, answer, masked;
    };
    const Case cases[] = {
        {"  sk_live_abcdefgh1234\n", "ok null", "sk_••••••••1234"},
        {"rk_test_", "ok null", "••••"},
        {"rk_test_abcd", "ok null", "rk_••••••••abcd"},
        {"sk_test", form, ""},
        {"pk_live_abcdefgh1234", form, ""},
        {"   ", R"(error "Stripe の秘密鍵が空です")", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(call("stripe_save_key", base::write_json(base::JsonObject{{"secretKey", c.key}})), c.answer) << c.key;
        if (!c.masked.empty()) {
            EXPECT_TRUE(call("stripe_status").starts_with(R"(ok {"has_key":true,"key_error":null,"masked_key":")" + c.masked + "\""))
                << c.key;
        }
    }
    EXPECT_EQ(call("stripe_delete_key"), "ok null");
    EXPECT_EQ(call("stripe_delete_key"), "ok null");
    EXPECT_EQ(call("stripe_status"), R"(ok {"has_key":false,"key_error":null,"masked_key":null,"rows_in_db":0,"sum_in_db":0,)"
                                     R"("not_in_yen":{"count":0,"amounts":[]}})");
}

TEST_F(StripeTest, TheKeyCheckNamesARefusedKeyAndAMissingPermission) {
    EXPECT_EQ(call("stripe_verify"),
              R"(error "Stripe の秘密鍵がまだ入っていません。上の欄に貼って「鍵を保存」を先に押してください。")");
    ASSERT_EQ(call("stripe_save_key", R"({"secretKey":"sk_test_wrongwrongwrong"})"), "ok null");
    EXPECT_EQ(call("stripe_verify"),
              R"(error "秘密鍵が Stripe に受け付けられませんでした（401）。鍵をもう一度確かめてください。")");
    ASSERT_EQ(save_key(), "ok null");
    fake.add_route(SalesRoute{"/v1/charges", 403, R"({"error":{"message":"lacks the required permission"}})", {}, false, 1, ""});
    EXPECT_EQ(call("stripe_verify"),
              R"(error "鍵は届きましたが、読む権限が付いていません。Stripe の「制限付きのキー」で、Charges and Refunds と Customers と Subscriptions を、どれも「読み取り」にしてください（付けるのはこの3つだけです）。")");
    fake.add_route(SalesRoute{"/v1/charges", 403, R"({"error":"Permission denied"})", {}, false, 1, ""});
    EXPECT_EQ(call("stripe_verify"), R"(error "Stripe が 403 を返しました：{\"error\":\"Permission denied\"}")");
    EXPECT_EQ(call("stripe_verify"),
              R"(ok {"id":"","display_name":null,"email":null,"country":null,"default_currency":null,"livemode":false})");
    EXPECT_EQ(fake.requests().back().target, "/v1/charges?limit=1");
}

// A stored key that no longer reads is not taken for a key not yet given:
// every command that reads it says so with the credential store's text,
// and nothing is asked of Stripe.
TEST_F(StripeTest, AStoredKeyThatNoLongerReadsIsSaidToBe) {
    struct Case {
        const char* what;
        const char* user;        // the user the commands then run as
        const char* file_text;   // written over the credential file when set
        const char* store_text;  // how the credential store's text begins
    };
    const Case cases[] = {
        {"a file of another user", "someone-else", nullptr, "暗号化エラー: "},
        {"a damaged file", "owner", "{\"stripe_secret_key\": {", "鍵ファイルエラー: parse "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EnvVar owner("USER", "owner");
        ASSERT_EQ(save_key(), "ok null");
        if (c.file_text) spit(folder / "credentials.json", c.file_text);
        EnvVar user("USER", c.user);
        auto read = store::cred_get(sales::kStripeKeyName);
        ASSERT_FALSE(read);
        const std::string store_text = store::message(read.error());
        EXPECT_TRUE(store_text.starts_with(c.store_text)) << store_text;
        const std::string text = "保存してある Stripe の秘密鍵を読めません：" + store_text;
        const std::string error = "error " + base::write_json(base::Json(text));
        EXPECT_EQ(call("stripe_verify"), error);
        EXPECT_EQ(fetch(), error);
        EXPECT_EQ(call("stripe_status"), R"(ok {"has_key":false,"key_error":)" + base::write_json(base::Json(text)) +
                                             R"(,"masked_key":null,"rows_in_db":0,"sum_in_db":0,)"
                                             R"("not_in_yen":{"count":0,"amounts":[]}})");
        EXPECT_NE(call("stripe_subs_this_month").find(R"("subs_error":)" + base::write_json(base::Json(text))),
                  std::string::npos);
        EXPECT_TRUE(fake.requests().empty());
        std::filesystem::remove(folder / "credentials.json");
    }
}

TEST_F(StripeTest, TwoPagesWithTheCursorInOrderAndEncoded) {
    ASSERT_EQ(save_key(), "ok null");
    std::vector<base::Json> charges;
    for (int i = 0; i < 150; ++i) charges.push_back(charge("ch_" + std::to_string(1000 + i), day + i, "jpy", 1000));
    fake.set_charges(charges);
    EXPECT_TRUE(fetch().starts_with(R"(ok {"source":"stripe","period_from":"2024-06-01","period_to":"2024-06-30",)"
                                    R"("found":150,"inserted":150,)"));
    auto requests = fake.requests_to("/v1/charges");
    ASSERT_EQ(requests.size(), 2u);
    // 2024-06-01 00:00 to 2024-06-30 23:59:59 in Tokyo
    const std::string query = "limit=100&created%5Bgte%5D=1717167600&created%5Blte%5D=1719759599&expand%5B%5D=data.customer"
                              "&expand%5B%5D=data.balance_transaction";
    EXPECT_EQ(requests[0].target, "/v1/charges?" + query);
    EXPECT_EQ(requests[1].target, "/v1/charges?" + query + "&starting_after=ch_1099");
    EXPECT_EQ(requests[1].header("Authorization"), "Basic c2tfdGVzdF81MWFiY2RlZkdISUo6");  // base64("sk_test_51abcdefGHIJ:")
    EXPECT_EQ(count("SELECT COUNT(*) FROM import_payment WHERE source='stripe'"), 150);
    // a second run over the same range stores nothing new
    EXPECT_TRUE(fetch().find(R"("found":150,"inserted":0,"skipped_existing":150,)") != std::string::npos);
    EXPECT_EQ(count("SELECT COUNT(*) FROM import_payment WHERE source='stripe'"), 150);
}

// A month's fetch asks for the charges of its local days and dates each by
// the local day it was made on, where Tokyo's early morning is still the
// day before in UTC.
TEST_F(StripeTest, ChargesAreFetchedAndDatedByTheLocalDay) {
    ASSERT_EQ(save_key(), "ok null");
    fake.set_charges({charge("ch_before", 1'732'977'000, "jpy", 1000),    // 2024-11-30 23:30 in Tokyo
                      charge("ch_first", 1'733'007'600, "jpy", 9800),     // 2024-12-01 08:00
                      charge("ch_last", 1'735'655'400, "jpy", 4000),      // 2024-12-31 23:30
                      charge("ch_after", 1'735'657'800, "jpy", 1000)});   // 2025-01-01 00:10
    EXPECT_TRUE(fetch("2024-12-01", "2024-12-31").find(R"("found":2,"inserted":2,)") != std::string::npos);
    auto asked = fake.requests_to("/v1/charges");
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].param("created[gte]"), "1732978800");  // 2024-12-01 00:00 in Tokyo
    EXPECT_EQ(asked[0].param("created[lte]"), "1735657199");  // 2024-12-31 23:59:59
    EXPECT_EQ(column("SELECT txn_id || '|' || txn_date FROM import_payment WHERE source='stripe' ORDER BY id"),
              (std::vector<std::string>{"ch_first|2024-12-01", "ch_last|2024-12-31"}));
}

TEST_F(StripeTest, RefundsAreNettedAndAFullRefundLaterDropsTheYen) {
    ASSERT_EQ(save_key(), "ok null");
    fake.set_charges({charge("ch_a", day, "jpy", 10000, 3000), charge("ch_b", day, "jpy", 5000, 5000)});
    EXPECT_TRUE(fetch().find(R"("found":2,"inserted":1,"skipped_existing":0,"skipped_error":0,"refunds_netted":1,)"
                             R"("currencies":[["jpy",7000]],"sample":[{"amount":7000,"currency":"jpy","date":"2024-06-01",)"
                             R"("email":"buyer@example.com","txn_id":"ch_a"}])") != std::string::npos);
    EXPECT_EQ(rows(), std::vector<std::string>{"ch_a|7000|jpy|7000|1.0"});
    fake.set_charges({charge("ch_a", day, "jpy", 10000, 10000)});
    EXPECT_TRUE(fetch().find(R"("inserted":0,"skipped_existing":0,"skipped_error":0,"refunds_netted":1,)") !=
                std::string::npos);
    EXPECT_EQ(rows(), std::vector<std::string>{"ch_a|7000|jpy|0|1.0"});
    EXPECT_EQ(call("stripe_status"), R"(ok {"has_key":true,"key_error":null,"masked_key":"sk_••••••••GHIJ","rows_in_db":1,"sum_in_db":0,)"
                                     R"("not_in_yen":{"count":0,"amounts":[]}})");
}

TEST_F(StripeTest, ForeignChargesUseTheRateOfTheirOwnCurrencyOnly) {
    ASSERT_EQ(save_key(), "ok null");
    // a dollar-settling account: 15,000 yen arrived as 100.00 dollars
    fake.set_charges({charge("ch_y", day, "jpy", 15000, 0, settled("usd", 10000)), charge("ch_u", day, "usd", 1234),
                      charge("ch_e", day, "eur", 5000)});
    ASSERT_TRUE(fetch().starts_with("ok "));
    EXPECT_EQ(rows(), (std::vector<std::string>{"ch_y|15000|jpy|15000|1.0", "ch_u|1234|usd|1851|150.0",
                                                "ch_e|5000|eur|NULL|NULL"}));
    // the card's yen total adds yen, not cents, and names what it leaves out
    EXPECT_TRUE(call("stripe_status").ends_with(R"("rows_in_db":3,"sum_in_db":16851,)"
                                                R"("not_in_yen":{"count":1,"amounts":[["eur",5000]]}})"));
    // a won-settling account: the won has no hundredths, and neither has the yen
    sql("DELETE FROM import_payment");
    fake.set_charges({charge("ch_y2", day, "jpy", 15000, 0, settled("krw", 150000)), charge("ch_k", day, "krw", 10000)});
    ASSERT_TRUE(fetch().starts_with("ok "));
    EXPECT_EQ(rows(), (std::vector<std::string>{"ch_y2|15000|jpy|15000|1.0", "ch_k|10000|krw|1000|0.1"}));
    // in a yen-settling account a dollar charge waits for its yen amount
    sql("DELETE FROM import_payment");
    fake.set_charges({charge("ch_y3", day, "jpy", 2000, 0, settled("jpy", 2000)), charge("ch_u3", day, "usd", 500)});
    ASSERT_TRUE(fetch().starts_with("ok "));
    EXPECT_EQ(rows(), (std::vector<std::string>{"ch_y3|2000|jpy|2000|1.0", "ch_u3|500|usd|NULL|NULL"}));
}

TEST_F(StripeTest, AnEndlessListStopsAfterExactlyFiveHundredRequests) {
    ASSERT_EQ(save_key(), "ok null");
    fake.set_endless_charges(true);
    EXPECT_EQ(fetch(), R"(error "ページが 500 を超えました。期間を狭めて取り直してください。")");
    EXPECT_EQ(fake.requests_to("/v1/charges").size(), 500u);
    EXPECT_EQ(count("SELECT COUNT(*) FROM import_payment"), 0);
}

struct StripeSubsTest : StripeTest {
    // 2025-03-31 12:00 in Tokyo
    const std::int64_t now = 1743390000;
    void SetUp() override { base::fix_now_for_tests(base::Clock::from_time_t(now)); }
    void TearDown() override { base::fix_now_for_tests(std::nullopt); }

    static base::Json sub(const std::string& id, const std::string& currency, std::int64_t unit, std::int64_t end,
                          bool paused = false) {
        base::JsonObject price{{"unit_amount", unit}, {"nickname", "月額 " + id}, {"recurring", base::JsonObject{{"interval", "month"}}}};
        base::JsonObject s{{"id", id}, {"currency", currency},
                           {"items", base::JsonObject{{"data", base::JsonArray{base::JsonObject{{"price", price}, {"quantity", 1}}}}}},
                           {"current_period_end", end}};
        if (paused) s["pause_collection"] = base::JsonObject{{"behavior", "void"}};
        return s;
    }
};

TEST_F(StripeSubsTest, RenewalsDueThisMonthAtTheLatestRate) {
    sql("INSERT INTO import_payment (source, txn_id, txn_date, customer_ref, amount, currency, amount_jpy, fx_rate) VALUES "
        "('stripe', 'p1', '2025-03-02', 'a', 10000, 'jpy', 10000, 1.0), ('stripe', 'p2', '2025-03-10', 'b', 100, 'usd', 150, 150.0), "
        "('utage_kessai', 'u1', '2025-03-02', 'a', 10000, 'jpy', 10000, 1.0), "  // repeats the Stripe payment
        "('stripe', 'p3', '2025-02-28', 'c', 4000, 'jpy', 4000, 1.0), ('csv:x', 'p4', '2025-02-10', NULL, 600, 'jpy', 600, 1.0)");
    ASSERT_EQ(save_key(), "ok null");
    base::Json items_only = sub("s_items", "jpy", 3000, 0);
    auto& o = items_only.as_object();
    o.erase("current_period_end");
    base::JsonArray items{base::JsonObject{{"price", base::JsonObject{{"unit_amount", 1000}}}, {"quantity", 3}, {"current_period_end", now + 200}},
                          base::JsonObject{{"price", base::JsonObject{{"unit_amount", 0}}}, {"current_period_end", now + 100}},
                          base::JsonObject{{"quantity", 9}, {"current_period_end", now - 999}}};  // no price: passed over
    o["items"] = base::JsonObject{{"data", std::move(items)}};
    fake.set_subscriptions({sub("s_usd", "usd", 2900, now + 3600), sub("s_paused", "jpy", 5000, now + 3600, true),
                            sub("s_past", "jpy", 7000, now - 60), items_only});
    std::string r = call("stripe_subs_this_month");
    EXPECT_EQ(r,
              R"(ok {"count":4,"mikomi_jpy":17500,"month":"2025-03","month_end":1743433199,"month_start":1740754800,)"
              R"("paid_jpy":10150,"paused_count":1,"rate":150.0,"rows":[)"
              R"({"amount":2900,"currency":"usd","id":"s_usd","interval":"month","jpy":4350,"next_unix":1743393600,"paused":false,"product":"月額 s_usd","this_month":true},)"
              R"({"amount":5000,"currency":"jpy","id":"s_paused","interval":"month","jpy":5000,"next_unix":1743393600,"paused":true,"product":"月額 s_paused","this_month":false},)"
              R"({"amount":7000,"currency":"jpy","id":"s_past","interval":"month","jpy":7000,"next_unix":1743389940,"paused":false,"product":"月額 s_past","this_month":false},)"
              R"({"amount":3000,"currency":"jpy","id":"s_items","interval":"","jpy":3000,"next_unix":1743390100,"paused":false,"product":"","this_month":true}],)"
              R"("senmatsu_same_day_end":"2025-02-28","senmatsu_same_day_jpy":4600,"senmatsu_total_jpy":4600,"senmatsu_ym":"2025-02",)"
              R"("subs_error":null,"tsuki_gokei_jpy":11350,"yotei_jpy":7350})");
    auto asked = fake.requests_to("/v1/subscriptions");
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].target, "/v1/subscriptions?limit=100&status=active&expand%5B%5D=data.items.data.price");
}

// A sale of 08:00 in Tokyo that UTAGE also reports, for the same buyer on
// the same day, counts once, as the Stripe payment.
TEST_F(StripeSubsTest, TheUtageTwinOfAMorningSaleCountsOnce) {
    ASSERT_EQ(save_key(), "ok null");
    fake.set_charges({charge("ch_morning", 1'741'561'200, "jpy", 9800, 0, nullptr, "buyer@example.com"),  // 03-10 08:00
                      charge("ch_noon", 1'742'439'600, "jpy", 4000, 0, nullptr, "other@example.com")});   // 03-20 12:00
    ASSERT_TRUE(fetch("2025-03-01", "2025-03-31").starts_with("ok "));
    sql("INSERT INTO import_payment (source, txn_id, txn_date, customer_ref, amount, currency, amount_jpy, fx_rate) VALUES "
        "('utage_kessai', 'u_1', '2025-03-10', 'buyer@example.com', 9800, 'jpy', 9800, 1.0)");
    std::string month = call("stripe_subs_this_month");
    EXPECT_NE(month.find(R"("paid_jpy":13800,)"), std::string::npos) << month;
    std::string daily = call("uriage_daily", R"({"month":"2025-03"})");
    EXPECT_NE(daily.find(R"("by_source":{"Stripe":13800})"), std::string::npos) << daily;
    EXPECT_NE(daily.find(R"("days":[{"amount":9800,"date":"2025-03-10"},{"amount":4000,"date":"2025-03-20"}])"),
              std::string::npos)
        << daily;
}

TEST_F(StripeSubsTest, WithoutAKeyTheSumsStayAndTheErrorIsNamed) {
    sql("INSERT INTO import_payment (source, txn_id, txn_date, amount, currency, amount_jpy, fx_rate) VALUES "
        "('stripe', 'p1', '2025-03-02', 10000, 'jpy', 10000, 1.0)");
    EXPECT_EQ(call("stripe_subs_this_month"),
              R"(ok {"count":0,"mikomi_jpy":10000,"month":"2025-03","month_end":1743433199,"month_start":1740754800,)"
              R"("paid_jpy":10000,"paused_count":0,"rate":null,"rows":[],"senmatsu_same_day_end":"2025-02-28",)"
              R"("senmatsu_same_day_jpy":0,"senmatsu_total_jpy":0,"senmatsu_ym":"2025-02",)"
              R"("subs_error":"Stripe の鍵がまだ入っていません（設定 › つなぐ）","tsuki_gokei_jpy":0,"yotei_jpy":0})");
}

TEST(StripeMonthDays, TheSameDayOfLastMonthIsCappedAtItsLastDay) {
    auto leap = sales::month_days(2024, 3, 31);
    EXPECT_EQ(leap.prev_same_day_end, "2024-02-29");
    auto january = sales::month_days(2025, 1, 15);
    EXPECT_EQ(january.prev_month, "2024-12");
    EXPECT_EQ(january.prev_same_day_end, "2024-12-15");
    EXPECT_EQ(january.last_day, "2025-01-31");
}

}  // namespace
