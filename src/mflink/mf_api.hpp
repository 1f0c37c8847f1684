// Authorised GETs of the accounting service's API: a URL the caller built,
// the two report families, the one renewal after a 401, and the recogniser
// of the reply that says the token lacks a permission.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "mflink/link_keys.hpp"
#include "net/http_client.hpp"

namespace money {

// The client of the link, bounded by the request time-out then in force;
// the Http kind when it cannot be built.
MfResult<net::HttpClient> link_client();

// One GET with "Authorization: Bearer TOKEN" and "Accept: application/json";
// every status comes back to the caller.
MfResult<net::HttpReply> mf_api_get(net::HttpClient& http, const std::string& url, std::string_view access_token);

// The API origin + "/api/v3/reports/transition_" + kind (pl or bs), query
// type=monthly and then fiscal_year when one is given. Another kind is the
// Other kind "unknown kind: KIND", before any request.
MfResult<net::HttpReply> fetch_transition_report(net::HttpClient& http, std::string_view access_token, std::string_view kind,
                                            std::optional<std::int32_t> fiscal_year);
// The API origin + "/api/v3/reports/trial_balance_" + kind, query
// fiscal_year, start_month, end_month.
MfResult<net::HttpReply> fetch_trial_balance_report(net::HttpClient& http, std::string_view access_token, std::string_view kind,
                                               std::int32_t fiscal_year, std::uint32_t start_month,
                                               std::uint32_t end_month);

// The message that asks the user to connect again, for a 403 whose body
// names "insufficient_permissions"; none otherwise.
std::optional<std::string> insufficient_permissions_error(std::uint16_t status, std::string_view body);

// A request made with a given access token.
using ApiRequest = std::function<MfResult<net::HttpReply>(const std::string& access_token)>;

// What send_renewing_once gives: the reply, or the failure of the request
// itself (it could not be sent or timed out).
using SentReply = MfResult<net::HttpReply>;

// Sends the request; when it is answered 401, renews the token once (the new
// token replaces `access_token`, for this and every later request) and sends
// it again, whose reply stands whatever its status. The outer failure is the
// renewal's (keys, refresh, store).
MfResult<SentReply> send_renewing_once(net::HttpClient& http, std::string& access_token, const ApiRequest& request);

// Byte-wise substring test; the empty needle is contained in every text.
bool text_contains(std::string_view needle, std::string_view text);

}  // namespace money
