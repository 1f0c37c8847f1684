#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <utility>

#include "base/clock.hpp"
#include "base/dates.hpp"
#include "test_env.hpp"

namespace {

TEST(Dates, DateMonthNumber) {
    struct Case {
        std::string text;
        std::optional<std::uint32_t> month;
    };
    const Case cases[] = {
        {"2025-04-01", 4},
        {"2025-12-31", 12},
        {"2025-+4", 4},             // "+" and one digit
        {"2025-04", 4},             // position 7 may be the end
        {"2025-13-01", 13},         // not refused here
        {"2025-00-01", 0},
        {"20250401", 40},           // the separators are not looked at
        {"2025-4-1", std::nullopt}, // second byte not a digit
        {"2025-1", std::nullopt},   // too short
        {"", std::nullopt},
        {"2025--4-01", std::nullopt},
        {"2025-+-01", std::nullopt},
        {"2025- 4-01", std::nullopt},
        {"2025-4+-01", std::nullopt},
        {"2025-0\xE6\x97\xA5", std::nullopt},  // position 7 inside a character
        {"2025-04\xE6\x97\xA5", 4},            // position 7 starts a character
        {"\xE5\xB9\xB4\xE6\x9C\x88-04", std::nullopt},  // position 5 inside a character
        {"2025-\xC3\xA9-01", std::nullopt},   // a two-byte character at 5 and 6
        {"２０２５-04", std::nullopt},        // full-width digits move the bytes
    };
    for (const auto& c : cases) EXPECT_EQ(base::date_month_number(c.text), c.month) << c.text;
}

TEST(Dates, TheUtcTextsOfAMoment) {
    using std::chrono::nanoseconds;
    const auto second = base::Clock::from_time_t(1797265231);
    const std::pair<nanoseconds, const char*> cases[] = {
        {nanoseconds(0), "2026-12-14T16:20:31+00:00"},
        {nanoseconds(120000000), "2026-12-14T16:20:31.120+00:00"},
        {nanoseconds(123456000), "2026-12-14T16:20:31.123456+00:00"},
        {nanoseconds(123456700), "2026-12-14T16:20:31.123456700+00:00"},
        {nanoseconds(1), "2026-12-14T16:20:31.000000001+00:00"},
    };
    for (const auto& [fraction, text] : cases) EXPECT_EQ(base::utc_rfc3339_text(second + fraction), text);
    EXPECT_EQ(base::utc_sql_time_text(second + nanoseconds(999999999)), "2026-12-14 16:20:31");
    EXPECT_EQ(base::utc_date_text(second), "2026-12-14");
}

TEST(Dates, TheLocalDayOfAMoment) {
    struct Case {
        const char* tz;
        std::int64_t at;
        const char* day;
    };
    const Case cases[] = {
        {"Asia/Tokyo", 1'733'007'600, "2024-12-01"},   // 08:00 there, still 30 November in UTC
        {"UTC", 1'733'007'600, "2024-11-30"},
        {"Asia/Tokyo", 1'735'657'199, "2024-12-31"},   // the last second of the year there
        {"Asia/Tokyo", 1'735'657'200, "2025-01-01"},
        {"America/New_York", 0, "1969-12-31"},
        {"UTC", -62'167'219'200, "0000-01-01"},          // the calendar's first year
        {"UTC", -62'167'219'201, ""},                   // a second before it
        {"UTC", 253'402'300'800, ""},                   // the year 10000
    };
    for (const auto& c : cases) {
        test_support::EnvVar tz("TZ", c.tz);
        EXPECT_EQ(base::local_date_of(c.at), c.day) << c.tz << " " << c.at;
    }
}

}  // namespace
