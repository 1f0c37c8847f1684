// UTF-8 well-formedness and Unicode white space, the one copy every reader
// of outside text uses.
#pragma once

#include <cstddef>
#include <optional>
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

}  // namespace base
