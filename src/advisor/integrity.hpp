// What the database holds, counted by machine: customers and how many carry
// each descriptive field, payments and how many are tied to a customer,
// purchase rows and their dates, products. Counts and sums only, never a
// ratio. The page's band and the advisor's block run the same queries.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "advisor/context_text.hpp"
#include "advisor/payment_tally.hpp"
#include "advisor/purchase_tally.hpp"
#include "base/record_fields.hpp"
#include "store/app_state.hpp"
#include "store/db.hpp"

namespace advisor {

struct IntegritySnapshot {
    std::int64_t n_customer = 0;
    std::int64_t n_email = 0;
    std::int64_t n_layer = 0;
    std::int64_t n_type = 0;
    std::int64_t n_dmi = 0;
    std::int64_t n_strength = 0;
    std::int64_t n_inflow = 0;
    std::int64_t n_pay = 0;
    std::int64_t sum_pay = 0;
    std::int64_t n_pay_matched = 0;
    std::int64_t sum_pay_matched = 0;
    std::int64_t n_pay_unmatched = 0;
    std::int64_t sum_pay_unmatched = 0;
    std::optional<std::string> latest_pay;
    std::int64_t n_customer_month = 0;
    std::int64_t sum_customer_month = 0;
    std::optional<std::string> min_customer_month;
    std::optional<std::string> max_customer_month;
    std::int64_t n_product = 0;
    std::optional<std::int64_t> gap_days_pay_vs_month;
    friend bool operator==(const IntegritySnapshot&, const IntegritySnapshot&) = default;

    DESCRIBE_RECORD(IntegritySnapshot, n_customer, n_email, n_layer, n_type, n_dmi, n_strength, n_inflow, n_pay,
                    sum_pay, n_pay_matched, sum_pay_matched, n_pay_unmatched, sum_pay_unmatched, latest_pay,
                    n_customer_month, sum_customer_month, min_customer_month, max_customer_month, n_product,
                    gap_days_pay_vs_month);
};

// Never fails: a failing query gives 0 or none for its part.
IntegritySnapshot build_integrity_snapshot(const store::Db& db);
// latest_pay − max_customer_month in days, when both are exact "YYYY-MM-DD".
std::optional<std::int64_t> gap_days(const std::optional<std::string>& latest_pay,
                                     const std::optional<std::string>& max_customer_month);

Block integrity_context_block(const store::Db& db);
// With the message's tallies (none: the block reads that part itself).
Block integrity_context_block(const store::Db& db, const std::optional<PaymentTally>& payments,
                              const std::optional<PurchaseTally>& purchases);

// Command.
std::expected<IntegritySnapshot, std::string> sanbo_seigousei_snapshot(const store::AppState& state);

}  // namespace advisor
