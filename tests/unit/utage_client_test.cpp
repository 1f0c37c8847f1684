// The UTAGE client against the fake service: pacing, the waits after 429,
// the back-off, the end texts of each failure, and the sorting of failure
// texts into the dropped counters. The clock and the sleeper are the test's
// own except where the real pace is measured.
#include <gtest/gtest.h>

#include <string>

#include "refusing_port.hpp"
#include "sales/utage_import.hpp"
#include "sales/utage_key.hpp"
#include "sales_fixture.hpp"

namespace {

using namespace test_support;
using namespace std::chrono_literals;
using sales::HeaderList;
using test_fakes::FakeUtage;
using test_fakes::SalesRoute;

// Tests the client's sending rules from the bottom up: the pacer and the reset-header arithmetic
// as plain calls with a given time, then whole requests against a local fake, then the page's
// commands. UtageClientTest injects the sleeper, so a wait of half a minute is just an entry in
// clock.sleeps; UtageVerifyTest goes through the command table and its pacing test waits for real.
// The fake accepts this key and refuses others, which is how the tests provoke an authentication
// failure. Its 40 characters also fit the 32 to 256 that utage_save_key demands.
const std::string kKey(40, 'k');

// reserve() is handed the time and returns the wait, so the test moves time by hand and nothing
// sleeps. Asked 300 ms after a release, it answers 1100 - 300 = 800 ms; asked at t0 + 10 s, when
// the spacing has long passed, it answers zero.
TEST(UtagePacer, TheFirstRequestGoesAtOnceAndTheNextWaitsOutTheSpacing) {
    sales::UtagePacer pacer;
    auto t0 = std::chrono::steady_clock::time_point(10s);
    EXPECT_EQ(pacer.reserve(t0), 0ms);
    EXPECT_EQ(pacer.reserve(t0 + 300ms), 800ms);  // 300 ms after the first release
    // a newcomer that finds the release still ahead counts no time elapsed
    EXPECT_EQ(pacer.reserve(t0 + 400ms), 1100ms);
    EXPECT_EQ(pacer.reserve(t0 + 10s), 0ms);
}

TEST(UtageRateLimit, TheWaitFollowsTheResetHeader) {
    const std::int64_t now = 1'700'000'000;
    struct Case {
        std::optional<std::string> value;
        std::optional<std::uint64_t> wait;
    };
    // The wait is the reset time minus now, in milliseconds, held between 200 and 60000: 120 s
    // ahead is cut to 60000, and a reset that is past or due now still waits 200. Surrounding
    // blanks and a plus sign are accepted. A negative, non-numeric, empty or overflowing value
    // gives no wait at all, which leaves the caller to use its own default.
    const Case cases[] = {
        {std::to_string(now + 30), 30000}, {std::to_string(now + 120), 60000}, {std::to_string(now - 5), 200},
        {std::to_string(now), 200},        {" +" + std::to_string(now + 2) + "\t", 2000},
        {"abc", std::nullopt},             {"-5", std::nullopt},
        {"", std::nullopt},                {"99999999999999999999999", std::nullopt},
        {std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        HeaderList headers{{"Content-Type", "application/json"}};
        if (c.value) headers.emplace_back("x-ratelimit-reset", *c.value);
        EXPECT_EQ(sales::rate_limit_wait_ms(headers, now), c.wait) << c.value.value_or("(none)");
    }
    // Without a current time even a readable header gives nothing, as there is nothing to subtract
    // from. The capitals here and the small letters above show that the header name is matched
    // without regard to case.
    EXPECT_EQ(sales::rate_limit_wait_ms({{"X-RateLimit-Reset", "1"}}, std::nullopt), std::nullopt);
}

struct UtageClientTest : ::testing::Test {
    FakeUtage fake{kKey};
    FakeUtageTiming clock;
    // Built from fake.base(), so it must stay declared after fake: members are initialised in
    // declaration order.
    std::string url = fake.base() + "/v1/funnels?per_page=1";

    std::expected<base::Json, std::string> get(const std::string& key = kKey) {
        auto client = sales::utage_http_client();
        EXPECT_TRUE(client);
        return sales::utage_request(*client, url, key, clock.timing());
    }
    // The route answers the given number of times and is then used up, after which the fake's
    // ordinary reply for the path takes over. A test can so let a retry succeed by queuing fewer
    // failures than the five attempts.
    void answer(int status, std::string body, int times, HeaderList headers = {}) {
        fake.add_route(SalesRoute{"/v1/funnels", status, std::move(body), std::move(headers), false, times, ""});
    }
};

// Five attempts have four back-offs between them: 500, 1000, 2000 and 4000 ms. The injected clock
// moves on with each sleep, so the pacer adds just the rest of its 1100 ms: 600 after the 500, 100
// after the 1000, and nothing after the longer two. The 250-character body is cut to 200 plus an
// ellipsis.
TEST_F(UtageClientTest, FiveServerErrorsEndWithTheServerErrorTextAfterTheDoublingSleeps) {
    answer(503, std::string(250, 'x'), 5);
    auto r = get();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "SERVER_ERROR: UTAGE が 503 を返しました：" + std::string(200, 'x') + "…");
    // the pacing asks for 1100 ms before each retry after the sleep
    EXPECT_EQ(clock.sleeps, (std::vector<std::int64_t>{500, 600, 1000, 100, 2000, 4000}));
    EXPECT_EQ(fake.requests().size(), 5u);
}

// The 5000 ms wait already covers the spacing, so no pacing entry follows it. The 503 then starts
// the back-off at 500, not 1000, which shows that the 429 did not count as a doubling step; the
// 600 after it is the pacing.
TEST_F(UtageClientTest, ARateLimitLeavesTheBackOffWhereItWas) {
    answer(429, "", 1, {{"X-RateLimit-Reset", "abc"}});  // an unreadable reset: 5 s
    answer(503, "busy", 1);
    auto r = get();
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(clock.sleeps, (std::vector<std::int64_t>{5000, 500, 600}));
    EXPECT_EQ(fake.requests().size(), 3u);
}

// The fifth 429 ends the call without a further sleep, hence four waits. They all stay at 30000
// because the injected wall clock stands still while the sleeps are recorded; if it moved, the
// second wait would fall to the 200 ms floor.
TEST_F(UtageClientTest, FiveRateLimitsEndWithTheRateLimitTextNamingFiveAttempts) {
    answer(429, "", 5, {{"X-RateLimit-Reset", std::to_string(clock.unix_now + 30)}});
    auto r = get();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "RATE_LIMIT: UTAGE が 5 回試しても 429（レート制限）を返し続けました。少し時間を空けてからもう一度「取ってくる」を押してください。");
    EXPECT_EQ(clock.sleeps, (std::vector<std::int64_t>{30000, 30000, 30000, 30000}));
}

