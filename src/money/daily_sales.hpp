// How much came in on which day of a month, and from which sales source,
// from the payments the sales imports stored in `import_payment`, in yen.
// Retired import paths (a source containing "deprecated") never count, and a
// UTAGE row that repeats a Stripe row (same day, amount and customer) is
// counted once, as the Stripe row.
#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "base/json.hpp"
#include "base/record_fields.hpp"
#include "store/app_state.hpp"
#include "store/db.hpp"

namespace money {

// One {amount, date} object per day, in date order.
base::JsonArray uriage_day_entries(std::map<std::string, std::int64_t>&& day_sums);

// The sales label of a source: UTAGE, Stripe, CSV, or the source itself.
std::string sales_source_label(std::string_view source);

// The month's figures ({as_of, by_source, days, fx_rate, last_import_at,
// month, pending_fx_amount, pending_fx_count, total}); the database's message
// when the per-day sums cannot be read.
// The per-day, per-source sums it reads (one parameter: the month's dates
// as a LIKE pattern).
std::string_view day_source_sums_sql();

std::expected<base::Json, std::string> daily_sales_rows(const store::Db& db, const std::string& month,
                                                        const std::string& today);

struct UriageDailyArgs {
    std::optional<std::string> month;  // "YYYY-MM", used as sent; absent: this month
    DESCRIBE_ARGS(UriageDailyArgs, month);
};

std::expected<base::Json, std::string> uriage_daily(const store::AppState& state, UriageDailyArgs args);

}  // namespace money
