// The money snapshot of the current fiscal period, read from the newest
// stored profit-and-loss and balance-sheet trial balances: sales, gross
// profit, expenses, pretax income, cash with its breakdown, a few balance-
// sheet items, ＠ (gross profit per head) and 余裕度 (months of expense the
// cash covers). Nothing is stored; every call reads afresh.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "money/figure_records.hpp"
#include "store/app_state.hpp"
#include "store/error.hpp"

namespace money {

// The figures of the two reports (either may be missing or not JSON, and
// then gives nothing); headcount 1, so ＠ equals the gross profit.
MoneyMetrics parse_trial_balance(const std::optional<std::string>& pl_raw, const std::optional<std::string>& bs_raw);

// The snapshot with the head count of the first-run setup.
std::expected<MoneyMetrics, store::Error> compute_money_metrics(const std::string& db_path);

// Command.
std::expected<MoneyMetrics, std::string> metrics_money(const store::AppState& state);

}  // namespace money
