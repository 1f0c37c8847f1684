// The scan that the JSON string reader and writer share: in a string's
// text, every byte but the quotation mark, the backslash and the control
// characters stands for itself, so runs of such bytes are found eight at a
// time and copied whole. Multi-byte UTF-8 sequences hold no byte below 0x80,
// so they never end a run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace base {

// The index of the first byte at or after `from` that is '"', '\\' or below
// 0x20; text.size() when there is none.
inline std::size_t json_plain_run_end(std::string_view text, std::size_t from) {
    constexpr std::uint64_t ones = 0x0101010101010101u, highs = 0x8080808080808080u;
    // Some byte of the word is zero, or below 0x20: exact as a yes or no
    // for the whole word, which is all that is asked of them.
    auto has_zero = [](std::uint64_t w) { return (w - ones) & ~w & highs; };
    auto has_control = [](std::uint64_t w) { return (w - ones * 0x20) & ~w & highs; };
    std::size_t i = from;
    for (; i + 8 <= text.size(); i += 8) {
        std::uint64_t w;
        std::memcpy(&w, text.data() + i, 8);
        if (has_zero(w ^ (ones * '"')) | has_zero(w ^ (ones * '\\')) | has_control(w)) break;
    }
    for (; i < text.size(); ++i) {
        auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x20 || c == '"' || c == '\\') break;
    }
    return i;
}

}  // namespace base
