/*
 * Walks UTF-8 text one character at a time and builds counting, cutting and reversing on that
 * single step. next_char() takes its lengths from well_formed_length(), so the functions that use
 * it agree on where characters begin and end, broken bytes included. lossy_text() goes by
 * find_utf8_fault() instead and may replace several broken bytes with one mark. Offsets are in
 * bytes, counts in characters.
 */
#include "base/text.hpp"

#include <vector>

namespace base {

// Needs i below text.size(): at the end it would still give U+FFFD and move i past the text.
char32_t next_char(std::string_view text, std::size_t& i) {
    auto b = [&](std::size_t k) { return static_cast<unsigned char>(text[i + k]); };
    std::size_t n = well_formed_length(text.substr(i));
    char32_t c;
    switch (n) {
        case 1: c = b(0); break;
        case 2: c = (char32_t{b(0)} & 0x1F) << 6 | (b(1) & 0x3F); break;
        // The lead byte gives the top 4 bits and each later byte 6 more: E3 81 82 is 0x3000 + 0x40
        // + 0x02 = U+3042.
        case 3: c = (char32_t{b(0)} & 0x0F) << 12 | (char32_t{b(1)} & 0x3F) << 6 | (b(2) & 0x3F); break;
        case 4:
            c = (char32_t{b(0)} & 0x07) << 18 | (char32_t{b(1)} & 0x3F) << 12 | (char32_t{b(2)} & 0x3F) << 6 |
                (b(3) & 0x3F);
            break;
        // A length of 0 still advances one byte, so the loops over a text always end. E3 81 41
        // therefore counts as three characters.
        default: c = 0xFFFD; n = 1;
    }
    i += n;
    return c;
}

std::size_t char_count(std::string_view text) {
    std::size_t count = 0;
    for (std::size_t i = 0; i < text.size(); ++count) next_char(text, i);
    return count;
}

std::size_t char_offset(std::string_view text, std::size_t n) {
    std::size_t i = 0;
    for (std::size_t k = 0; k < n && i < text.size(); ++k) next_char(text, i);
    return i;
}

std::string_view first_chars(std::string_view text, std::size_t n) { return text.substr(0, char_offset(text, n)); }

// Counted from the front: where an ill-formed sequence ends is only known
// by reading it forwards.
std::string_view last_chars(std::string_view text, std::size_t n) {
    std::size_t count = char_count(text);
    // The test comes first because count - n is unsigned and would wrap. With 5 characters and n =
    // 2 the cut is at the offset of character 3.
    return count <= n ? text : text.substr(char_offset(text, count - n));
}

std::string truncate_with_ellipsis(std::string_view text, std::size_t n) {
    std::string cut(first_chars(text, n));
    // The cut is a prefix, so fewer bytes means characters were left out. The ellipsis comes on
    // top of n: "abcd" with n = 2 gives "ab…".
    if (cut.size() < text.size()) cut += "…";
    return cut;
}

std::string reverse_chars(std::string_view text) {
    std::vector<std::string_view> chars;
    // The byte count is an upper bound for the number of characters.
    chars.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        std::size_t start = i;
        next_char(text, i);
        // Whole slices are kept so that the bytes inside a character stay in order when the
        // characters are turned around.
        chars.push_back(text.substr(start, i - start));
    }
    std::string out;
    out.reserve(text.size());
    for (auto it = chars.rbegin(); it != chars.rend(); ++it) out.append(*it);
    return out;
}

std::string lossy_text(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    while (!bytes.empty()) {
        auto fault = find_utf8_fault(bytes);
        if (!fault) {
            out += bytes;
            break;
        }
        out += bytes.substr(0, fault->index);
        push_chars_utf8(out, U"\uFFFD");
        // The sequence's bytes read before it went wrong, at least the first;
        // a sequence cut off by the end takes the rest.
        std::size_t skip = fault->length == 0 ? bytes.size() - fault->index : fault->length;
        // For 61 E3 81 41 the fault has index 1 and length 2: "a" and one U+FFFD are written, 3
        // bytes go, and 41 is read next.
        bytes.remove_prefix(fault->index + skip);
    }
    return out;
}

void push_chars_utf8(std::string& out, std::u32string_view chars) {
    for (char32_t c : chars) {
        // Replaced before the length is chosen, so U+FFFD takes the three-byte branch below.
        if ((c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) c = 0xFFFD;
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
        } else if (c < 0x800) {
            // U+00E9 gives C0 | 3 and 80 | 29, the bytes C3 A9.
            out.push_back(static_cast<char>(0xC0 | (c >> 6)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (c >> 12)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (c >> 18)));
            out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
}

}  // namespace base
