// The Stripe key in the credential store (saved trimmed after a check of
// its prefix, removed, shown masked), the card's status and the key check.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "base/json.hpp"
#include "base/record_fields.hpp"
#include "store/app_state.hpp"

namespace sales {

struct StripeAccount {
    std::string id;
    std::optional<std::string> display_name;
    std::optional<std::string> email;
    std::optional<std::string> country;
    std::optional<std::string> default_currency;
    bool livemode = false;
    DESCRIBE_RECORD(StripeAccount, id, display_name, email, country, default_currency, livemode);
};

// The stored charges that the yen total leaves out, having no yen amount:
// how many, and per currency (in the order first stored) the sum of their
// amounts in that currency's minor units.
struct StripeNotInYen {
    std::int64_t count = 0;
    std::vector<std::pair<std::string, std::int64_t>> amounts;
    DESCRIBE_RECORD(StripeNotInYen, count, amounts);
};
inline base::Json to_json(const StripeNotInYen& left) { return base::fields_to_json(left); }

struct StripeStatus {
    bool has_key = false;
    std::optional<std::string> key_error;  // a stored key that does not read
    std::optional<std::string> masked_key;
    std::int64_t rows_in_db = 0;
    std::int64_t sum_in_db = 0;  // yen
    StripeNotInYen not_in_yen;
    DESCRIBE_RECORD(StripeStatus, has_key, key_error, masked_key, rows_in_db, sum_in_db, not_in_yen);
};

struct StripeSaveKeyArgs {
    std::string secret_key;
    DESCRIBE_ARGS(StripeSaveKeyArgs, secret_key);
};

std::expected<void, std::string> stripe_save_key(StripeSaveKeyArgs args);
std::expected<void, std::string> stripe_delete_key();
// Head (through the first "_", else three characters), eight bullets, the
// last four characters; four bullets under 12 characters.
std::optional<std::string> stripe_key_status();
// Never fails: a database that cannot be read shows as no rows.
StripeStatus stripe_status(const store::AppState& state);
// The status's reads, each served by an index alone: the card payments'
// count and yen sum; those still without a yen amount, by currency in the
// order they came.
inline constexpr std::string_view kStripeTotals =
    "SELECT COUNT(*), COALESCE(SUM(amount_jpy),0) FROM import_payment WHERE source='stripe'";
inline constexpr std::string_view kStripeNotInYen =
    "SELECT COALESCE(currency,''), COUNT(*), COALESCE(SUM(amount),0) FROM import_payment "
    "WHERE source='stripe' AND amount_jpy IS NULL GROUP BY 1 ORDER BY MIN(id)";

StripeAccount read_stripe_account(const base::Json& reply);
std::expected<StripeAccount, std::string> stripe_verify();

}  // namespace sales