TEST_F(UtageClientTest, AnswersThatEndTheCallAtOnce) {
    const std::string auth =
        "AUTH: UTAGE の API キーが受け付けられませんでした（401/403）。管理画面の「API 設定」で発行し直した鍵かどうかを確かめてください。";
    struct Case {
        int status;
        std::string body;
        bool break_off;
        std::string text_start;
    };
    // 199 letters and one three-byte character make 200 characters but 202 bytes. A limit counted
    // in bytes would cut this text, possibly inside the last character.
    const std::string body200 = std::string(199, 'a') + "あ";
    const Case cases[] = {
        {403, "forbidden", false, auth},
        {404, body200, false, "UTAGE が 404 を返しました：" + body200},  // 200 characters: whole
        {200, "", false, "UTAGE の返事が読めません："},
        {200, "{\"data\":[", false, "UTAGE の返事が読めません："},
        {200, "", true, "UTAGE の返事が読めません："},  // the connection drops inside the body
    };
    for (const auto& c : cases) {
        fake.add_route(SalesRoute{"/v1/funnels", c.status, c.body, {}, c.break_off, 1, ""});
        // The fake keeps its request log across the cases, so the count is compared with the one
        // before the call.
        auto before = fake.requests().size();
        auto r = get();
        ASSERT_FALSE(r) << c.status;
        EXPECT_TRUE(r.error().starts_with(c.text_start)) << r.error();
        EXPECT_EQ(fake.requests().size(), before + 1) << "no retry for " << c.status;
    }
    auto refused = get("not-the-key");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), auth);
    // The pacing carries over from one get() to the next, so calls after the first wait the full
    // spacing. A back-off would show up here as 500.
    for (auto ms : clock.sleeps) EXPECT_EQ(ms, 1100) << "only the pacing waits, no retry sleeps";
}

TEST_F(UtageClientTest, AServiceThatCannotBeReachedEndsWithTheNetworkText) {
    RefusingPort nobody;
    url = "http://127.0.0.1:" + std::to_string(nobody.port()) + "/v1/funnels";
    auto r = get();
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().starts_with("NETWORK: UTAGE に届きませんでした：")) << r.error();
}

TEST(UtageTally, EachTextGoesToOneCounter) {
    struct Case {
        std::string text;
        int which;  // 0 rate limit, 1 server error, 2 network, 3 other
    };
    // The rate-limit test comes first and looks anywhere in the text, so a 404 whose body mentions
    // rate_limit, or a 400 mentioning 429, counts as a rate limit. The network counter needs the
    // NETWORK mark in capitals: "network down" goes to the others.
    const Case cases[] = {
        {"RATE_LIMIT: UTAGE が 5 回…", 0},
        {"UTAGE が 404 を返しました：{\"error\":\"rate_limit\"}", 0},
        {"UTAGE が 400 を返しました：code 429 again", 0},
        {"SERVER_ERROR: UTAGE が 502 を返しました：", 1},
        {"NETWORK: UTAGE に届きませんでした：x", 2},
        {"AUTH: UTAGE の API キーが受け付けられませんでした（401/403）。", 3},
        {"UTAGE の返事が読めません：x", 3},
        {"network down", 3},
    };
    for (const auto& c : cases) {
        sales::UtageImportResult r;
        sales::tally_utage_error(c.text, r);
        std::uint64_t counts[] = {r.dropped_rate_limit, r.dropped_server_error, r.dropped_network, r.dropped_other};
        for (int i = 0; i < 4; ++i) EXPECT_EQ(counts[i], i == c.which ? 1u : 0u) << c.text;
    }
}

