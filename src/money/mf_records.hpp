// Records of the accounting link: the status answer, the office record, the
// chart of accounts and the token reply.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <string_view>
#include <tuple>
#include <vector>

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

// The answer of mf_office_info: the office as the accounting service keeps it.
struct OfficeInfo {
    std::string name;
    std::string code;
    std::string katachi;           // "kojin" (individual) or "hojin" (corporation)
    std::uint32_t start_month = 1;  // first month of the fiscal year
    std::string since;             // start_date of the oldest accounting period
    friend bool operator==(const OfficeInfo&, const OfficeInfo&) = default;

    static constexpr std::string_view record_name = "OfficeInfo";
    static constexpr auto fields() {
        return std::tuple{RECORD_FIELD(OfficeInfo, name), RECORD_FIELD(OfficeInfo, code),
                          RECORD_FIELD(OfficeInfo, katachi), RECORD_FIELD(OfficeInfo, start_month),
                          RECORD_FIELD(OfficeInfo, since)};
    }
};

// One sub-account of an account in the chart of accounts.
struct MfSubAccount {
    std::optional<std::string> id;
    std::string name;  // never empty
    friend bool operator==(const MfSubAccount&, const MfSubAccount&) = default;

    static constexpr std::string_view record_name = "MfSubAccount";
    static constexpr auto fields() { return std::tuple{RECORD_FIELD(MfSubAccount, id), RECORD_FIELD(MfSubAccount, name)}; }
};

// One account of the chart of accounts, in the service's order.
struct MfAccount {
    std::optional<std::string> id;
    std::string name;  // never empty
    std::optional<std::string> category;
    std::vector<MfSubAccount> sub_accounts;
    friend bool operator==(const MfAccount&, const MfAccount&) = default;

    static constexpr std::string_view record_name = "MfAccount";
    static constexpr auto fields() {
        return std::tuple{RECORD_FIELD(MfAccount, id), RECORD_FIELD(MfAccount, name), RECORD_FIELD(MfAccount, category),
                          RECORD_FIELD(MfAccount, sub_accounts)};
    }
};

// Found by argument-dependent lookup from the writers of lists.
inline base::Json to_json(const MfSubAccount& sub) { return base::fields_to_json(sub); }
inline base::Json to_json(const MfAccount& account) { return base::fields_to_json(account); }

// The token endpoint's reply (authorisation-code exchange and refresh).
struct TokenResponse {
    std::string access_token;
    std::optional<std::string> refresh_token;  // none: keep the stored one
    std::string token_type;
    std::int64_t expires_in = 0;  // seconds
    std::optional<std::string> scope;
    friend bool operator==(const TokenResponse&, const TokenResponse&) = default;

    static constexpr std::string_view record_name = "TokenResponse";
    static constexpr auto fields() {
        return std::tuple{RECORD_FIELD(TokenResponse, access_token), RECORD_FIELD(TokenResponse, refresh_token),
                          RECORD_FIELD(TokenResponse, token_type), RECORD_FIELD(TokenResponse, expires_in),
                          RECORD_FIELD(TokenResponse, scope)};
    }
};

}  // namespace money
