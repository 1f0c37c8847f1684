/*
 * Finds CSV cells by column name and turns their text into dates, months, numbers, amounts and
 * names. require_csv_headers builds the map from header name to index, and csv_cell and
 * csv_name_cell use it to pick a cell out of each record. The parsers then trim the cell, drop the
 * marks they ignore, check what is left and convert it, or return a message that quotes the cell.
 * No state is kept between calls.
 */
#include "sales/csv_cells.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstdio>

#include "base/text.hpp"
#include "base/text_readers.hpp"

namespace sales {
namespace {

std::string join(const std::vector<std::string_view>& parts) {
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i) out += ", ";
        out += parts[i];
    }
    return out;
}

// The text without any of the given UTF-8 sequences, wherever they stand.
std::string without(std::string_view text, std::initializer_list<std::string_view> drop) {
    std::string out;
    out.reserve(text.size());
    // Text is kept byte by byte, but a dropped sequence goes whole. In valid UTF-8 a match can
    // only begin at the start of a character, so no character is cut in half.
    for (std::size_t i = 0; i < text.size();) {
        bool dropped = false;
        for (auto d : drop)
            if (text.substr(i).starts_with(d)) {
                i += d.size();
                dropped = true;
                break;
            }
        if (!dropped) out += text[i++];
    }
    return out;
}

// One to `max` ASCII digits as a number.
std::optional<int> digits(std::string_view text, std::size_t max) {
    // The length limit also keeps value from overflowing: callers pass at most 4, so it never
    // exceeds 9999.
    if (text.empty() || text.size() > max) return std::nullopt;
    int value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return value;
}

// The month must be 1 to 12, since it indexes the table. February has 29 days in 2024 and 2000,
// but 28 in 1900, which divides by 100 and not by 400.
int days_in_month(int year, int month) {
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : kDays[month - 1];
}

}  // namespace

std::vector<std::string> collect_missing_csv_headers(const std::vector<std::string>& required,
                                                     const std::set<std::string, std::less<>>& present) {
    std::vector<std::string> out;
    for (const auto& r : required)
        if (!present.contains(r)) out.push_back(r);
    return out;
}

std::expected<CsvHeader, std::string> require_csv_headers(const CsvRecord& header,
                                                          const std::vector<std::string_view>& required) {
    CsvHeader map;
    for (std::size_t i = 0; i < header.size(); ++i) map[std::string(base::trim_unicode(header[i]))] = i;
    std::vector<std::string_view> missing;
    for (auto name : required)
        if (!map.contains(name)) missing.push_back(name);
    if (missing.empty()) return map;
    // The views in found point into the strings of cut, so cut must be complete before found is
    // made: a vector that grows moves its strings and would leave the views dangling.
    std::vector<std::string> cut;
    for (const auto& cell : header) cut.push_back(quoted_cell(cell));
    std::vector<std::string_view> found(cut.begin(), cut.end());
    return std::unexpected("ヘッダに必須列がありません：" + join(missing) + "（見つかった：" + join(found) + "）");
}

std::string_view csv_cell(const CsvRecord& record, const CsvHeader& header, std::string_view name) {
    auto it = header.find(name);
    if (it == header.end() || it->second >= record.size()) return {};
    // The result is a view into the record's own text, so it must not outlive the record.
    return base::trim_unicode(record[it->second]);
}

std::string quoted_cell(std::string_view cell) { return base::truncate_with_ellipsis(cell, kQuotedCellChars); }

