// Cutting a text into its lines.
#pragma once

#include <string_view>
#include <vector>

namespace base {

// Lines: cut at each line feed, a CR before it removed; no empty line after
// a final line feed; an empty text has no lines.
std::vector<std::string_view> split_lines(std::string_view text);

}  // namespace base
