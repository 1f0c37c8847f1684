/*
 * Cuts a text into lines by taking one off its front each round; the views point into the caller's
 * text, which must outlive them.
 */
#include "base/lines.hpp"

namespace base {

std::vector<std::string_view> split_lines(std::string_view text) {
    std::vector<std::string_view> out;
    while (!text.empty()) {
        auto lf = text.find('\n');
        std::string_view line = text.substr(0, lf);
        // Only a CR that belongs to a line feed goes: "a\r\nb\r" gives "a" and "b\r".
        if (lf != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
        out.push_back(line);
        if (lf == std::string_view::npos) break;
        text.remove_prefix(lf + 1);
    }
    return out;
}

}  // namespace base
