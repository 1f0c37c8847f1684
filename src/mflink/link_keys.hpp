// The accounting link's keys in the credential store: the two client keys
// the user pastes in, the three token values the OAuth steps obtain, and the
// status answer built from them and from the fetch log.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "store/db.hpp"
#include "base/record_fields.hpp"
#include "store/app_state.hpp"
#include "mflink/link_error.hpp"
#include "mflink/mf_records.hpp"

namespace money {

inline constexpr std::string_view kClientIdKey = "mf_client_id";
inline constexpr std::string_view kClientSecretKey = "mf_client_secret";
inline constexpr std::string_view kAccessTokenKey = "mf_access_token";
inline constexpr std::string_view kRefreshTokenKey = "mf_refresh_token";
inline constexpr std::string_view kAccessExpiresAtKey = "mf_access_expires_at";

// The loopback address the service redirects the browser to after consent.
inline constexpr std::string_view kRedirectUri = "http://localhost:27851/callback";

struct MfSaveCredentialsArgs {
    std::string client_id;
    std::string client_secret;
    DESCRIBE_ARGS(MfSaveCredentialsArgs, client_id, client_secret);
};

// Command: trims and stores both client keys; null, or the error's text.
std::expected<void, std::string> mf_save_credentials(MfSaveCredentialsArgs args);

// The longest client id or secret accepted, in bytes after trimming.
inline constexpr std::size_t kMaxKeyBytes = 4096;

// Trims both (Unicode white space); refuses an empty or an over-long one before writing
// anything; writes both in one replacement of the credential file.
MfResult<void> save_mf_client_keys(std::string_view client_id, std::string_view client_secret);

// Both client keys stored and readable (an empty stored text counts).
bool has_mf_client_keys();

// The refresh token, the client id or the client secret fails to decrypt:
// the credential file was written on another machine or by another user.
bool mf_keys_unreadable();

// The one writer of the three token keys: access token, refresh token (only
// when the reply has one), then the expiry; stops at the first failing write.
MfResult<void> store_mf_tokens(const money::TokenResponse& reply);

// The moment the access token counts as expired: now + (expires_in - 60),
// the subtraction stopping at 0.
std::uint64_t token_expiry(std::uint64_t now_seconds, std::int64_t expires_in);

// Whole seconds since the epoch by the program's clock; 0 before 1970.
std::uint64_t unix_seconds_now();

// The stored expiry: an optional "+" then ASCII digits fitting 64 bits
// unsigned; anything else (or no text) is none, which means expired.
std::optional<std::uint64_t> parse_expiry_integer(const std::optional<std::string>& text);

struct MfSyncStatus {
    std::optional<std::string> last_sync_at;     // newest successful step
    // newest failure at the newest step's time; a failed previous-year
    // transition request (target "transition_pl_prev") does not count
    std::optional<std::string> last_sync_error;
};

// Reads the fetch log; every failure reads as none.
MfSyncStatus load_mf_sync_status(const store::Db& db);

// Command: the link's status; never fails, failures show as false or null.
money::MfStatus mf_status(const store::AppState& state);

}  // namespace money
