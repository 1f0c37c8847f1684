#include "base/dates.hpp"

#include <cstdio>
#include <ctime>

namespace base {

namespace {

bool is_continuation(unsigned char b) { return (b & 0xC0) == 0x80; }

bool is_digit(char c) { return c >= '0' && c <= '9'; }

std::string utc_format(std::chrono::system_clock::time_point at, const char* pattern) {
    std::time_t t = std::chrono::system_clock::to_time_t(at);
    std::tm tm{};
    gmtime_r(&t, &tm);
    char buf[40];
    std::strftime(buf, sizeof buf, pattern, &tm);
    return buf;
}

}  // namespace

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

std::string utc_rfc3339_text(std::chrono::system_clock::time_point at) {
    using namespace std::chrono;
    auto since = at.time_since_epoch();
    auto whole = floor<seconds>(since);
    auto nanos = duration_cast<nanoseconds>(since - whole).count();
    std::string out = utc_format(system_clock::time_point(whole), "%Y-%m-%dT%H:%M:%S");
    if (nanos != 0) {
        char digits[16];
        std::snprintf(digits, sizeof digits, "%09lld", static_cast<long long>(nanos));
        int shown = nanos % 1000000 == 0 ? 3 : nanos % 1000 == 0 ? 6 : 9;
        out += '.';
        out.append(digits, static_cast<std::size_t>(shown));
    }
    return out + "+00:00";
}

}  // namespace base
