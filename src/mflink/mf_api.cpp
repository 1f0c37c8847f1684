/*
 * Builds the report requests to the accounting service, sends them with a bearer token and
 * recognises two refusals. Both fetch functions check the kind, fill the query and go through
 * get_report to mf_api_get, which does not judge the HTTP status, so an error answer comes back as
 * a reply. send_renewing_once handles a 401 around a request given to it, and
 * insufficient_permissions_error turns one sort of 403 into a text for the user.
 */
#include "mflink/mf_api.hpp"

#include "mflink/mf_tokens.hpp"
#include "net/service_origins.hpp"
#include "net/url_form.hpp"
#include "net/url_parts.hpp"

namespace money {

namespace {

constexpr std::string_view kReconnect =
    "マネーフォワードとの繋ぎ直しが要ります。いまの鍵は「帳票を読む」権限しか持っていません（2026-08-26 "
    "に「勘定科目」と「事業者情報」を読む権限を足したため、それより前に繋いだ鍵では読めません）。設定 "
    "→「マネーフォワードと繋ぐ」を開いて、もう一度繋いでください。取り込んだ数字は消えません。";

// The kind becomes part of the URL path, so it is checked before a URL is built.
MfResult<void> known_kind(std::string_view kind) {
    if (kind == "pl" || kind == "bs") return {};
    return std::unexpected(LinkError::other("unknown kind: " + std::string(kind)));
}

// A URL the parser takes, or the parser's reason.
MfResult<void> parses(const std::string& url) {
    auto parts = net::parse_url(url);
    // This reason does not concern the URL, so it is passed on without it; other reasons get the
    // URL added.
    if (!parts && parts.error() == net::kNoUrlParser) return std::unexpected(LinkError::other(parts.error()));
    if (!parts) return std::unexpected(LinkError::other(parts.error() + ": " + url));
    return {};
}

MfResult<net::HttpReply> get_report(net::HttpClient& http, std::string_view access_token, const std::string& path,
                                    const net::FormPairs& query) {
    // Only the query is encoded here; the path goes in as it is.
    std::string url = net::mf_api_base() + path + "?" + net::form_serialize(query);
    if (auto ok = parses(url); !ok) return std::unexpected(ok.error());
    return mf_api_get(http, url, access_token);
}

}  // namespace

MfResult<net::HttpClient> link_client() {
    auto http = net::HttpClient::build({"会計サービス"});
    if (!http) return std::unexpected(LinkError::http(http.error()));
    return std::move(*http);
}

MfResult<net::HttpReply> mf_api_get(net::HttpClient& http, const std::string& url, std::string_view access_token) {
    auto reply = http.get(url, {"Authorization: Bearer " + std::string(access_token), "Accept: application/json"});
    if (!reply) return std::unexpected(LinkError::http(reply.error()));
    return std::move(*reply);
}

MfResult<net::HttpReply> fetch_transition_report(net::HttpClient& http, std::string_view access_token, std::string_view kind,
                                                 std::optional<std::int32_t> fiscal_year) {
    if (auto ok = known_kind(kind); !ok) return std::unexpected(ok.error());
    net::FormPairs query{{"type", "monthly"}};
    // Without a year the parameter is left out, not sent empty.
    if (fiscal_year) query.emplace_back("fiscal_year", std::to_string(*fiscal_year));
    return get_report(http, access_token, "/api/v3/reports/transition_" + std::string(kind), query);
}

MfResult<net::HttpReply> fetch_trial_balance_report(net::HttpClient& http, std::string_view access_token, std::string_view kind,
                                                    std::int32_t fiscal_year, std::uint32_t start_month,
                                                    std::uint32_t end_month) {
    if (auto ok = known_kind(kind); !ok) return std::unexpected(ok.error());
    net::FormPairs query{{"fiscal_year", std::to_string(fiscal_year)},
                    {"start_month", std::to_string(start_month)},
                    {"end_month", std::to_string(end_month)}};
    return get_report(http, access_token, "/api/v3/reports/trial_balance_" + std::string(kind), query);
}

// The needle comes first; swapped arguments would still compile.
bool text_contains(std::string_view needle, std::string_view text) {
    return text.find(needle) != std::string_view::npos;
}

std::optional<std::string> insufficient_permissions_error(std::uint16_t status, std::string_view body) {
    // Both conditions are needed: a 403 for another reason gives none, and so does this word under
    // another status.
    if (status == 403 && text_contains("insufficient_permissions", body)) return std::string(kReconnect);
    return std::nullopt;
}

// The outer result fails only when the renewal fails; the request's own failure stays in the inner
// one. `access_token` is replaced in the caller's variable, so the caller's later requests can use
// the new token.
MfResult<SentReply> send_renewing_once(net::HttpClient& http, std::string& access_token, const ApiRequest& request) {
    SentReply first = request(access_token);
    // A request that failed without a reply is not repeated. std::in_place makes the inner result
    // the outer value even when it holds an error.
    if (!first || first->status != 401) return MfResult<SentReply>(std::in_place, std::move(first));
    auto renewed = renew_mf_access_token(http, access_token);
    if (!renewed) return std::unexpected(renewed.error());
    access_token = std::move(*renewed);
    // The second result is returned unexamined, so another 401 does not start a loop.
    return MfResult<SentReply>(std::in_place, request(access_token));
}

}  // namespace money
