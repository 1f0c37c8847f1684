// What the charge import takes from Stripe's charge objects, read leniently
// (nothing in a charge fails the read), the exchange rate measured on the
// fetched charges, and the yen value of an amount in minor units.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/json.hpp"

namespace sales {

struct StripeCharge {
    std::string id;
    std::string date;  // "%Y-%m-%d" of "created" on the local calendar
    std::string currency;
    std::string status;
    std::string raw;  // the whole charge as compact JSON
    std::optional<std::string> email;
    std::optional<std::string> customer_id;
    std::optional<std::string> description;
    std::int64_t amount = 0;
    std::int64_t amount_refunded = 0;
    std::int64_t net = 0;
};

StripeCharge read_stripe_charge(const base::Json& charge);
// The charges of "data" and whether "has_more" is true.
std::pair<std::vector<StripeCharge>, bool> read_stripe_charge_page(const base::Json& reply);

// Stripe's currencies whose amounts are whole units, not hundredths.
bool is_zero_decimal_currency(std::string_view currency);
// What one unit of the currency counts in its minor units: 1 or 100.
double minor_units_per_unit(std::string_view currency);

// Yen per unit of the account's settlement currency, and that currency.
struct FxRate {
    double yen_per_unit = 0;
    std::string currency;
};

// Measured on the yen charges settled in another currency: their yen over
// what reached the account. None for an account that settles in yen.
std::optional<FxRate> batch_fx_rate(const std::vector<StripeCharge>& charges);

// amount / minor units × rate, halves away from zero, saturating; 0 for a
// value that is not a number.
std::int64_t yen_from_minor(std::int64_t amount, std::string_view currency, double rate);

}  // namespace sales
