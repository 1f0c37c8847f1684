/*
 * Decodes UTF-8 one character at a time and turns file-system bytes into valid text. Counting,
 * offsets and prefixes all step through the same decoder, so they agree on what one character is,
 * broken bytes included. Replacing bad bytes works by whole ill-formed sequences instead, so a
 * sequence cut off by the end becomes one U+FFFD there but counts as one character per byte in the
 * decoder.
 */
#include "knowledge/char_text.hpp"

#include "base/text_helpers.hpp"
#include "base/utf8.hpp"

namespace knowledge {

// Needs i below text.size(), which the loops here check before each call.
char32_t next_char(std::string_view text, std::size_t& i) {
    // Plain char may be signed; without the cast, bytes from 0x80 up would turn negative and spoil
    // the shifts below.
    auto b = [&](std::size_t k) { return static_cast<unsigned char>(text[i + k]); };
    std::size_t n = base::well_formed_length(text.substr(i));
    char32_t c;
    switch (n) {
        case 1: c = b(0); break;
        case 2: c = (char32_t{b(0)} & 0x1F) << 6 | (b(1) & 0x3F); break;
        // For "年", bytes E5 B9 B4, this gives 0x5000 | 0xE40 | 0x34 = 0x5E74.
        case 3: c = (char32_t{b(0)} & 0x0F) << 12 | (char32_t{b(1)} & 0x3F) << 6 | (b(2) & 0x3F); break;
        case 4:
            c = (char32_t{b(0)} & 0x07) << 18 | (char32_t{b(1)} & 0x3F) << 12 | (char32_t{b(2)} & 0x3F) << 6 |
                (b(3) & 0x3F);
            break;
        // Stepping one byte over a fault keeps the callers' loops moving to the end.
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

// The result is a view into `text`, so it must not outlive those bytes.
std::string_view first_chars(std::string_view text, std::size_t n) { return text.substr(0, char_offset(text, n)); }

std::string lossy_text(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    while (!bytes.empty()) {
        auto fault = base::find_utf8_fault(bytes);
        if (!fault) {
            out += bytes;
            break;
        }
        out += bytes.substr(0, fault->index);
        base::push_chars_utf8(out, U"\uFFFD");
        // The sequence's bytes read before it went wrong, at least the first;
        // a sequence cut off by the end takes the rest.
        std::size_t skip = fault->length == 0 ? bytes.size() - fault->index : fault->length;
        bytes.remove_prefix(fault->index + skip);
    }
    return out;
}

std::string path_text(const std::filesystem::path& path) { return lossy_text(path.native()); }

// Gives none instead of replacement characters, so a caller can fall back to another source for
// the name.
std::optional<std::string> valid_text(const std::filesystem::path& name) {
    if (!base::is_valid_utf8(name.native())) return std::nullopt;
    return name.native();
}

}  // namespace knowledge
