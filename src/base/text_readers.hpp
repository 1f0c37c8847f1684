// Small readers shared by commands of several screens: dates at the start
// of a text, and optional text arguments as the editors store them.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace base {

// The date in the first ten characters ("YYYY-MM-DD"; the separators are not
// looked at), or none when there is no such date.
std::optional<std::chrono::year_month_day> read_date_prefix(std::string_view text);

// second - first in whole days; 0 when either gives no date.
std::int64_t days_between(std::string_view first, std::string_view second);

// The text with Unicode white space trimmed from both ends.
std::string_view trim_unicode(std::string_view text);

// For an insert: absent or blank is no value; otherwise the trimmed text.
std::optional<std::string> text_for_insert(const std::optional<std::string>& arg);

// For an update: absent keeps the field, blank clears it, otherwise the
// trimmed text is stored.
struct FieldUpdate {
    enum class Action { Keep, Clear, Set };
    Action action = Action::Keep;
    std::string text;
};
FieldUpdate text_for_update(const std::optional<std::string>& arg);

}  // namespace base
