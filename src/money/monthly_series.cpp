/*
 * Joins the stored yearly transition reports into one run of parallel vectors with one slot per
 * month. For each report the month columns are worked out first, and that same column list then
 * drives every figure, so index i means the same month in the labels and in all six figures. A
 * report whose months cannot be labelled is skipped whole. After the last report, trailing months
 * without figures are trimmed, and the source label is built from what is left.
 */
#include "money/monthly_series.hpp"

#include <array>

#include "money/report_rows.hpp"
#include "money/stored_reports.hpp"
#include "money/whole_numbers.hpp"
#include "store/db.hpp"

namespace money {

namespace {

constexpr std::array<std::string_view, 1> kSales = {"売上高合計"};
constexpr std::array<std::string_view, 1> kGross = {"売上総利益"};
constexpr std::array<std::string_view, 1> kCostOfSales = {"売上原価"};
constexpr std::array<std::string_view, 1> kOfficerPay = {kOfficerPayName};

void append(std::vector<std::int64_t>& to, const std::vector<std::int64_t>& values) {
    to.insert(to.end(), values.begin(), values.end());
}

// Booked officer pay is not part of the test, so a month where it alone is not 0 still counts as
// empty.
bool all_zero_at(const MonthlySeries& s, std::size_t i) {
    return s.sales[i] == 0 && s.gross[i] == 0 && s.expense[i] == 0 && s.pretax[i] == 0 && s.cost_of_sales[i] == 0;
}

// Label and figures shrink together. A new per-month figure has to join this list, or it would end
// up longer than `months` after a trim.
void drop_last_month(MonthlySeries& s) {
    s.months.pop_back();
    for (auto* figure : {&s.sales, &s.gross, &s.expense, &s.pretax, &s.cost_of_sales, &s.booked_officer_pay})
        figure->pop_back();
}

// The 役員報酬 the expense figure of each month holds: that account among
// the expense row's own rows, zeros without one.
std::vector<std::int64_t> officer_pay_values(const base::Json& report, const std::vector<std::size_t>& columns) {
    const auto* rows = array_member(report, "rows");
    const auto* expense_row = rows ? find_first_named_row(*rows, kExpenseRowNames) : nullptr;
    // A full-length row of zeros, not an empty vector, keeps this figure in step with the month
    // labels.
    if (!expense_row) return std::vector<std::int64_t>(columns.size(), 0);
    return report_row_values(*expense_row, kOfficerPay, columns);
}

}  // namespace

std::vector<std::int64_t> report_row_values(const base::Json& report, std::span<const std::string_view> names,
                                            const std::vector<std::size_t>& columns) {
    std::vector<std::int64_t> out(columns.size(), 0);
    const auto* rows = array_member(report, "rows");
    const auto* row = rows ? find_first_named_row(*rows, names) : nullptr;
    const auto* values = row ? array_member(*row, "values") : nullptr;
    if (!values) return out;
    // Columns are positions within `values`. With columns {2, 3} and three values ending in 500
    // the result is {500, 0}, because index 3 lies past the end and keeps its zero.
    for (std::size_t i = 0; i < columns.size(); ++i)
        if (columns[i] < values->size()) out[i] = whole_i64((*values)[columns[i]]).value_or(0);
    return out;
}

std::expected<MonthlySeries, store::Error> transition_monthly_series(const std::string& db_path) {
    MonthlySeries s;
    auto db = store::open_db(db_path);
    if (!db) return s;
    auto reports = transition_reports_by_year(*db);
    if (!reports) return std::unexpected(reports.error());
    if (reports->empty()) return s;
    // Set once a report is stored, even if each one is skipped below; `months` can therefore be
    // empty while this is true.
    s.has_data = true;
    for (const auto& [year, report] : *reports) {
        auto months = report_months(report);
        // Skipping before anything is appended keeps the vectors equal in length.
        if (!months) continue;
        const auto& columns = months->columns;
        s.months.insert(s.months.end(), months->labels.begin(), months->labels.end());
        append(s.sales, report_row_values(report, kSales, columns));
        append(s.gross, report_row_values(report, kGross, columns));
        append(s.expense, report_row_values(report, kExpenseRowNames, columns));
        append(s.pretax, report_row_values(report, kPretaxRowNames, columns));
        append(s.cost_of_sales, report_row_values(report, kCostOfSales, columns));
        append(s.booked_officer_pay, officer_pay_values(report, columns));
    }
    // Months the fiscal year has not reached yet come as zeros; the first stays.
    while (s.months.size() > 1 && all_zero_at(s, s.months.size() - 1)) drop_last_month(s);
    // front() and back() need at least one month; without one the label is left as it was.
    if (!s.months.empty())
        s.source_label = "MF 推移表 " + s.months.front() + " 〜 " + s.months.back() + "（" +
                         std::to_string(s.months.size()) + "ヶ月）";
    return s;
}

std::expected<MonthlySeries, std::string> mf_monthly_series(const store::AppState& state) {
    auto series = transition_monthly_series(state.db_path);
    if (!series) return std::unexpected(store::message(series.error()));
    return std::move(*series);
}

}  // namespace money
