// The rules a fetch run decides by: which fiscal year and months the trial
// balances cover and whether a report reply has rows.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string_view>

namespace money {

struct ReportPeriod {
    std::int32_t fiscal_year = 0;
    std::uint32_t start_month = 1;
    std::uint32_t end_month = 1;
    friend bool operator==(const ReportPeriod&, const ReportPeriod&) = default;
};

// From the term-settings reply and today ("YYYY-MM-DD"): the entry that
// holds today (else the first), from its first month to today's month (or
// its last month when today lies outside it). None when the reply does not
// give a year, both dates and their months.
std::optional<ReportPeriod> current_fiscal_year(std::string_view term_settings, std::string_view today);

// The fall-back: the current UTC year from month 1 to the current month.
ReportPeriod current_year_month();

// The reply reads as JSON and its top-level `rows` is a non-empty array.
bool json_rows_array(std::string_view body);

}  // namespace money
