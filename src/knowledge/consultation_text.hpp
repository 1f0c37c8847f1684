// The text rules the AI-history readers share: cleaning what a user typed
// into an assistant (the assistants inject reminders, hook output and
// command echoes into it), telling tool noise from a request, cutting a
// title, and times in Japan Standard Time ("YYYY-MM-DD HH:MM", UTC + 9 h,
// no daylight saving).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace knowledge {

inline constexpr std::int64_t kJstOffsetSeconds = 32'400;

// Injected blocks removed, cut to its first lines, leading identifiers
// dropped, trimmed; may be empty.
std::string clean_user_text(std::string_view text);
// The trimmed non-empty texts.
std::vector<std::string> collect_clean_text_parts(const std::vector<std::string>& texts);
// True for tool or system output rather than a request.
bool is_noise_text(std::string_view text);
// At most 60 characters, line breaks as spaces, "…" when the text was longer.
std::string make_consultation_title(std::string_view text);

// "YYYY-MM-DDTHH:MM:SS..." read as UTC, written in JST; none when a field is
// no number, the month or day is out of range, or the text is short.
std::optional<std::string> parse_timestamp_jst(std::string_view timestamp);
// Seconds since 1970-01-01 00:00, already shifted to JST.
std::string format_jst(std::int64_t seconds);
// Seconds since 1970-01-01 00:00 UTC; none when the month is outside 1 to 12
// or the day outside 1 to 31 (the day is not held to its month's length).
std::optional<std::int64_t> civil_to_epoch(int year, int month, int day, int hour, int minute, int second);
// The open file's last modification in JST (a time before 1970 counts as
// 1970); empty when its metadata cannot be read.
std::string file_modified_jst(int fd);

}  // namespace knowledge
