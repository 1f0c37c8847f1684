// Lists made of the accounting reports' rows: trial-balance rows, the month
// columns, the months with sales. None of them fails; each keeps the order
// of its input.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "base/json.hpp"

namespace money {

// The closing balance of a report row: element 3 of `values` as an integer.
std::optional<std::int64_t> json_values_array(const base::Json& row);

std::vector<std::string> collect_trial_balance_accounts(const std::vector<base::Json>& rows);
std::vector<std::pair<std::string, std::int64_t>> collect_trial_balance_rows(const std::vector<base::Json>& rows);
std::vector<std::tuple<std::string, std::int64_t, double>> collect_trial_balance_pct_rows(
    const std::vector<base::Json>& rows);

// Positions of the names made only of ASCII digits.
std::vector<std::size_t> collect_month_columns(const std::vector<std::string>& names);
// Positions below both lengths whose sales figure is not 0.
std::vector<std::size_t> collect_sales_months(const std::vector<std::string>& months,
                                              const std::vector<std::int64_t>& sales);

}  // namespace money
