// Records of the accounting link: the status answer and the token reply.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <string_view>
#include <tuple>

#include "base/record_fields.hpp"

namespace money {

// The answer of mf_status.
struct MfStatus {
    bool has_credentials = false;
    bool connected = false;
    std::optional<std::string> last_sync_at;     // ran_at of the newest successful fetch, as stored (UTC)
    std::optional<std::string> last_sync_error;  // error of the newest failed step of the latest fetch
    std::string redirect_uri;
    bool key_unreadable = false;
    friend bool operator==(const MfStatus&, const MfStatus&) = default;

    static constexpr std::string_view record_name = "MfStatus";
    static constexpr auto fields() {
        return std::tuple{RECORD_FIELD(MfStatus, has_credentials), RECORD_FIELD(MfStatus, connected),
                          RECORD_FIELD(MfStatus, last_sync_at),    RECORD_FIELD(MfStatus, last_sync_error),
                          RECORD_FIELD(MfStatus, redirect_uri),    RECORD_FIELD(MfStatus, key_unreadable)};
    }
};

// The token endpoint's reply (authorisation-code exchange and refresh).
struct TokenResponse {
    std::string access_token;
    std::optional<std::string> refresh_token;  // none: keep the stored one
    std::string token_type;
    std::int64_t expires_in = 0;  // seconds
    std::optional<std::string> scope;
    friend bool operator==(const TokenResponse&, const TokenResponse&) = default;
};

}  // namespace money
