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

    DESCRIBE_RECORD(MfStatus, has_credentials, connected, last_sync_at, last_sync_error, redirect_uri, key_unreadable);
};

// The answer of mf_office_info: the office as the accounting service keeps it.
struct OfficeInfo {
    std::string name;
    std::string code;
    std::string katachi;           // "kojin" (individual) or "hojin" (corporation)
    std::uint32_t start_month = 1;  // first month of the fiscal year
    std::string since;             // start_date of the oldest accounting period
    friend bool operator==(const OfficeInfo&, const OfficeInfo&) = default;

    DESCRIBE_RECORD(OfficeInfo, name, code, katachi, start_month, since);
};

// One sub-account of an account in the chart of accounts.
struct MfSubAccount {
    std::optional<std::string> id;
    std::string name;  // never empty
    friend bool operator==(const MfSubAccount&, const MfSubAccount&) = default;

    DESCRIBE_RECORD(MfSubAccount, id, name);
};

// One account of the chart of accounts, in the service's order.
struct MfAccount {
    std::optional<std::string> id;
    std::string name;  // never empty
    std::optional<std::string> category;
    std::vector<MfSubAccount> sub_accounts;
    friend bool operator==(const MfAccount&, const MfAccount&) = default;

    DESCRIBE_RECORD(MfAccount, id, name, category, sub_accounts);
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

    DESCRIBE_RECORD(TokenResponse, access_token, refresh_token, token_type, expires_in, scope);
};

}  // namespace money
