// The Stripe key in the credential store (saved trimmed after a check of
// its prefix, removed, shown masked), the card's status and the key check.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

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

struct StripeSaveKeyArgs {
    std::string secret_key;
    DESCRIBE_ARGS(StripeSaveKeyArgs, secret_key);
};

std::expected<void, std::string> stripe_save_key(StripeSaveKeyArgs args);
std::expected<void, std::string> stripe_delete_key();
// Head (through the first "_", else three characters), eight bullets, the
// last four characters; four bullets under 12 characters.
std::optional<std::string> stripe_key_status();
// {has_key, masked_key, rows_in_db, sum_in_db}; never fails.
base::Json stripe_status(const store::AppState& state);

StripeAccount read_stripe_account(const base::Json& reply);
std::expected<StripeAccount, std::string> stripe_verify();

}  // namespace sales