// The commands take no URL or sleeper from the test, so the service address is set through the
// environment. fake must be declared before base, which reads its address.
struct UtageVerifyTest : SalesDbTest {
    FakeUtage fake{kKey};
    EnvVar base{"TORVANEL_UTAGE_BASE", fake.base().c_str()};
};

TEST_F(UtageVerifyTest, AtRealPaceTheFourRequestsAreAtLeastTheSpacingApart) {
    fake.add_funnel({"f1", "F", ""}, {});
    fake.add_event({"e1", "E1", "paid"}, {});
    fake.add_event({"e2", "E2", "free"}, {});
    fake.set_totals(7, 2);
    ASSERT_EQ(call("utage_save_key", R"({"apiKey":")" + kKey + R"("})"), "ok null");
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(call("utage_verify"),
              R"(ok {"funnels_count":1,"events_count":2,"paid_events_count":1,"members_count":7,"accounts_count":2})");
    auto requests = fake.requests();
    ASSERT_EQ(requests.size(), 4u);
    const char* paths[] = {"/v1/funnels", "/v1/events", "/v1/members", "/v1/accounts"};
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(requests[i].path, paths[i]);
        EXPECT_EQ(requests[i].header("Authorization"), "Bearer " + kKey);
        EXPECT_EQ(requests[i].header("Content-Type"), "application/json");
        // Each release comes at least 1100 ms after the one before, and a
        // request reaches the fake after its release, so the i-th arrives
        // no sooner than i × 1100 ms after the call began, however late a
        // loaded machine delivers any single one. (The injected-clock tests
        // check each wait to the millisecond.)
        EXPECT_GE(requests[i].at - started, 1100ms * static_cast<int>(i)) << i;
    }
}

// A key saved under another user does not decrypt: the check, the import
// and the card's status say it cannot be read, with the credential store's
// text, and no request is sent.
TEST_F(UtageVerifyTest, AStoredKeyThatNoLongerDecryptsIsSaidToBe) {
    {
        // The inner block ends this variable's life before the next one is set, so the key is
        // saved as one user and read as another.
        EnvVar owner("USER", "owner");
        ASSERT_EQ(call("utage_save_key", R"({"apiKey":")" + kKey + R"("})"), "ok null");
    }
    EnvVar other("USER", "someone-else");
    auto read = store::cred_get(sales::kUtageKeyName);
    ASSERT_FALSE(read);
    const std::string text = "保存してある UTAGE の API キーを読めません：" + store::message(read.error());
    EXPECT_TRUE(text.find("：暗号化エラー: ") != std::string::npos) << text;
    const std::string error = "error " + base::write_json(base::Json(text));
    EXPECT_EQ(call("utage_verify"), error);
    EXPECT_EQ(call("utage_fetch", R"({"fromYmd":"2024-06-01","toYmd":"2024-06-30"})"), error);
    // The status still answers ok: has_key is false, and key_error carries the reason, which tells
    // an unreadable key from one that was never saved (there key_error is null).
    EXPECT_EQ(call("utage_status"), "ok " + base::write_json(base::JsonObject{{"customer_rows_in_db", 0},
                                                                             {"customer_uniq_in_db", 0},
                                                                             {"has_key", false},
                                                                             {"key_error", text},
                                                                             {"masked_key", nullptr},
                                                                             {"payment_rows_in_db", 0},
                                                                             {"payment_sum_in_db", 0}}));
    EXPECT_TRUE(fake.requests().empty());
}

TEST_F(UtageVerifyTest, ARefusedKeyEndsAfterTheFirstRequestAndNoKeySendsNone) {
    EXPECT_EQ(call("utage_verify"),
              R"(error "UTAGE の API キーがまだ入っていません。上の欄に貼って「鍵を保存」を先に押してください。")");
    EXPECT_TRUE(fake.requests().empty());
    // Forty letters pass the form check on saving, so the refusal comes from the service itself.
    // The funnels request is the first of the four, and its failure stops the other three.
    ASSERT_EQ(call("utage_save_key", R"({"apiKey":")" + std::string(40, 'z') + R"("})"), "ok null");
    EXPECT_EQ(call("utage_verify"),
              R"(error "AUTH: UTAGE の API キーが受け付けられませんでした（401/403）。管理画面の「API 設定」で発行し直した鍵かどうかを確かめてください。")");
    EXPECT_EQ(fake.requests().size(), 1u);
}

}  // namespace
