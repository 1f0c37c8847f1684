#include "base/text.hpp"

#include <cstdint>
#include <cstring>

namespace base {

namespace {

// The sequence at s[i]: its full length, or the fault.
struct Step {
    std::size_t length;
    std::optional<Utf8Fault> fault;
};

Step step_at(std::string_view s, std::size_t i) {
    auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    unsigned char c = b(i);
    if (c < 0x80) return {1, std::nullopt};
    std::size_t n;
    unsigned char lo = 0x80, hi = 0xBF;  // the range of the second byte
    if (c >= 0xC2 && c <= 0xDF) n = 2;
    else if (c == 0xE0) n = 3, lo = 0xA0;
    else if (c == 0xED) n = 3, hi = 0x9F;  // no surrogates
    else if (c >= 0xE1 && c <= 0xEF) n = 3;
    else if (c == 0xF0) n = 4, lo = 0x90;
    else if (c == 0xF4) n = 4, hi = 0x8F;  // nothing above U+10FFFF
    else if (c >= 0xF1 && c <= 0xF3) n = 4;
    else return {0, Utf8Fault{i, 1}};
    for (std::size_t k = 1; k < n; ++k) {
        if (i + k >= s.size()) return {0, Utf8Fault{i, 0}};
        unsigned char t = b(i + k);
        bool fits = k == 1 ? (t >= lo && t <= hi) : (t & 0xC0) == 0x80;
        if (!fits) return {0, Utf8Fault{i, k}};
    }
    return {n, std::nullopt};
}

}  // namespace

// ASCII and the usual three- and two-byte sequences (Japanese text is mostly
// the former two) are passed over here at once; step_at alone decides the
// rest, faults included.
std::optional<Utf8Fault> find_utf8_fault(std::string_view s) {
    constexpr std::uint64_t highs = 0x8080808080808080u;
    auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    auto continues = [&](std::size_t k) { return (b(k) & 0xC0) == 0x80; };
    for (std::size_t i = 0; i < s.size();) {
        const unsigned char c = b(i);
        if (c < 0x80) {
            ++i;
            for (std::uint64_t w; i + 8 <= s.size(); i += 8) {  // eight ASCII bytes at a time
                std::memcpy(&w, s.data() + i, 8);
                if (w & highs) break;
            }
            continue;
        }
        if ((c & 0xF0) == 0xE0 && c != 0xE0 && c != 0xED && i + 2 < s.size() && continues(i + 1) && continues(i + 2)) {
            i += 3;
            continue;
        }
        if (c >= 0xC2 && c <= 0xDF && i + 1 < s.size() && continues(i + 1)) {
            i += 2;
            continue;
        }
        Step step = step_at(s, i);
        if (step.fault) return step.fault;
        i += step.length;
    }
    return std::nullopt;
}

std::size_t well_formed_length(std::string_view s) { return s.empty() ? 0 : step_at(s, 0).length; }

void Utf8Stream::take(std::string_view bytes) {
    // A sequence the last piece ended inside is finished byte by byte.
    while (!faulty_ && carried_ > 0 && !bytes.empty()) {
        carry_[carried_++] = bytes.front();
        bytes.remove_prefix(1);
        auto fault = find_utf8_fault({carry_, carried_});
        if (!fault) carried_ = 0;
        else if (fault->length != 0) faulty_ = true;
    }
    if (faulty_ || carried_ > 0) return;
    auto fault = find_utf8_fault(bytes);
    if (!fault) return;
    if (fault->length != 0) {
        faulty_ = true;
        return;
    }
    // The piece ends inside a sequence, which holds at most four bytes.
    carried_ = bytes.size() - fault->index;
    std::memcpy(carry_, bytes.data() + fault->index, carried_);
}

bool Utf8Stream::finish() {
    const bool whole = !faulty_ && carried_ == 0;
    faulty_ = false;
    carried_ = 0;
    return whole;
}

}  // namespace base