std::string csv_name_cell(const CsvRecord& record, const CsvHeader& header, std::string_view name) {
    auto it = header.find(name);
    if (it == header.end() || it->second >= record.size()) return {};
    std::string_view cell = record[it->second];
    // Only the first column can hold a mark that starts the record. U+FEFF takes three bytes in
    // UTF-8, and it must go before the trim so that blanks behind it are trimmed too.
    if (it->second == 0 && cell.starts_with("\uFEFF")) cell.remove_prefix(3);
    // The cast matters where char is signed: the bytes of a Japanese character are 0x80 and above,
    // and would otherwise be negative and count as controls.
    auto is_control = [](char c) { return (static_cast<unsigned char>(c) < 0x20 && c != '\t') || c == '\x7F'; };
    if (std::none_of(cell.begin(), cell.end(), is_control)) return std::string(base::trim_unicode(cell));
    std::string kept;
    kept.reserve(cell.size());
    for (char c : cell)
        if (!is_control(c)) kept += c;
    return std::string(base::trim_unicode(kept));
}

std::optional<std::string> read_calendar_date(std::string_view text, char separator) {
    auto first = text.find(separator);
    if (first == std::string_view::npos) return std::nullopt;
    auto second = text.find(separator, first + 1);
    if (second == std::string_view::npos) return std::nullopt;
    // With '/', "2024/2/5" gives 2024, 2 and 5, and comes out as "2024-02-05". Whatever follows
    // the second separator belongs to the day, so a time or a third separator makes that part too
    // long or not a number, and the date is refused.
    auto year = digits(text.substr(0, first), 4);
    auto month = digits(text.substr(first + 1, second - first - 1), 2);
    auto day = digits(text.substr(second + 1), 2);
    // The order counts: the parts are read only once they are known to exist, and days_in_month is
    // reached only with a month in range.
    if (!year || !month || !day || *month < 1 || *month > 12 || *day < 1 || *day > days_in_month(*year, *month))
        return std::nullopt;
    char buf[48];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", *year, *month, *day);
    return std::string(buf);
}

std::expected<std::string, std::string> parse_csv_date(std::string_view cell) {
    auto text = base::trim_unicode(cell);
    if (text.empty()) return std::unexpected("日付が空です");
    if (auto d = read_calendar_date(text, '-')) return *d;
    if (auto d = read_calendar_date(text, '/')) return *d;
    return std::unexpected("日付として読めません（" + quoted_cell(text) + "・期待は YYYY-MM-DD か YYYY/MM/DD）");
}

std::expected<std::string, std::string> parse_csv_month_or_date(std::string_view cell) {
    auto text = base::trim_unicode(cell);
    if (text.empty()) return std::unexpected("月が空です");
    std::string whole(text);
    // The text is tried as a month first, by adding a first day: "2024-3" becomes "2024-3-01" and
    // ends as "2024-03". A whole date such as "2024-03-15" fails here, because its day part would
    // be "15-01", and is read as it stands further down.
    std::optional<std::string> date = read_calendar_date(whole + "-01", '-');
    if (!date) date = read_calendar_date(whole + "/01", '/');
    if (!date) date = read_calendar_date(text, '-');
    if (!date) date = read_calendar_date(text, '/');
    // The date is always written with a four-digit year and a two-digit month, so its first seven
    // characters are "YYYY-MM".
    if (date) return date->substr(0, 7);
    return std::unexpected("月として読めません（" + quoted_cell(text) + "・期待は YYYY-MM）");
}

