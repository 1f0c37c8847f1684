// The DIVUV series the screens draw: month by month sales, variable costs,
// gross profit, the other three cost kinds and what remains, read from
// `divuv`. Before it reads, divuv_series rebuilds DIVUV when reports and a
// classification exist but DIVUV is missing or older than the newest report.
#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/json.hpp"
#include "money/figure_records.hpp"
#include "store/app_state.hpp"
#include "store/error.hpp"

namespace money {

// The 'moneyforward' months of DIVUV, ascending, with their figures (the
// expense holds the accounts not sorted yet beside the three kinds); the
// empty series when the database or its month list cannot be read, an error
// only when the sums cannot be asked for.
std::expected<MonthlySeries, store::Error> divuv_monthly_buckets(const std::string& db_path);

// Amounts by (month, bumon); std::string compares by unsigned bytes, month
// first, then bumon.
using MonthBumonAmounts = std::map<std::pair<std::string, std::string>, std::int64_t>;

// The stored amount of the pair, or 0 when the pair is absent.
std::int64_t pair_amount_or_zero(const MonthBumonAmounts& amounts, std::string_view month, std::string_view bumon);

// For each of sales, human, fixed, future, variable and unmapped: the sum
// of each month of the list (0 for a month without such rows).
using BumonTotals = std::map<std::string, std::vector<std::int64_t>, std::less<>>;
std::expected<BumonTotals, store::Error> divuv_bucket_totals(const std::string& db_path,
                                                             const std::vector<std::string>& months);

// Command: the series as a generic object, with the arrays human, fixed,
// future, variable and unmapped beside the series' own keys, and
// unmapped_accounts: how many accounts are not sorted into a kind yet.
std::expected<base::Json, std::string> divuv_series(const store::AppState& state);
// The looks of the rebuild check for stored reports, a classification and
// DIVUV rows; each stops at the first row.
inline constexpr std::string_view kAnyReport =
    "SELECT EXISTS (SELECT 1 FROM import_accounting WHERE source='moneyforward')";
inline constexpr std::string_view kAnyMapping = "SELECT EXISTS (SELECT 1 FROM expense_mapping)";
inline constexpr std::string_view kAnyDivuv = "SELECT EXISTS (SELECT 1 FROM divuv WHERE source='moneyforward')";

}  // namespace money
