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
    friend bool operator==(const MonthlySeries&, const MonthlySeries&) = default;

    static constexpr std::string_view record_name = "MonthlySeries";
    static constexpr auto fields() {
        using S = MonthlySeries;
        return std::tuple{RECORD_FIELD(S, has_data), RECORD_FIELD(S, months),  RECORD_FIELD(S, sales),
                          RECORD_FIELD(S, gross),    RECORD_FIELD(S, expense), RECORD_FIELD(S, pretax),
                          RECORD_FIELD(S, cost_of_sales), RECORD_FIELD(S, source_label)};
    }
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
    friend bool operator==(const MoneyMetrics&, const MoneyMetrics&) = default;

    static constexpr std::string_view record_name = "MoneyMetrics";
    static constexpr auto fields() {
        using M = MoneyMetrics;
        return std::tuple{RECORD_FIELD(M, has_data),          RECORD_FIELD(M, headcount),
                          RECORD_FIELD(M, period_start),      RECORD_FIELD(M, period_end),
                          RECORD_FIELD(M, period_months),     RECORD_FIELD(M, source_label),
                          RECORD_FIELD(M, pl_row_names),      RECORD_FIELD(M, sales),
                          RECORD_FIELD(M, gross_profit),      RECORD_FIELD(M, expense),
                          RECORD_FIELD(M, pretax_income),     RECORD_FIELD(M, cost_of_sales),
                          RECORD_FIELD(M, gross_margin_pct),  RECORD_FIELD(M, expense_ratio_pct),
                          RECORD_FIELD(M, pretax_ratio_pct),  RECORD_FIELD(M, cash),
                          RECORD_FIELD(M, cash_account_name), RECORD_FIELD(M, cash_breakdown),
                          RECORD_FIELD(M, bs_snapshot),       RECORD_FIELD(M, expense_breakdown),
                          RECORD_FIELD(M, expense_breakdown_pct), RECORD_FIELD(M, atmark),
                          RECORD_FIELD(M, monthly_expense),   RECORD_FIELD(M, yoyudo_months)};
    }
};

// What one DIVUV rebuild wrote.
struct DivuvRebuildResult {
    std::int64_t divuv_rows_written = 0;
    std::int64_t incidents_written = 0;
    std::vector<std::int64_t> fiscal_years_seen;  // ascending, one entry per year
    std::uint64_t months_seen = 0;
    friend bool operator==(const DivuvRebuildResult&, const DivuvRebuildResult&) = default;

    static constexpr std::string_view record_name = "DivuvRebuildResult";
    static constexpr auto fields() {
        using R = DivuvRebuildResult;
        return std::tuple{RECORD_FIELD(R, divuv_rows_written), RECORD_FIELD(R, incidents_written),
                          RECORD_FIELD(R, fiscal_years_seen), RECORD_FIELD(R, months_seen)};
    }
};

}  // namespace money
