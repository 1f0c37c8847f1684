#include "sales/period_bounds.hpp"

#include <chrono>
#include <optional>

#include "base/text_readers.hpp"

namespace sales {

namespace {

struct DayRead {
    std::optional<std::chrono::sys_days> day;
    std::string_view reason;
};

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Reads "%Y-%m-%d" the way a strict strftime-style parser does: a year of
// digits (a sign allowed), "-", a month of one or two digits, "-", a day of
// one or two digits, nothing after; the date must exist.
DayRead read_day(std::string_view text) {
    std::size_t at = 0;
    auto number = [&](std::size_t most, bool sign) -> std::optional<std::int64_t> {
        bool negative = false;
        if (sign && at < text.size() && (text[at] == '-' || text[at] == '+')) {
            negative = text[at] == '-';
            ++at;
        }
        std::size_t begin = at;
        std::int64_t value = 0;
        while (at < text.size() && at - begin < most && is_digit(text[at])) value = value * 10 + (text[at++] - '0');
        if (at == begin) return std::nullopt;
        return negative ? -value : value;
    };
    auto fail_at = [&]() -> DayRead {
        return {std::nullopt, at >= text.size() ? "premature end of input" : "input contains invalid characters"};
    };
    auto year = number(9, true);
    if (!year) return fail_at();
    if (at >= text.size() || text[at] != '-') return fail_at();
    ++at;
    auto month = number(2, false);
    if (!month) return fail_at();
    if (at >= text.size() || text[at] != '-') return fail_at();
    ++at;
    auto day = number(2, false);
    if (!day) return fail_at();
    if (at != text.size()) return {std::nullopt, "trailing input"};
    std::chrono::year_month_day ymd{std::chrono::year(static_cast<int>(*year)),
                                    std::chrono::month(static_cast<unsigned>(*month)),
                                    std::chrono::day(static_cast<unsigned>(*day))};
    if (*year < -32767 || *year > 32767 || !ymd.ok()) return {std::nullopt, "input is out of range"};
    return {std::chrono::sys_days(ymd), {}};
}

std::expected<std::int64_t, std::string> day_seconds(std::string_view text, std::int64_t offset) {
    DayRead read = read_day(base::trim_unicode(text));
    if (!read.day)
        return std::unexpected("日付の形が違います（" + std::string(text) + "）：" + std::string(read.reason));
    return std::int64_t{read.day->time_since_epoch().count()} * 86400 + offset;
}

}  // namespace

std::expected<std::int64_t, std::string> ymd_to_epoch_seconds(std::string_view text) { return day_seconds(text, 0); }

std::expected<std::int64_t, std::string> ymd_to_epoch_end_seconds(std::string_view text) {
    return day_seconds(text, 86399);
}

std::expected<PeriodBounds, std::string> check_period(std::string_view from_ymd, std::string_view to_ymd) {
    auto start = ymd_to_epoch_seconds(from_ymd);
    if (!start) return std::unexpected(start.error());
    auto end = ymd_to_epoch_end_seconds(to_ymd);
    if (!end) return std::unexpected(end.error());
    if (*start > *end) return std::unexpected(std::string(kPeriodOrderError));
    return PeriodBounds{*start, *end};
}

}  // namespace sales
