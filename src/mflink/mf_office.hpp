// Master data of the user's office at the accounting service, read live for
// the page and never stored: the office record and the chart of accounts.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "mflink/link_keys.hpp"

namespace money {

// The office reply as OfficeInfo; none when it does not read as JSON, has
// no `name`, or has accounting periods whose first or last entry lacks a
// `start_date` text.
std::optional<OfficeInfo> parse_office_info(std::string_view body);

// The accounts array of the reply: its `data` when it has one, else its
// `accounts`, else the reply itself; the Other kind "accounts: array not
// found" when that is no array.
MfResult<const base::JsonArray*> accounts_array(const base::Json& reply);

// The accounts with a non-empty name, each with its named sub-accounts, in
// the reply's order.
std::vector<MfAccount> accounts_from(const base::JsonArray& entries);

// Commands (asynchronous).
std::expected<OfficeInfo, std::string> mf_office_info();
std::expected<std::vector<MfAccount>, std::string> mf_accounts();

}  // namespace money
