/*
 * Runs one account link from start to stored tokens. Both client keys are read first, so a missing
 * key ends the attempt before a browser opens. One random state goes into the consent address and
 * into the callback wait, which ties the redirect to this attempt. The returned code is then
 * traded for tokens, which are stored only when the reply carries a refresh token.
 */
#include "mflink/mf_oauth.hpp"

#include <openssl/rand.h>

#include <array>

#include "base/logging.hpp"
#include "base/text.hpp"
#include "mflink/mf_api.hpp"
#include "mflink/mf_callback.hpp"
#include "mflink/mf_tokens.hpp"
#include "net/service_origins.hpp"
#include "net/url_form.hpp"
#include "net/url_parts.hpp"
#include "shell/openers.hpp"
#include "store/cred_store.hpp"

namespace money {

namespace {

constexpr std::string_view kLog = "commands";

// A failed read passes on the store's own error; a read that finds no entry becomes NoKeys.
MfResult<std::string> stored_client_key(std::string_view key) {
    auto value = store::cred_get(key);
    if (!value) return std::unexpected(value.error());
    if (!*value) return std::unexpected(LinkError::of(LinkError::Kind::NoKeys));
    return std::move(**value);
}

bool url_parses(const std::string& url) {
    return net::parse_url(url).has_value();
}

}  // namespace

std::optional<std::string> new_oauth_state() {
    std::array<unsigned char, 16> bytes{};
    // RAND_bytes succeeds only with 1; after any other result the buffer must not be used as a
    // state.
    if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1) return std::nullopt;
    std::string out;
    base::push_hex_bytes(out, bytes, bytes.size());
    return out;
}

MfResult<std::string> build_authorize_url(std::string_view client_id, std::string_view state) {
    std::string endpoint = net::mf_auth_base() + "/authorize";
    if (!url_parses(endpoint)) return std::unexpected(LinkError::other("authorize url"));
    return endpoint + "?" +
           net::form_serialize({{"response_type", "code"},
                           {"client_id", std::string(client_id)},
                           {"scope", std::string(kOAuthScope)},
                           {"redirect_uri", std::string(kRedirectUri)},
                           {"state", std::string(state)}});
}

std::string url_for_log(std::string_view authorize_url) {
    // The cut relies on state being the last pair build_authorize_url writes. The 7 is the length
    // of "&state=", so "...&state=ab12" is logged as "...&state=…".
    auto at = authorize_url.rfind("&state=");
    if (at == std::string_view::npos) return std::string(authorize_url);
    return std::string(authorize_url.substr(0, at + 7)) + "…";
}

MfResult<void> connect_mf_account() {
    auto client_id = stored_client_key(kClientIdKey);
    if (!client_id) return std::unexpected(client_id.error());
    auto client_secret = stored_client_key(kClientSecretKey);
    if (!client_secret) return std::unexpected(client_secret.error());

    const auto state = new_oauth_state();
    if (!state) return std::unexpected(LinkError::other("state を作れませんでした（乱数源が使えません）"));
    auto url = build_authorize_url(*client_id, *state);
    if (!url) return std::unexpected(url.error());
    const std::string logged = url_for_log(*url);
    base::log_info(kLog, {"mf_connect open: url=", logged});
    // A browser that fails to open is only logged: the wait still starts, and ends in the callback
    // time-out if no redirect arrives.
    if (auto opened = shell::open_in_browser_unlogged(*url); !opened)
        base::log_error(kLog, {"mf_connect open err: url=", logged, " err=", opened.error()});

    auto code = wait_for_oauth_callback(*state);
    if (!code) return std::unexpected(code.error());

    // Built after the wait, so the client takes the request time-out in force now.
    auto http = link_client();
    if (!http) return std::unexpected(http.error());
    // OAuth requires the redirect_uri of the exchange to equal the one in the consent address, so
    // both use kRedirectUri.
    auto reply = post_token_request(
        *http, *client_id, *client_secret,
        {{"grant_type", "authorization_code"}, {"code", *code}, {"redirect_uri", std::string(kRedirectUri)}});
    if (!reply) return std::unexpected(reply.error());
    // A refresh may omit this token and keep the stored one, but a new link has none of its own to
    // keep.
    if (!reply->refresh_token)
        return std::unexpected(LinkError::other("MF から refresh_token が返っていません（scope 設定を確認）"));
    return store_mf_tokens(*reply);
}

std::expected<void, std::string> mf_connect([[maybe_unused]] shell::AppHandle& app) {
    auto linked = connect_mf_account();
    if (!linked) return std::unexpected(message(linked.error()));
    return {};
}

}  // namespace money
