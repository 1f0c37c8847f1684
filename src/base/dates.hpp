// Dates as texts: the month read from a "YYYY-MM-DD" text, and a moment's
// UTC texts in the forms the database and the services use.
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

}  // namespace base
