// The rules of every Stripe request: GET under the Stripe origin with the
// key as HTTP Basic user name, a client per use with its own time-out, and
// the reply judged into the parsed JSON or one message text.
#pragma once

#include <chrono>
#include <expected>
#include <string>
#include <string_view>

#include "base/json.hpp"
#include "net/http_client.hpp"
#include "net/url_form.hpp"
#include "sales/stored_key.hpp"

namespace sales {

inline constexpr std::string_view kStripeKeyName = "stripe_secret_key";
inline constexpr std::string_view kStripeNoKey =
    "Stripe の秘密鍵がまだ入っていません。上の欄に貼って「鍵を保存」を先に押してください。";
inline constexpr ServiceKey kStripeKey{kStripeKeyName, "Stripe の秘密鍵", kStripeNoKey};
// What a key without read access to charges is told.
inline constexpr std::string_view kStripeChargesPermission =
    "鍵は届きましたが、読む権限が付いていません。Stripe の「制限付きのキー」で、Charges and Refunds と Customers と "
    "Subscriptions を、どれも「読み取り」にしてください（付けるのはこの3つだけです）。";

// "HTTP クライアント初期化に失敗：{}" when the client cannot be built.
std::expected<net::HttpClient, std::string> stripe_http_client(std::chrono::milliseconds timeout);

// "Basic " and the standard Base64 of "key:".
std::string stripe_basic_auth(std::string_view key);

// The plain, case-sensitive search for "permission" in an error body.
bool mentions_permission(std::string_view body);

struct StripeRules {
    std::string_view permission_text;  // for a 403 whose body mentions permission
    bool refused_key_text = false;     // a 401 gets the verify's own text
};

// GET of the Stripe origin + path + "?" + the encoded query pairs.
std::expected<base::Json, std::string> stripe_get(net::HttpClient& client, std::string_view path,
                                                  const net::FormPairs& query, std::string_view key,
                                                  const StripeRules& rules);

}  // namespace sales