std::expected<double, std::string> parse_csv_number(std::string_view cell) {
    auto text = base::trim_unicode(cell);
    if (text.empty()) return std::unexpected("数値が空です");
    std::string rest = without(text, {" ", ",", "\u3000"});
    auto refuse = [&](std::string_view why) {
        return std::unexpected("数値として読めません（" + quoted_cell(text) + "）: " + std::string(why));
    };
    // A cell can be non-empty and still hold nothing but dropped marks, such as a lone comma.
    if (rest.empty()) return refuse("cannot parse float from empty string");
    // Only a plain decimal literal: from_chars would also take inf, nan and
    // hexadecimal forms.
    for (char c : rest)
        if (!((c >= '0' && c <= '9') || c == '.' || c == 'e' || c == 'E' || c == '+' || c == '-'))
            return refuse("invalid float literal");
    // from_chars takes no leading "+", so a plus sign is stripped first.
    std::string_view body = rest;
    const bool plus = body.starts_with('+');
    if (plus) body.remove_prefix(1);
    // Without this check "+-5" would lose its plus and be read as -5.
    if (plus && (body.starts_with('+') || body.starts_with('-'))) return refuse("invalid float literal");
    double value = 0;
    auto r = std::from_chars(body.data(), body.data() + body.size(), value);
    // The whole text must be used up: "1.2.3" stops at the second point and is refused. A lone "+"
    // passes here, because its body is empty, and is refused by the error code below.
    if (r.ptr != body.data() + body.size()) return refuse("invalid float literal");
    // A value beyond the range of a double reads as infinity or zero.
    if (r.ec == std::errc::result_out_of_range) value = std::strtod(std::string(body).c_str(), nullptr);
    else if (r.ec != std::errc{}) return refuse("invalid float literal");
    // An infinity would be stored as such and shown as null: a number too
    // large to hold is refused as one that cannot be read.
    if (!std::isfinite(value)) return refuse("invalid float literal");
    return value;
}

std::expected<std::int64_t, std::string> parse_csv_amount(std::string_view cell) {
    auto text = base::trim_unicode(cell);
    if (text.empty()) return std::unexpected("金額が空です");
    // Plain digits, as most files write amounts, need nothing dropped.
    if (text.size() < 19 && text.find_first_not_of("0123456789") == std::string_view::npos) {
        // At most 18 digits reach this point, and the largest 64-bit value has 19, so the
        // conversion cannot overflow and its result needs no check.
        std::int64_t value = 0;
        std::from_chars(text.data(), text.data() + text.size(), value);
        return value;
    }
    // "¥1,200円" becomes "1200". A decimal point is not dropped, so "12.5" is refused by the digit
    // check below.
    std::string rest = without(text, {" ", ",", "\u00A5", "\uFFE5", "\u5186", "\u3000"});
    auto refuse = [&](std::string_view why) {
        return std::unexpected("金額として読めません（" + quoted_cell(text) + "）: " + std::string(why));
    };
    if (rest.empty()) return refuse("cannot parse integer from empty string");
    bool negative = rest[0] == '-';
    // from_chars takes no leading "+", so the sign is read here.
    std::string_view body(rest);
    if (body[0] == '+' || body[0] == '-') body.remove_prefix(1);
    if (body.empty()) return refuse("invalid digit found in string");
    for (char c : body)
        if (c < '0' || c > '9') return refuse("invalid digit found in string");
    // The minus goes back on before the conversion, because the lowest value,
    // -9223372036854775808, has no positive counterpart that fits.
    std::string signed_digits = (negative ? "-" : "") + std::string(body);
    std::int64_t value = 0;
    auto r = std::from_chars(signed_digits.data(), signed_digits.data() + signed_digits.size(), value);
    if (r.ec == std::errc::result_out_of_range)
        return refuse(negative ? "number too small to fit in target type" : "number too large to fit in target type");
    return value;
}

std::string csv_source_label(std::string_view path_or_name, const std::optional<std::string>& source) {
    if (source) {
        // A source of blanks alone counts as none, and the label falls back to the file name.
        auto trimmed = base::trim_unicode(*source);
        if (!trimmed.empty()) return std::string(trimmed);
    }
    // Both kinds of slash end a folder name, so "C:\data\a.csv" and "/data/a.csv" both give
    // "csv:a.csv". A path that ends in a slash leaves nothing and gives "csv:unknown".
    auto cut = path_or_name.find_last_of("/\\");
    std::string_view last = cut == std::string_view::npos ? path_or_name : path_or_name.substr(cut + 1);
    if (last.empty() || !base::is_valid_utf8(last)) return "csv:unknown";
    return "csv:" + std::string(last);
}

std::string join_cells(const CsvRecord& record) {
    std::string out;
    for (std::size_t i = 0; i < record.size(); ++i) {
        if (i) out += ',';
        out += record[i];
    }
    return out;
}

}  // namespace sales
