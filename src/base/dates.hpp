// Dates as texts: the month read from a "YYYY-MM-DD" text, a moment's UTC
// texts in the forms the database and the services use, and the local
// calendar's days (the zone is TZ's, as the C library reads it).
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace base {

// The month of a "YYYY-MM-DD" text: the two bytes at positions 5 and 6 read
// as an unsigned number (two digits, or "+" and one digit). None when the
// text is shorter than 7 bytes, when position 5 or 7 falls inside a
// character, or when the two bytes are no such number. Values above 12 are
// given as they are.
std::optional<std::uint32_t> date_month_number(std::string_view text);

// UTC texts of a moment: "YYYY-MM-DD"; "YYYY-MM-DD HH:MM:SS" (the form of
// the database's datetime('now')); RFC 3339 with "+00:00" and a fraction of
// 0, 3, 6 or 9 digits, the fewest that hold the moment exactly.
std::string utc_date_text(std::chrono::system_clock::time_point at);
std::string utc_sql_time_text(std::chrono::system_clock::time_point at);
std::string utc_rfc3339_text(std::chrono::system_clock::time_point at);

// "YYYY-MM-DD" of the local calendar day that holds the moment (UNIX
// seconds); empty when the local time cannot be made or its year lies
// outside 0..9999.
std::string local_date_of(std::int64_t unix_seconds);

// UNIX seconds of the first moment of a local calendar day: its midnight, or,
// where the clock skips midnight, the first moment after the skip. None when
// the C library cannot make that day.
std::optional<std::int64_t> local_day_start(std::chrono::year_month_day day);

}  // namespace base
