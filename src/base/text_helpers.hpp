// Small text and number routines that several subsystems share: number
// texts, character-wise reversal, a month read from a date text, UTF-8 and
// hexadecimal appenders, a local time stamp and a forgiving folder walk.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

namespace base {

// Decimal text, "-" first for negative values.
std::string format_i64(std::int64_t value);

// The characters (Unicode scalar values, not bytes) in reverse order. A byte
// that starts no well-formed UTF-8 character counts as one character.
std::string reverse_chars(std::string_view text);

// Decimal digits with "," between groups of three from the right, "-" first
// for negative values: 1234567 gives "1,234,567".
std::string format_thousands(std::int64_t value);

// The month of a "YYYY-MM-DD" text: the two bytes at positions 5 and 6 read
// as an unsigned number (two digits, or "+" and one digit). None when the
// text is shorter than 7 bytes, when position 5 or 7 falls inside a
// character, or when the two bytes are no such number. Values above 12 are
// given as they are.
std::optional<std::uint32_t> date_month_number(std::string_view text);

// Amounts by (month, bumon); std::string compares by unsigned bytes, month
// first, then bumon.
using MonthBumonAmounts = std::map<std::pair<std::string, std::string>, std::int64_t>;

// The stored amount of the pair, or 0 when the pair is absent.
std::int64_t pair_amount_or_zero(const MonthBumonAmounts& amounts, std::string_view month,
                                 std::string_view bumon);

// Appends each character as its 1 to 4 UTF-8 bytes. A value that is no
// Unicode scalar value (a surrogate, or above U+10FFFF) is written as U+FFFD.
void push_chars_utf8(std::string& out, std::u32string_view chars);

// The time point as local time (TZ applies), rendered with a strftime
// pattern, for example "%Y-%m-%d %H:%M:%S".
std::string format_to_string(std::chrono::system_clock::time_point at, std::string_view pattern);

// The next entry of the listing. A step of the listing that fails is not
// reported: the listing then ends, like a listing that has run out; once it
// has ended (and released its folder handle) every call gives none.
std::optional<std::filesystem::directory_entry> next_readable_dir_entry(
    std::filesystem::directory_iterator& listing);

// Byte-wise substring test; the empty needle is contained in every text.
bool text_contains(std::string_view needle, std::string_view text);

// Appends two lower-case hexadecimal digits for each of the first `count`
// bytes, or for all of them when there are fewer.
void push_hex_bytes(std::string& out, std::span<const unsigned char> bytes, std::size_t count);

}  // namespace base
