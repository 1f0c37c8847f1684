// The Stripe charge import: every charge created in the period, page after
// page, then one transaction that inserts each new succeeded charge as a
// payment (source "stripe") with its yen figures, refreshes the yen figures
// of the ones already stored, and links buyers to customers by e-mail.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "base/json.hpp"
#include "base/record_fields.hpp"
#include "sales/stripe_charges.hpp"
#include "store/app_state.hpp"
#include "store/db.hpp"

namespace sales {

inline constexpr std::int64_t kStripeChargePageCap = 500;

struct StripeImportSummary {
    std::string source = "stripe";
    std::string period_from;
    std::string period_to;
    std::int64_t found = 0;
    std::int64_t inserted = 0;
    std::int64_t skipped_existing = 0;
    std::int64_t skipped_error = 0;
    std::int64_t refunds_netted = 0;
    std::vector<std::pair<std::string, std::int64_t>> currencies;
    std::vector<base::Json> sample;  // {amount, currency, date, email, txn_id}
    std::vector<std::string> errors;
    // The fetch ended the sample (sample/own_data.hpp).
    bool demo_data_removed = false;

    DESCRIBE_RECORD(StripeImportSummary, source, period_from, period_to, found, inserted, skipped_existing,
                    skipped_error, refunds_netted, currencies, sample, errors, demo_data_removed);
};

std::expected<StripeImportSummary, std::string> run_stripe_import(const store::AppState& state,
                                                                  std::string_view from_ymd, std::string_view to_ymd);

// Writes the charges in one transaction; a failed row is counted, not fatal.
std::expected<void, std::string> upsert_stripe_payment(const store::Db& db, const std::vector<StripeCharge>& charges,
                                                       StripeImportSummary& summary,
                                                       const std::optional<FxRate>& rate);

// Gives a Stripe customer id to the one customer with the charge's e-mail
// that has no outside id yet; failures are ignored.
void link_stripe_customer(const store::Db& db, const std::vector<StripeCharge>& charges);

struct StripeFetchArgs {
    std::string from_ymd;
    std::string to_ymd;
    DESCRIBE_ARGS(StripeFetchArgs, from_ymd, to_ymd);
};

std::expected<StripeImportSummary, std::string> stripe_fetch(const store::AppState& state, StripeFetchArgs args);

}  // namespace sales
