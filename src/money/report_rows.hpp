// Readers of the accounting service's reports as they are stored: the rows
// tree of a trial balance or a transition report, its column headings, its
// fiscal year and the month labels of its month columns. None of them fails:
// what does not fit reads as nothing, 0 or the empty text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "money/figure_records.hpp"

namespace money {

// The names the expense and pretax figures go by, the first found winning.
inline constexpr std::array<std::string_view, 4> kExpenseRowNames = {"経費合計", "販売費及び一般管理費", "販管費合計",
                                                                     "販売費及び一般管理費合計"};
inline constexpr std::array<std::string_view, 4> kPretaxRowNames = {"控除前所得金額", "税引前当期純利益",
                                                                    "税引前当期純利益金額", "経常利益"};

// The account the books hold the officer pay under, where the expense
// figure holds it.
inline constexpr std::string_view kOfficerPayName = "役員報酬";

// The member when it is an array / a text; nullptr otherwise.
const base::JsonArray* array_member(const base::Json& object, std::string_view key);
const std::string* text_member(const base::Json& object, std::string_view key);

// A trial-balance row's amount: its fourth `values` entry, an integer as it
// is, any other number cut toward zero and clamped to the signed range.
std::optional<std::int64_t> report_row_amount(const base::Json& row);

// Its ratio as the report gives it: the fifth `values` entry when a number.
std::optional<double> report_row_ratio(const base::Json& row);

// (name, amount) of a row whose `name` is a text and whose amount is there
// and not 0; nothing otherwise.
std::optional<NamedAmount> breakdown_pair_from_row(const base::Json& row);
// The same, with the fifth `values` entry as the ratio (0.0 without one).
std::optional<NamedAmountRatio> breakdown_triple_from_row(const base::Json& row);

// One text per heading, a heading that is no text giving the empty text.
std::vector<std::string> collect_column_texts(const base::JsonArray& columns);
// The indexes of the report's month columns (headings made only of ASCII
// digits); none without a `columns` array.
std::vector<std::size_t> report_month_columns(const base::Json& report);

// The report's `fiscal_year` when it is an integer of the signed range, else 0.
std::int64_t report_fiscal_year(const base::Json& report);

// n labels "YYYY-MM" from the date's year (its first four bytes) and month
// (bytes 5 and 6, 1 when they do not read), one month apart; none when the
// year does not read or is 0.
std::vector<std::string> month_labels_from(std::string_view date, std::size_t n);

// A transition report's month columns with one label each, the first from
// its `start_date`; none without month columns or when the start year does
// not read.
struct ReportMonths {
    std::vector<std::size_t> columns;
    std::vector<std::string> labels;
};
std::optional<ReportMonths> report_months(const base::Json& report);

// Depth first, a row before its children: the first row named `name`.
const base::Json* find_report_row(const base::JsonArray& rows, std::string_view name);
// The first of the names that is found anywhere in the tree decides.
const base::Json* find_first_named_row(const base::JsonArray& rows, std::span<const std::string_view> names);

}  // namespace money
