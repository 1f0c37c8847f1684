// The records the money figures answer with: the monthly series, the money
// snapshot of the current period and the outcome of a DIVUV rebuild.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "base/json.hpp"
#include "base/record_fields.hpp"

namespace money {

// Month by month, entry i of every list belonging to months[i].
struct MonthlySeries {
    bool has_data = false;
    std::vector<std::string> months;  // "YYYY-MM"
    std::vector<std::int64_t> sales;
    std::vector<std::int64_t> gross;
    std::vector<std::int64_t> expense;
    std::vector<std::int64_t> pretax;
    std::vector<std::int64_t> cost_of_sales;
    std::optional<std::string> source_label;
    // The part of `expense` booked as 役員報酬: the needed gross profit puts
    // the owner's own officer pay in its place.
    std::vector<std::int64_t> booked_officer_pay;
    friend bool operator==(const MonthlySeries&, const MonthlySeries&) = default;

    DESCRIBE_RECORD(MonthlySeries, has_data, months, sales, gross, expense, pretax, cost_of_sales, source_label,
                    booked_officer_pay);
};

// Answered as a generic object, so its keys come out in byte order.
inline base::Json to_json(const MonthlySeries& series) { return base::to_generic(base::fields_to_json(series)); }

using NamedAmount = std::pair<std::string, std::int64_t>;
using NamedAmountRatio = std::tuple<std::string, std::int64_t, double>;

// The money snapshot of the newest stored trial balances.
struct MoneyMetrics {
    bool has_data = false;
    double headcount = 1.0;
    std::optional<std::string> period_start;
    std::optional<std::string> period_end;
    std::optional<std::uint32_t> period_months;
    std::optional<std::string> source_label;
    std::vector<std::string> pl_row_names;
    std::optional<std::int64_t> sales;
    std::optional<std::int64_t> gross_profit;
    std::optional<std::int64_t> expense;
    std::optional<std::int64_t> pretax_income;
    std::optional<std::int64_t> cost_of_sales;
    std::optional<double> gross_margin_pct;
    std::optional<double> expense_ratio_pct;
    std::optional<double> pretax_ratio_pct;
    std::optional<std::int64_t> cash;
    std::optional<std::string> cash_account_name;
    std::vector<NamedAmount> cash_breakdown;
    std::vector<NamedAmount> bs_snapshot;
    std::vector<NamedAmount> expense_breakdown;
    std::vector<NamedAmountRatio> expense_breakdown_pct;
    std::optional<std::int64_t> atmark;           // ＠: gross profit per head
    std::optional<std::int64_t> monthly_expense;
    std::optional<double> yoyudo_months;          // 余裕度: months of expense the cash covers
    // The expense row's 役員報酬 ÷ `period_months`, as `monthly_expense`;
    // none when the expense row holds no such account.
    std::optional<std::int64_t> booked_officer_pay_monthly;
    friend bool operator==(const MoneyMetrics&, const MoneyMetrics&) = default;

    DESCRIBE_RECORD(MoneyMetrics, has_data, headcount, period_start, period_end, period_months, source_label,
                    pl_row_names, sales, gross_profit, expense, pretax_income, cost_of_sales, gross_margin_pct,
                    expense_ratio_pct, pretax_ratio_pct, cash, cash_account_name, cash_breakdown, bs_snapshot,
                    expense_breakdown, expense_breakdown_pct, atmark, monthly_expense, yoyudo_months,
                    booked_officer_pay_monthly);
};

// What one DIVUV rebuild wrote.
struct DivuvRebuildResult {
    std::int64_t divuv_rows_written = 0;
    std::int64_t incidents_written = 0;
    std::vector<std::int64_t> fiscal_years_seen;  // ascending, one entry per year
    std::uint64_t months_seen = 0;
    friend bool operator==(const DivuvRebuildResult&, const DivuvRebuildResult&) = default;

    DESCRIBE_RECORD(DivuvRebuildResult, divuv_rows_written, incidents_written, fiscal_years_seen, months_seen);
};

}  // namespace money
