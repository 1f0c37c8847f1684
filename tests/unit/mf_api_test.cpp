// Requests to the accounting service: when the stored token is used and when
// it is refreshed, the one refresh and repeat after a 401, the permission
// reply, and one refresh for many requests at once.
#include <thread>

#include "mf_link_fixture.hpp"
#include "mflink/mf_api.hpp"
#include "mflink/mf_office.hpp"
#include "mflink/mf_tokens.hpp"

namespace {

using test_fakes::route_answer;

class MfApi : public mf_test::MfLinkTest {
protected:
    net::HttpClient client() {
        auto http = money::link_client();
        EXPECT_TRUE(http);
        return std::move(*http);
    }
};

TEST_F(MfApi, TheStoredTokenServesUntilTheSecondOfItsExpiry) {
    struct Case {
        std::int64_t valid_for;
        bool refreshed;
    };
    for (const Case c : {Case{1, false}, Case{3000, false}, Case{0, true}, Case{-5, true}}) {
        SCOPED_TRACE(c.valid_for);
        auto before = link(c.valid_for);
        auto http = client();
        auto token = money::ensure_mf_access_token(http);
        ASSERT_TRUE(token) << message(token.error());
        EXPECT_EQ(*token == before.access, !c.refreshed);
        EXPECT_EQ(*token, fake_.current_tokens().access);
        if (c.refreshed) {
            EXPECT_EQ(stored(money::kAccessTokenKey), *token);
            EXPECT_EQ(stored(money::kRefreshTokenKey), fake_.current_tokens().refresh);
            EXPECT_EQ(stored(money::kAccessExpiresAtKey), std::to_string(mf_test::kNowSeconds + 3540));
        }
    }
    EXPECT_EQ(token_requests(), 2u);
}

TEST_F(MfApi, ARefreshIsTheRefreshGrantWithBasicAuthentication) {
    auto before = link(0);
    auto http = client();
    ASSERT_TRUE(money::ensure_mf_access_token(http));
    auto refreshes = fake_.requests_to("/token");
    ASSERT_EQ(refreshes.size(), 1u);
    EXPECT_EQ(refreshes[0].header("Authorization"), "Basic ZmFrZS1jbGllbnQ6ZmFrZS1zZWNyZXQ=");
    EXPECT_EQ(refreshes[0].body, "grant_type=refresh_token&refresh_token=" + before.refresh);
}

TEST_F(MfApi, WithoutTheLinkNoRequestIsMade) {
    auto http = client();
    auto no_keys = money::ensure_mf_access_token(http);
    ASSERT_FALSE(no_keys);
    EXPECT_EQ(message(no_keys.error()), "鍵が未設定です（連携用の鍵2つを入れてください）");
    save_client_keys();
    auto not_linked = money::ensure_mf_access_token(http);
    ASSERT_FALSE(not_linked);
    EXPECT_EQ(message(not_linked.error()), "連携が済んでいません（『マネーフォワードと連携』を先に押してください）");
    EXPECT_TRUE(fake_.requests().empty());
}

TEST_F(MfApi, ARefusedRefreshNamesTheStatusAndLeavesTheTokens) {
    link(0);
    fake_.script([](auto& s) {
        s.token_status = 400;
        s.token_error_body = R"({"error":"invalid_grant"})";
    });
    auto access = stored(money::kAccessTokenKey);
    auto http = client();
    auto token = money::ensure_mf_access_token(http);
    ASSERT_FALSE(token);
    EXPECT_EQ(message(token.error()), R"(MF からエラー応答: HTTP 400 {"error":"invalid_grant"})");
    EXPECT_EQ(stored(money::kAccessTokenKey), access);
}

TEST_F(MfApi, A401IsFollowedByOneRefreshAndOneRepeat) {
    link();
    fake_.expire_access_token();  // the service's side of an expiry the program has not seen
    auto office = money::mf_office_info();
    ASSERT_TRUE(office) << office.error();
    EXPECT_EQ(office->name, "カボ商店");
    auto requests = fake_.requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0].path, "/api/v3/offices");
    EXPECT_EQ(requests[1].path, "/token");
    EXPECT_EQ(requests[2].path, "/api/v3/offices");
    EXPECT_EQ(requests[2].header("Authorization"), "Bearer " + fake_.current_tokens().access);
    EXPECT_EQ(requests[2].header("Accept"), "application/json");
    EXPECT_EQ(stored(money::kAccessTokenKey), fake_.current_tokens().access);
}

TEST_F(MfApi, ASecondUnauthorisedReplyIsJudgedLikeAnyOtherStatus) {
    link();
    const std::string body = R"({"error":"invalid_token"})";
    fake_.script([&](auto& s) {
        s.routes = {route_answer("/api/v3/offices", 401, body), route_answer("/api/v3/accounts", 401, body)};
    });
    auto office = money::mf_office_info();
    ASSERT_FALSE(office);
    EXPECT_EQ(office.error(), "その他: office HTTP 401: " + body);
    auto accounts = money::mf_accounts();
    ASSERT_FALSE(accounts);
    EXPECT_EQ(accounts.error(), "その他: accounts HTTP 401: " + body);
    EXPECT_EQ(token_requests(), 2u);  // one refresh per command
}

