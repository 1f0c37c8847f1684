// The rules a fetch run decides by: which fiscal year and months the trial
// balances cover, whether a report reply has rows, how bodies are cut into
// messages, and the run's UTC time texts.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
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

// The first n characters (Unicode scalar values; a byte that starts no
// well-formed sequence counts as one).
std::string first_characters(std::string_view text, std::size_t n);
// The same, "…" added when the text was longer.
std::string truncate_with_ellipsis(std::string_view text, std::size_t n);

// UTC texts of a moment: "YYYY-MM-DD"; "YYYY-MM-DD HH:MM:SS" (the form of
// the database's datetime('now')); RFC 3339 with "+00:00" and a fraction of
// 0, 3, 6 or 9 digits, the fewest that hold the moment exactly.
std::string utc_date_text(std::chrono::system_clock::time_point at);
std::string utc_sql_time_text(std::chrono::system_clock::time_point at);
std::string utc_rfc3339_text(std::chrono::system_clock::time_point at);

}  // namespace money
