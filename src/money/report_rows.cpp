/*
 * Reads members, rows and month headings out of a parsed report, returning either pointers into
 * the caller's JSON or freshly built values. Row searches go down the nested `rows` arrays. For
 * the months, the digit-only headings fix the columns, and the start date is then counted forward
 * to give each column a label. The pointers are valid only as long as the report they were taken
 * from is alive and unchanged.
 */
#include "money/report_rows.hpp"

#include <fmt/format.h>

#include "money/report_lists.hpp"
#include "money/whole_numbers.hpp"

namespace money {

namespace {

// A byte that begins a character (or ends the text) is a boundary.
bool is_boundary(std::string_view text, std::size_t at) {
    // UTF-8 continuation bytes have the form 10xxxxxx, so a byte that gives 0x80 under the mask
    // 0xC0 lies inside a character.
    return at >= text.size() || (static_cast<unsigned char>(text[at]) & 0xC0) != 0x80;
}

// An optional sign and at least one ASCII digit, nothing else.
std::optional<std::int64_t> signed_decimal(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    // Tested after the sign is removed, so that a lone "+" or "-" is refused as well as the empty
    // text.
    if (text.empty()) return std::nullopt;
    std::int64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');  // at most four digits: no overflow
    }
    return negative ? -value : value;
}

std::int64_t label_year(std::string_view date) {
    // The boundary test refuses a cut through a multi-byte character. A result of 0 stands for an
    // unreadable year, which month_labels_from takes as no date.
    if (date.size() < 4 || !is_boundary(date, 4)) return 0;
    return signed_decimal(date.substr(0, 4)).value_or(0);
}

std::int64_t label_month(std::string_view date) {
    // For "2025-04-01" the bytes 5 and 6 are "04", giving 4. The separator in byte 4 is not looked
    // at, so "2025/04/01" reads the same, and a bare "2025" is too short and gives 1.
    if (date.size() < 7 || !is_boundary(date, 5) || !is_boundary(date, 7)) return 1;
    return signed_decimal(date.substr(5, 2)).value_or(1);
}

}  // namespace

const base::JsonArray* array_member(const base::Json& object, std::string_view key) {
    const auto* v = object.find(key);
    return v ? v->if_array() : nullptr;
}

const std::string* text_member(const base::Json& object, std::string_view key) {
    const auto* v = object.find(key);
    return v ? v->if_string() : nullptr;
}

std::optional<std::int64_t> report_row_amount(const base::Json& row) { return json_values_array(row); }

std::optional<double> report_row_ratio(const base::Json& row) {
    const auto* values = array_member(row, "values");
    if (!values || values->size() < 5) return std::nullopt;
    const auto& fifth = (*values)[4];
    if (fifth.is_double()) return std::get<double>(fifth.value);
    if (fifth.is_i64()) return static_cast<double>(std::get<std::int64_t>(fifth.value));
    if (fifth.is_u64()) return static_cast<double>(std::get<std::uint64_t>(fifth.value));
    return std::nullopt;
}

std::optional<NamedAmount> breakdown_pair_from_row(const base::Json& row) {
    const auto* name = text_member(row, "name");
    if (!name) return std::nullopt;
    auto amount = report_row_amount(row);
    if (!amount || *amount == 0) return std::nullopt;
    return NamedAmount{*name, *amount};
}

std::optional<NamedAmountRatio> breakdown_triple_from_row(const base::Json& row) {
    auto pair = breakdown_pair_from_row(row);
    if (!pair) return std::nullopt;
    // The ratio is optional: a row that passed the name and amount tests is kept with 0.0 when it
    // has none.
    return NamedAmountRatio{std::move(pair->first), pair->second, report_row_ratio(row).value_or(0.0)};
}

std::vector<std::string> collect_column_texts(const base::JsonArray& columns) {
    std::vector<std::string> out;
    out.reserve(columns.size());
    // A heading that is no text still takes a slot, because the positions found in this list are
    // later used as positions in a row's `values`. The empty text is never taken for a month.
    for (const auto& c : columns) out.push_back(c.is_string() ? c.as_string() : std::string());
    return out;
}

std::vector<std::size_t> report_month_columns(const base::Json& report) {
    const auto* columns = array_member(report, "columns");
    if (!columns) return {};
    return collect_month_columns(collect_column_texts(*columns));
}

std::int64_t report_fiscal_year(const base::Json& report) {
    const auto* year = report.find("fiscal_year");
    return year ? whole_i64(*year).value_or(0) : 0;
}

std::vector<std::string> month_labels_from(std::string_view date, std::size_t n) {
    std::int64_t year = label_year(date);
    if (year == 0) return {};
    std::int64_t month = label_month(date);
    std::vector<std::string> out;
    out.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        out.push_back(fmt::format("{:04}-{:02}", year, month));
        // The month wraps after its label is written: "2025-11-01" with n = 3 gives 2025-11,
        // 2025-12 and 2026-01.
        if (++month > 12) {
            month = 1;
            ++year;
        }
    }
    return out;
}

std::optional<ReportMonths> report_months(const base::Json& report) {
    ReportMonths out{report_month_columns(report), {}};
    if (out.columns.empty()) return std::nullopt;
    const auto* start = text_member(report, "start_date");
    // A missing start date is passed on as the empty text, which yields no labels and so fails the
    // size test below.
    out.labels = month_labels_from(start ? std::string_view(*start) : std::string_view(), out.columns.size());
    // Callers pair columns and labels by index, so a result with unequal lengths is never handed
    // out.
    if (out.labels.size() != out.columns.size()) return std::nullopt;
    return out;
}

const base::Json* find_report_row(const base::JsonArray& rows, std::string_view name) {
    for (const auto& row : rows) {
        if (const auto* n = text_member(row, "name"); n && *n == name) return &row;
        // The children are searched before the next sibling, so a match deep under an early row
        // wins over a later row on the top level.
        if (const auto* children = array_member(row, "rows"))
            if (const auto* found = find_report_row(*children, name)) return found;
    }
    return nullptr;
}

const base::Json* find_first_named_row(const base::JsonArray& rows, std::span<const std::string_view> names) {
    // Each name is searched through the whole tree before the next is tried. A nested 経費合計
    // therefore wins over a 販管費合計 on the top level, as it comes earlier in kExpenseRowNames.
    for (auto name : names)
        if (const auto* row = find_report_row(rows, name)) return row;
    return nullptr;
}

}  // namespace money
