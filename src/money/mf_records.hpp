// Records of the accounting link: the status answer and the token reply.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "base/json.hpp"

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
};

// The six keys in declaration order; absent texts as null.
base::Json to_json(const MfStatus& status);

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
