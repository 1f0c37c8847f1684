// The token endpoint of the accounting service and the access token that
// every API request carries: the refresh grant, the reading of the token
// reply, and the single-flight renewal that keeps two requests of the
// process from spending one refresh token twice or writing over each other's
// tokens.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/value_read.hpp"
#include "mflink/link_keys.hpp"
#include "net/http_client.hpp"
#include "net/url_form.hpp"

namespace money {

// "Basic " and the Base64 of id ":" secret, as stored (nothing encoded first).
std::string basic_auth_header(std::string_view client_id, std::string_view client_secret);

// The reply as TokenResponse: an object (undeclared keys skipped, a key
// given twice refused) or an array of the five values in field order, the
// trailing scope optional; only white space may follow.
base::Read<TokenResponse> read_token_response(std::string_view body);

// POST of the form to the token endpoint with Basic client authentication.
// A status outside 200-299 is the Api kind with the whole body; an
// unreadable reply the Http kind. Nothing is stored.
MfResult<TokenResponse> post_token_request(net::HttpClient& http, std::string_view client_id,
                                           std::string_view client_secret, const net::FormPairs& form);

// The refresh grant; stores nothing.
MfResult<TokenResponse> refresh_mf_token(net::HttpClient& http, std::string_view client_id, std::string_view client_secret,
                                         std::string_view refresh_token);

// The stored access token while now is before its expiry; otherwise a
// refreshed one (stored before it is returned). NoKeys without client keys,
// NotConnected without a refresh token.
MfResult<std::string> ensure_mf_access_token(net::HttpClient& http);

// After the service refused `rejected` with 401: a token another request of
// the process obtained meanwhile, else a refreshed one (stored). Missing
// client keys are NoKeys, a missing refresh token NotConnected.
MfResult<std::string> renew_mf_access_token(net::HttpClient& http, std::string_view rejected);

}  // namespace money
