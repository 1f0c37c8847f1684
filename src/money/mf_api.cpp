/*
 * Fetches the accounting service's reports with a bearer token. A report fetch checks the kind,
 * builds the query, has the finished URL parsed and only then sends it through MfHttp, so a bad
 * kind or address costs no request. A reply of any status comes back as a value;
 * insufficient_permissions_error and send_renewing_once deal with the 403 and 401 cases.
 */
#include "money/mf_api.hpp"

#include <curl/curl.h>

#include <memory>

#include "money/mf_origins.hpp"
#include "money/mf_tokens.hpp"
#include "money/url_form.hpp"

namespace money {

namespace {

using store::MfError;

constexpr std::string_view kReconnect =
    "マネーフォワードとの繋ぎ直しが要ります。いまの鍵は「帳票を読む」権限しか持っていません（2026-08-26 "
    "に「勘定科目」と「事業者情報」を読む権限を足したため、それより前に繋いだ鍵では読めません）。設定 "
    "→「マネーフォワードと繋ぐ」を開いて、もう一度繋いでください。取り込んだ数字は消えません。";

MfResult<void> known_kind(std::string_view kind) {
    // The kind goes into the URL path as it stands, so nothing but these two words may pass.
    if (kind == "pl" || kind == "bs") return {};
    return std::unexpected(MfError::other("unknown kind: " + std::string(kind)));
}

// A URL the parser takes, or the parser's reason.
MfResult<void> parses(const std::string& url) {
    std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> u(curl_url(), &curl_url_cleanup);
    if (!u) return std::unexpected(MfError::other("URL parser unavailable"));
    // With flags 0 libcurl wants a scheme it knows and guesses none, so "host/path" is refused.
    CURLUcode code = curl_url_set(u.get(), CURLUPART_URL, url.c_str(), 0);
    if (code != CURLUE_OK) return std::unexpected(MfError::other(std::string(curl_url_strerror(code)) + ": " + url));
    return {};
}

MfResult<HttpReply> get_report(MfHttp& http, std::string_view access_token, const std::string& path,
                               const FormPairs& query) {
    std::string url = mf_api_base() + path + "?" + form_serialize(query);
    // The base can come from the environment, so the whole URL is tried before it is sent.
    if (auto ok = parses(url); !ok) return std::unexpected(ok.error());
    return mf_api_get(http, url, access_token);
}

}  // namespace

MfResult<HttpReply> mf_api_get(MfHttp& http, const std::string& url, std::string_view access_token) {
    return http.get(url, {"Authorization: Bearer " + std::string(access_token), "Accept: application/json"});
}

MfResult<HttpReply> fetch_transition_report(MfHttp& http, std::string_view access_token, std::string_view kind,
                                            std::optional<std::int32_t> fiscal_year) {
    if (auto ok = known_kind(kind); !ok) return std::unexpected(ok.error());
    FormPairs query{{"type", "monthly"}};
    // Without a year the parameter is left out rather than sent empty.
    if (fiscal_year) query.emplace_back("fiscal_year", std::to_string(*fiscal_year));
    return get_report(http, access_token, "/api/v3/reports/transition_" + std::string(kind), query);
}

MfResult<HttpReply> fetch_trial_balance_report(MfHttp& http, std::string_view access_token, std::string_view kind,
                                               std::int32_t fiscal_year, std::uint32_t start_month,
                                               std::uint32_t end_month) {
    if (auto ok = known_kind(kind); !ok) return std::unexpected(ok.error());
    FormPairs query{{"fiscal_year", std::to_string(fiscal_year)},
                    {"start_month", std::to_string(start_month)},
                    {"end_month", std::to_string(end_month)}};
    return get_report(http, access_token, "/api/v3/reports/trial_balance_" + std::string(kind), query);
}

bool text_contains(std::string_view needle, std::string_view text) {
    return text.find(needle) != std::string_view::npos;
}

std::optional<std::string> insufficient_permissions_error(std::uint16_t status, std::string_view body) {
    // Other 403 replies answer none, so the reconnect text appears only when the body names the
    // missing permission.
    if (status == 403 && text_contains("insufficient_permissions", body)) return std::string(kReconnect);
    return std::nullopt;
}

MfResult<SentReply> send_renewing_once(MfHttp& http, std::string& access_token, const ApiRequest& request) {
    SentReply first = request(access_token);
    // A transport failure or any status but 401 is final. std::in_place stores the inner result,
    // error or not, as the outer value; an outer error means the renewal failed.
    if (!first || first->status != 401) return MfResult<SentReply>(std::in_place, std::move(first));
    auto renewed = renew_mf_access_token(http, access_token);
    if (!renewed) return std::unexpected(renewed.error());
    // The caller's token is replaced too, so its later requests start with the renewed one. A
    // second 401 is handed back as it is, without another renewal.
    access_token = std::move(*renewed);
    return MfResult<SentReply>(std::in_place, request(access_token));
}

}  // namespace money
