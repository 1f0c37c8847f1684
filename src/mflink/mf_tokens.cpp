/*
 * Hands out the access token for API requests and renews it at the token endpoint when the stored
 * one will not do. Both entry points meet in one path: it reads the stored credentials, judges the
 * stored token, and if need be posts the refresh grant, parses the reply and stores it before
 * returning. A mutex and one shared future are the common state, so callers that arrive during a
 * refresh get that refresh's token or its error.
 */
#include "mflink/mf_tokens.hpp"

#include <future>
#include <memory>
#include <mutex>

#include "base/base64.hpp"
#include "base/json_read.hpp"
#include "base/record_fields.hpp"
#include "net/service_origins.hpp"
#include "store/cred_store.hpp"

namespace money {

namespace {

// The refresh under way in the process, if any: later callers wait for its
// outcome instead of starting their own.
using Flight = std::shared_future<MfResult<std::string>>;
std::mutex g_flight_mutex;
// Null while no refresh runs. The caller that starts a refresh sets it and clears it again, both
// under g_flight_mutex.
std::shared_ptr<Flight> g_flight;

// Keeps two failures apart: a value that cannot be read gives the read's own error, a value that
// is absent gives `missing`.
MfResult<std::string> required(const store::CredSnapshot& snapshot, std::string_view key, LinkError missing) {
    auto value = snapshot.get(key);
    if (!value) return std::unexpected(value.error());
    if (!*value) return std::unexpected(std::move(missing));
    return std::move(**value);
}

LinkError no_keys() { return LinkError::of(LinkError::Kind::NoKeys); }
LinkError not_connected() { return LinkError::of(LinkError::Kind::NotConnected); }

MfResult<std::string> refresh_and_store(net::HttpClient& http, const std::string& id, const std::string& secret,
                                        const std::string& refresh_token) {
    auto reply = refresh_mf_token(http, id, secret, refresh_token);
    if (!reply) return std::unexpected(reply.error());
    // A reply that cannot be stored counts as a failed refresh, so no caller goes on with a token
    // that the next read of the store would not find.
    if (auto stored = store_mf_tokens(*reply); !stored) return std::unexpected(stored.error());
    return reply->access_token;
}

// One path for both callers: `rejected` is the token a 401 refused, none
// when the stored expiry is what counts.
MfResult<std::string> fresh_token(net::HttpClient& http, std::optional<std::string_view> rejected) {
    std::unique_lock lock(g_flight_mutex);
    if (g_flight) {
        // The copy shares the outcome's state, so it stays valid after the starter resets
        // g_flight. The lock is released before the wait because the starter needs it to finish.
        Flight flight = *g_flight;
        lock.unlock();
        return flight.get();
    }
    // No refresh under way; one may have ended since the caller last read
    // the store, so the store is read again here.
    auto snapshot = store::read_cred_snapshot();
    if (!snapshot) return std::unexpected(snapshot.error());
    auto id = required(*snapshot, kClientIdKey, no_keys());
    if (!id) return std::unexpected(id.error());
    auto secret = required(*snapshot, kClientSecretKey, no_keys());
    if (!secret) return std::unexpected(secret.error());
    // Not read through required(): an absent access token is no error here, it just leads to a
    // refresh, as does an expiry that gives no number.
    auto access = snapshot->get(kAccessTokenKey);
    if (!access) return std::unexpected(access.error());
    auto expiry_text = snapshot->get(kAccessExpiresAtKey);
    if (!expiry_text) return std::unexpected(expiry_text.error());
    auto expiry = parse_expiry_integer(*expiry_text);
    // The stored expiry already lies 60 s before the service's own end.
    bool usable = *access && expiry && unix_seconds_now() < *expiry && (!rejected || **access != *rejected);
    if (usable) return std::move(**access);
    // Asked for only once a refresh is needed, so a usable access token is returned even when no
    // refresh token is stored.
    auto refresh = required(*snapshot, kRefreshTokenKey, not_connected());
    if (!refresh) return std::unexpected(refresh.error());

    std::promise<MfResult<std::string>> outcome;
    // Published under the same lock that found g_flight empty, so no second caller can slip in
    // between and start its own refresh. The lock is then dropped for the network call, which lets
    // later callers find the flight and wait on it.
    g_flight = std::make_shared<Flight>(outcome.get_future().share());
    lock.unlock();
    auto result = refresh_and_store(http, *id, *secret, *refresh);
    lock.lock();
    // Cleared after the tokens are stored, so a caller that finds no flight reads the new tokens.
    // Those already waiting hold their own copy and wake at set_value; after a failure the next
    // caller can try again.
    g_flight.reset();
    lock.unlock();
    outcome.set_value(result);
    return result;
}

}  // namespace

std::string basic_auth_header(std::string_view client_id, std::string_view client_secret) {
    std::string pair(client_id);
    pair += ':';
    pair += client_secret;
    // The first colon ends the id in Basic authentication, so an id must not hold one. Id "a" and
    // secret "b" give "Basic YTpi".
    return "Basic " + base::encode_base64(pair);
}

base::Read<TokenResponse> read_token_response(std::string_view body) {
    base::JsonTextReader reader(body);
    // The first character picks the form. An array of four values gets a null as its fifth and
    // then reads like a full one; other lengths go to read_record unchanged.
    if (reader.peek() == '[') {
        auto value = base::parse_json_value(body);
        if (!value) return std::unexpected(value.error());
        // The array form may leave off its trailing scope.
        if (value->as_array().size() == base::kFieldCount<TokenResponse> - 1) value->as_array().emplace_back(nullptr);
        return base::read_record<TokenResponse>(*value);
    }
    auto reply = base::read_record_text<TokenResponse>(reader);
    if (!reply) return reply;
    if (auto end = reader.finish(); !end) return std::unexpected(end.error());
    return reply;
}

MfResult<TokenResponse> post_token_request(net::HttpClient& http, std::string_view client_id,
                                           std::string_view client_secret, const net::FormPairs& form) {
    auto reply = http.post_form(net::mf_auth_base() + "/token",
                                {"Authorization: " + basic_auth_header(client_id, client_secret)},
                                net::form_serialize(form));
    if (!reply) return std::unexpected(LinkError::http(reply.error()));
    if (!net::is_success(reply->status)) return std::unexpected(LinkError::api(reply->status, reply->body));
    auto token = read_token_response(reply->body);
    if (!token) return std::unexpected(LinkError::http("token reply: " + token.error()));
    return std::move(*token);
}

MfResult<TokenResponse> refresh_mf_token(net::HttpClient& http, std::string_view client_id, std::string_view client_secret,
                                         std::string_view refresh_token) {
    return post_token_request(http, client_id, client_secret,
                              {{"grant_type", "refresh_token"}, {"refresh_token", std::string(refresh_token)}});
}

MfResult<std::string> ensure_mf_access_token(net::HttpClient& http) { return fresh_token(http, std::nullopt); }

// `rejected` must be the token that was actually sent. If two requests are refused with A and the
// first renews to B, the second finds B stored, sees that it differs from A, and returns it
// without another refresh.
MfResult<std::string> renew_mf_access_token(net::HttpClient& http, std::string_view rejected) {
    return fresh_token(http, rejected);
}

}  // namespace money
