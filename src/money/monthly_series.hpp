// Month by month sales, gross profit, expenses, pretax income and cost of
// sales from the stored transition reports (the newest of each fiscal year,
// years ascending, each report adding its own months).
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "money/figure_records.hpp"
#include "store/app_state.hpp"
#include "store/rows.hpp"

namespace money {

// One value per month column of the first of the names found in the
// report's rows tree: a whole number of the signed range, else 0.
std::vector<std::int64_t> report_row_values(const base::Json& report, std::span<const std::string_view> names,
                                            const std::vector<std::size_t>& columns);

// A database that cannot be opened gives the empty series; a failing read
// of the reports is the error.
std::expected<MonthlySeries, store::Error> transition_monthly_series(const std::string& db_path);

// Command; a failing read answers "DB エラー: " and the engine's text.
std::expected<MonthlySeries, std::string> mf_monthly_series(const store::AppState& state);

}  // namespace money
