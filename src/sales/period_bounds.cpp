#include "sales/period_bounds.hpp"

#include <chrono>
#include <optional>

#include "base/dates.hpp"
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

// The first second of the day read from the text, `days_later` days on; or
// the format text naming the text as given.
std::expected<std::int64_t, std::string> day_seconds(std::string_view text, int days_later) {
    DayRead read = read_day(base::trim_unicode(text));
    auto failure = [&](std::string_view reason) {
        return std::unexpected("日付の形が違います（" + std::string(text) + "）：" + std::string(reason));
    };
    if (!read.day) return failure(read.reason);
    auto start = base::local_day_start(std::chrono::year_month_day(*read.day + std::chrono::days(days_later)));
    if (!start) return failure("input is out of range");
    return *start;
}

}  // namespace

std::expected<std::int64_t, std::string> ymd_to_epoch_seconds(std::string_view text) { return day_seconds(text, 0); }

// The second before the next day begins: a day of a summer-time change has
// 23 or 25 hours.
std::expected<std::int64_t, std::string> ymd_to_epoch_end_seconds(std::string_view text) {
    auto next = day_seconds(text, 1);
    if (!next) return next;
    return *next - 1;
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
