// Reading the cells of CSV records: the header check, cells by column name,
// the four cell parsers with their messages, and the source label.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <functional>
#include <unordered_map>
#include <vector>

#include "sales/csv_tokenize.hpp"

namespace sales {

// Looks names up without making a string of each.
struct CsvNameHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view name) const { return std::hash<std::string_view>{}(name); }
};
// Trimmed header name to column index; a name given twice keeps the later column.
using CsvHeader = std::unordered_map<std::string, std::size_t, CsvNameHash, std::equal_to<>>;

// The header map, or "ヘッダに必須列がありません：…" naming the missing required
// names in the order given and the header cells as the file holds them.
std::expected<CsvHeader, std::string> require_csv_headers(const CsvRecord& header,
                                                          const std::vector<std::string_view>& required);
// The required names that are not present, in the order given.
std::vector<std::string> collect_missing_csv_headers(const std::vector<std::string>& required,
                                                     const std::set<std::string, std::less<>>& present);

// The trimmed cell of a column; empty when the header lacks the column or
// the record is shorter.
std::string_view csv_cell(const CsvRecord& record, const CsvHeader& header, std::string_view name);

// A name cell as the name checks read it: the C0 controls other than TAB
// and DEL taken out, and a U+FEFF that starts the record (a byte-order mark
// of a file joined to another), then trimmed. A name of controls only is
// then empty, and a marked name is the same as the unmarked one.
std::string csv_name_cell(const CsvRecord& record, const CsvHeader& header, std::string_view name);

// A cell as a message quotes it: at most kQuotedCellChars characters and
// "…", so that a huge cell is never repeated whole.
inline constexpr std::size_t kQuotedCellChars = 50;
std::string quoted_cell(std::string_view cell);

// "YYYY-MM-DD" from a calendar date written Y-M-D or Y/M/D.
std::expected<std::string, std::string> parse_csv_date(std::string_view cell);
// "YYYY-MM" from a month (Y-M, Y/M) or a whole date.
std::expected<std::string, std::string> parse_csv_month_or_date(std::string_view cell);
// A finite decimal number; blanks and thousands commas are ignored.
std::expected<double, std::string> parse_csv_number(std::string_view cell);
// Whole yen; blanks, thousands commas, yen signs and 円 are ignored.
std::expected<std::int64_t, std::string> parse_csv_amount(std::string_view cell);

// A calendar date Y-M-D (or Y/M/D with `separator` '/') as "YYYY-MM-DD".
std::optional<std::string> read_calendar_date(std::string_view text, char separator);

// The trimmed `source` when it holds something, else "csv:" and the last
// component of the path or file name ("csv:unknown" when there is none).
std::string csv_source_label(std::string_view path_or_name, const std::optional<std::string>& source);

// The cells joined with commas, not re-quoted.
std::string join_cells(const CsvRecord& record);

}  // namespace sales
