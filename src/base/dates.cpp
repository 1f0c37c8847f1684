/*
 * Turns moments into UTC texts and converts between moments and local calendar days through the C
 * library's time zone. The local side rests on two helpers, one from a moment to its day and one
 * from a day and hour to a moment; results of the second are checked by passing them back through
 * the first. The month reader only looks at bytes and uses no calendar.
 */
#include "base/dates.hpp"

#include <cstdio>
#include <ctime>

namespace base {

namespace {

// In UTF-8, the bytes after the first of a multi-byte character have the form 10xxxxxx.
bool is_continuation(unsigned char b) { return (b & 0xC0) == 0x80; }

bool is_digit(char c) { return c >= '0' && c <= '9'; }

std::optional<std::chrono::year_month_day> local_day_of(std::time_t t) {
    std::tm tm{};
    if (!localtime_r(&t, &tm)) return std::nullopt;
    return std::chrono::year_month_day{std::chrono::year(tm.tm_year + 1900),
                                       std::chrono::month(static_cast<unsigned>(tm.tm_mon + 1)),
                                       std::chrono::day(static_cast<unsigned>(tm.tm_mday))};
}

// mktime of that day's hour, the zone deciding whether summer time holds.
std::optional<std::time_t> local_hour(std::chrono::year_month_day day, int hour) {
    std::tm tm{};
    tm.tm_year = static_cast<int>(day.year()) - 1900;
    tm.tm_mon = static_cast<int>(static_cast<unsigned>(day.month())) - 1;
    tm.tm_mday = static_cast<int>(static_cast<unsigned>(day.day()));
    tm.tm_hour = hour;
    tm.tm_isdst = -1;
    // mktime normalises days that do not exist instead of failing: 31 April comes back as 1 May.
    // local_day_start relies on comparing the day afterwards to turn such input into none.
    std::time_t t = std::mktime(&tm);
    // -1 is also a moment (one second before 1970 in UTC): only its day tells.
    if (t == static_cast<std::time_t>(-1) && local_day_of(t) != day) return std::nullopt;
    return t;
}

std::string utc_format(std::chrono::system_clock::time_point at, const char* pattern) {
    std::time_t t = std::chrono::system_clock::to_time_t(at);
    std::tm tm{};
    gmtime_r(&t, &tm);
    char buf[40];
    std::strftime(buf, sizeof buf, pattern, &tm);
    return buf;
}

}  // namespace

// Positions other than 5 to 7 are not looked at, so "2024-05" and "2024/05" both give 5, and
// "2024-13" gives 13.
std::optional<std::uint32_t> date_month_number(std::string_view text) {
    if (text.size() < 7) return std::nullopt;
    if (is_continuation(static_cast<unsigned char>(text[5]))) return std::nullopt;
    if (text.size() > 7 && is_continuation(static_cast<unsigned char>(text[7]))) return std::nullopt;
    char a = text[5];
    char b = text[6];
    if (is_digit(a) && is_digit(b)) return static_cast<std::uint32_t>((a - '0') * 10 + (b - '0'));
    if (a == '+' && is_digit(b)) return static_cast<std::uint32_t>(b - '0');
    return std::nullopt;
}

std::string utc_date_text(std::chrono::system_clock::time_point at) { return utc_format(at, "%Y-%m-%d"); }

std::string utc_sql_time_text(std::chrono::system_clock::time_point at) {
    return utc_format(at, "%Y-%m-%d %H:%M:%S");
}

std::string local_date_of(std::int64_t unix_seconds) {
    auto day = local_day_of(static_cast<std::time_t>(unix_seconds));
    if (!day) return "";
    int y = static_cast<int>(day->year());
    // Outside this range %04d would print a sign or a fifth digit, and the text would no longer be
    // ten characters long.
    if (y < 0 || y > 9999) return "";
    char text[16];
    std::snprintf(text, sizeof text, "%04d-%02u-%02u", y, static_cast<unsigned>(day->month()),
                  static_cast<unsigned>(day->day()));
    return text;
}

std::optional<std::int64_t> local_day_start(std::chrono::year_month_day day) {
    auto midnight = local_hour(day, 0);
    if (!midnight) return std::nullopt;
    if (local_day_of(*midnight) == day) return *midnight;
    // A zone whose clock skips midnight: mktime put 00:00 on the day before;
    // the skips are an hour long, so the day begins at 01:00.
    auto one = local_hour(day, 1);
    if (!one || local_day_of(*one) != day) return std::nullopt;
    return *one;
}

std::string utc_rfc3339_text(std::chrono::system_clock::time_point at) {
    using namespace std::chrono;
    auto since = at.time_since_epoch();
    // floor, not a plain cast, keeps the rest non-negative before 1970: 0.25 s before the epoch
    // becomes second -1 plus 750000000 ns, written as 23:59:59.750.
    auto whole = floor<seconds>(since);
    auto nanos = duration_cast<nanoseconds>(since - whole).count();
    std::string out = utc_format(system_clock::time_point(whole), "%Y-%m-%dT%H:%M:%S");
    if (nanos != 0) {
        char digits[16];
        std::snprintf(digits, sizeof digits, "%09lld", static_cast<long long>(nanos));
        // The digits are zero-padded to nine and then cut, so 1500000 ns is "001500000" and is
        // shown as .001500.
        int shown = nanos % 1000000 == 0 ? 3 : nanos % 1000 == 0 ? 6 : 9;
        out += '.';
        out.append(digits, static_cast<std::size_t>(shown));
    }
    return out + "+00:00";
}

}  // namespace base
