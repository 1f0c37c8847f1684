// The UTAGE key in the credential store (saved trimmed after a check of its
// form, removed, shown masked), the key check against the service, and the
// connection card's status.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "base/json.hpp"
#include "base/record_fields.hpp"
#include "sales/utage_client.hpp"
#include "sales/utage_records.hpp"
#include "store/app_state.hpp"

namespace sales {

struct UtageSaveKeyArgs {
    std::string api_key;
    DESCRIBE_ARGS(UtageSaveKeyArgs, api_key);
};

// Trimmed; 32 to 256 bytes (tested first), then only A-Z a-z 0-9 _ -.
std::expected<void, std::string> utage_save_key(UtageSaveKeyArgs args);
std::expected<void, std::string> utage_delete_key();
// Eight bullets and the last four characters; four bullets for a key under
// 8 bytes; none without a readable key.
std::optional<std::string> utage_key_status();

// Four light requests with the stored key; the first error text ends it.
std::expected<UtageCounts, std::string> utage_verify_with(const UtageTiming& timing);
std::expected<UtageCounts, std::string> utage_verify();

// {customer_rows_in_db, customer_uniq_in_db, has_key, masked_key,
// payment_rows_in_db, payment_sum_in_db}; never fails.
base::Json utage_status(const store::AppState& state);
// The status's counts, each pair in one pass that the indexes serve alone:
// the sales payments' count and yen sum; the UTAGE customers and their
// distinct non-blank addresses (COUNT DISTINCT leaves the blank ones, NULL
// here, out).
inline constexpr std::string_view kUtagePaymentTotals =
    "SELECT COUNT(*), COALESCE(SUM(amount_jpy),0) FROM import_payment WHERE source='utage_kessai'";
inline constexpr std::string_view kUtageCustomerCounts =
    "SELECT COUNT(*), COUNT(DISTINCT CASE WHEN email IS NOT NULL AND TRIM(email)<>'' THEN LOWER(TRIM(email)) END) "
    "FROM customer WHERE source='utage'";

}  // namespace sales
