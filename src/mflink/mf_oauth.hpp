// Linking the program to the user's account at the accounting service: the
// OAuth 2 authorisation-code grant with the consent page in the system
// browser and the loopback callback, the code exchanged for tokens with HTTP
// Basic client authentication.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "mflink/link_keys.hpp"
#include "shell/app_handle.hpp"

namespace money {

inline constexpr std::string_view kOAuthScope =
    "mfc/accounting/report.read mfc/accounting/accounts.read mfc/accounting/offices.read";

// 16 bytes of the cryptographic generator as 32 lower-case hex digits; none
// when the generator cannot be seeded.
std::optional<std::string> new_oauth_state();

// The authorisation origin + "/authorize?" and the pairs response_type,
// client_id, scope, redirect_uri, state in this order, form-encoded; the
// Other kind "authorize url" when the origin setting does not parse.
MfResult<std::string> build_authorize_url(std::string_view client_id, std::string_view state);

// The address as it may be logged: the state's value replaced by "…".
std::string url_for_log(std::string_view authorize_url);

// Command (asynchronous): opens the consent page, waits for the callback (at
// most 5 minutes), exchanges the code and stores the tokens; null, or the
// first failing step's text.
std::expected<void, std::string> mf_connect(shell::AppHandle& app);

// The same steps with the error as a value.
MfResult<void> connect_mf_account();

}  // namespace money
