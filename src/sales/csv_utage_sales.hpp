// The parts of the UTAGE sales-list import that tests check on their own.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace sales {

// The sales date-time cell trimmed, without surrounding double quotes.
std::string utage_clean_date_time(std::string_view cell);

// "YYYY-MM-DD HH:MM:SS" from the forms UTAGE writes ("2026-01-05 09:30:00",
// "2026/01/05 09:30", "2026/1/5 9:30"); none when it is no calendar date and time.
// A date alone stands for its midnight.
std::optional<std::string> normalize_utage_date_time(std::string_view cleaned);

// Decimal text, "-" first for negative values.
std::string format_i64(std::int64_t value);

// "utage_csv_" and the first 16 hex digits of SHA-256 over
// "DATETIME|AMOUNT|email in lower-case ASCII|PRODUCT".
std::string utage_sale_key(std::string_view date_time, std::int64_t amount, std::string_view email,
                           std::string_view product);

}  // namespace sales
