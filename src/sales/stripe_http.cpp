/*
 * Performs authenticated GET requests and reduces the outcome to parsed JSON or one message text.
 * The caller builds the client with its time-out first and passes it to stripe_get, which joins
 * origin, path and encoded query. StripeRules lets callers word refusals differently without
 * repeating the request code.
 */
#include "sales/stripe_http.hpp"

#include "base/base64.hpp"
#include "base/json_read.hpp"
#include "base/text.hpp"
#include "net/service_origins.hpp"

namespace sales {

std::expected<net::HttpClient, std::string> stripe_http_client(std::chrono::milliseconds timeout) {
    auto client = net::HttpClient::build({"Stripe"}, timeout);
    if (!client) return std::unexpected("HTTP クライアント初期化に失敗：" + client.error());
    return std::move(*client);
}

// The colon ends the user name and leaves the password empty; Basic authentication needs it even
// then.
std::string stripe_basic_auth(std::string_view key) { return "Basic " + base::encode_base64(std::string(key) + ":"); }

bool mentions_permission(std::string_view body) { return body.find("permission") != std::string_view::npos; }

std::expected<base::Json, std::string> stripe_get(net::HttpClient& client, std::string_view path,
                                                  const net::FormPairs& query, std::string_view key,
                                                  const StripeRules& rules) {
    std::string url = net::stripe_base() + std::string(path);
    if (!query.empty()) url += "?" + net::form_serialize(query);
    // The one header the request sets; the client logs no header.
    auto reply = client.get(url, {"Authorization: " + stripe_basic_auth(key)});
    if (!reply) return std::unexpected("Stripe に届きませんでした：" + reply.error());
    if (net::is_success(reply->status)) {
        auto value = base::parse_json_value(reply->body);
        if (!value) return std::unexpected("Stripe の返事が読めません：" + value.error());
        return std::move(*value);
    }
    // A 403 that does not mention permission falls through to the general text below, which shows
    // the status and a shortened body.
    if (reply->status == 403 && mentions_permission(reply->body)) return std::unexpected(std::string(rules.permission_text));
    // Without the flag a 401 also gets the general text.
    if (reply->status == 401 && rules.refused_key_text)
        return std::unexpected(
            std::string("秘密鍵が Stripe に受け付けられませんでした（401）。鍵をもう一度確かめてください。"));
    return std::unexpected("Stripe が " + std::to_string(reply->status) +
                           " を返しました：" + base::truncate_with_ellipsis(reply->body, 200));
}

}  // namespace sales