TEST_F(MfApi, MissingPermissionAsksForANewConnection) {
    link();
    const std::string reconnect =
        "その他: マネーフォワードとの繋ぎ直しが要ります。いまの鍵は「帳票を読む」権限しか持っていません（2026-08-26 "
        "に「勘定科目」と「事業者情報」を読む権限を足したため、それより前に繋いだ鍵では読めません）。設定 "
        "→「マネーフォワードと繋ぐ」を開いて、もう一度繋いでください。取り込んだ数字は消えません。";
    const std::string body = R"({"errors":[{"code":"insufficient_permissions","message":"scope"}]})";
    fake_.script([&](auto& s) {
        s.routes = {route_answer("/api/v3/offices", 403, body), route_answer("/api/v3/accounts", 403, body)};
    });
    EXPECT_EQ(money::mf_office_info().error(), reconnect);
    EXPECT_EQ(money::mf_accounts().error(), reconnect);
    // Another 403, or the word with another status, is no permission reply.
    EXPECT_EQ(money::insufficient_permissions_error(403, R"({"error":"forbidden"})"), std::nullopt);
    EXPECT_EQ(money::insufficient_permissions_error(500, body), std::nullopt);
}

TEST_F(MfApi, ReportRequestsCarryTheirQueryInOrder) {
    auto tokens = link();
    auto http = client();
    ASSERT_TRUE(money::fetch_transition_report(http, tokens.access, "pl", std::nullopt));
    ASSERT_TRUE(money::fetch_transition_report(http, tokens.access, "pl", 2025));
    ASSERT_TRUE(money::fetch_trial_balance_report(http, tokens.access, "bs", 2026, 4, 12));
    auto requests = fake_.requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0].path, "/api/v3/reports/transition_pl");
    EXPECT_EQ(requests[0].query, "type=monthly");
    EXPECT_EQ(requests[1].query, "type=monthly&fiscal_year=2025");
    EXPECT_EQ(requests[2].path, "/api/v3/reports/trial_balance_bs");
    EXPECT_EQ(requests[2].query, "fiscal_year=2026&start_month=4&end_month=12");
    for (const char* kind : {"BS", "Pl", "pl ", ""}) {
        auto refused = money::fetch_transition_report(http, tokens.access, kind, std::nullopt);
        ASSERT_FALSE(refused);
        EXPECT_EQ(message(refused.error()), "その他: unknown kind: " + std::string(kind));
    }
    EXPECT_EQ(fake_.requests().size(), 3u);
}

TEST_F(MfApi, ABodyThatBreaksOffIsEmptyWithItsStatusKept) {
    auto tokens = link();
    fake_.script([](auto& s) {
        s.routes = {test_fakes::route_broken_body("/api/v3/offices")};
    });
    auto http = client();
    auto reply = money::mf_api_get(http, fake_.base() + "/api/v3/offices", tokens.access);
    ASSERT_TRUE(reply) << message(reply.error());
    EXPECT_EQ(reply->status, 200);
    EXPECT_EQ(reply->body, "");
}

// Eight requests at once, each on its own client, every one needing a new
// token: a single refresh serves them all. With the refresh token rotating,
// a second refresh would be refused and would lose the first one's tokens.
TEST_F(MfApi, ConcurrentRequestsShareOneRefresh) {
    enum class Stale { Expired, RefusedByService };
    for (Stale stale : {Stale::Expired, Stale::RefusedByService}) {
        SCOPED_TRACE(stale == Stale::Expired ? "expired" : "refused");
        link(stale == Stale::Expired ? 0 : 3000);
        if (stale == Stale::RefusedByService) fake_.expire_access_token();
        const auto refreshes_before = token_requests();
        std::vector<std::uint16_t> statuses(8, 0);
        std::vector<std::thread> threads;
        for (std::size_t i = 0; i < statuses.size(); ++i)
            threads.emplace_back([&, i] {
                auto http = money::link_client();
                if (!http) return;
                auto token = money::ensure_mf_access_token(*http);
                if (!token) return;
                auto sent = money::send_renewing_once(*http, *token, [&](const std::string& access) {
                    return money::fetch_trial_balance_report(*http, access, "pl", 2026, 4, 12);
                });
                if (sent && *sent) statuses[i] = (*sent)->status;
            });
        for (auto& t : threads) t.join();
        EXPECT_EQ(token_requests() - refreshes_before, 1u);
        for (auto status : statuses) EXPECT_EQ(status, 200);
        EXPECT_EQ(stored(money::kRefreshTokenKey), fake_.current_tokens().refresh);
        EXPECT_EQ(stored(money::kAccessTokenKey), fake_.current_tokens().access);
    }
}

TEST(MfApiReplies, TextContains) {
    struct Case {
        const char* needle;
        const char* text;
        bool contained;
    };
    const Case cases[] = {
        {"", "", true},
        {"", "abc", true},
        {"insufficient_permissions", R"({"error":"insufficient_permissions"})", true},
        {"Insufficient", "insufficient_permissions", false},  // no case folding
        {"abc", "ab", false},
        {"abc", "abc", true},
        {"重複", "メールが重複しています", true},
        {"\x81", "あ", true},  // bytes, not characters
        {"x", "", false},
    };
    for (const auto& c : cases) EXPECT_EQ(money::text_contains(c.needle, c.text), c.contained) << c.needle << " in " << c.text;
}

}  // namespace
