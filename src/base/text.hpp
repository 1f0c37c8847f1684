// Text as UTF-8, the one copy every layer uses: well-formedness, Unicode
// white space, characters (Unicode scalar values, not bytes) counted, cut
// and reversed, ill-formed bytes replaced, characters written as UTF-8, and
// the small number and byte texts several subsystems show.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace base {

// Where UTF-8 first goes wrong: the byte index of the sequence and how many
// of its bytes were read before it failed (0 when the text ends inside it).
struct Utf8Fault {
    std::size_t index = 0;
    std::size_t length = 0;
};
std::optional<Utf8Fault> find_utf8_fault(std::string_view bytes);
inline bool is_valid_utf8(std::string_view bytes) { return !find_utf8_fault(bytes); }

// The length of the well-formed sequence that starts the text, or 0.
std::size_t well_formed_length(std::string_view bytes);

// Checks text that arrives in pieces, a sequence split between two pieces
// included, keeping nothing of them but such a split sequence.
class Utf8Stream {
public:
    void take(std::string_view bytes);
    // Whether all taken since the last finish was well-formed and ended
    // whole; the next take starts a new text.
    bool finish();

private:
    char carry_[4] = {};
    std::size_t carried_ = 0;
    bool faulty_ = false;
};

// The Unicode White_Space property.
constexpr bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

// Characters. A byte that starts no well-formed sequence is one character
// (U+FFFD where it is decoded), so every byte belongs to exactly one.

// The character at text[i]; advances i past it.
char32_t next_char(std::string_view text, std::size_t& i);
std::size_t char_count(std::string_view text);
// The byte offset of character n (the text's size when it has fewer).
std::size_t char_offset(std::string_view text, std::size_t n);
// The first / last n characters (the whole text when it has fewer).
std::string_view first_chars(std::string_view text, std::size_t n);
std::string_view last_chars(std::string_view text, std::size_t n);
// The first n characters, "…" added when the text was longer.
std::string truncate_with_ellipsis(std::string_view text, std::size_t n);
// The characters in reverse order.
std::string reverse_chars(std::string_view text);

// The bytes as text, each ill-formed sequence replaced by U+FFFD.
std::string lossy_text(std::string_view bytes);

// Appends each character as its 1 to 4 UTF-8 bytes. A value that is no
// Unicode scalar value (a surrogate, or above U+10FFFF) is written as U+FFFD.
void push_chars_utf8(std::string& out, std::u32string_view chars);

// Decimal digits with "," between groups of three from the right, "-" first
// for negative values: 1234567 gives "1,234,567".
std::string format_thousands(std::int64_t value);

// Appends two lower-case hexadecimal digits for each of the first `count`
// bytes, or for all of them when there are fewer.
void push_hex_bytes(std::string& out, std::span<const unsigned char> bytes, std::size_t count);

}  // namespace base
