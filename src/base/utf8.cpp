/*
 * Walks text one UTF-8 sequence at a time and stops at the first malformed one. A single step
 * function judges the sequence at an index, and both public functions rest on it, so they agree on
 * what is well-formed.
 */
#include "base/utf8.hpp"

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
    // C0, C1, F5 to FF and stray continuation bytes match no branch and fail at once with length
    // 1.
    if (c >= 0xC2 && c <= 0xDF) n = 2;
    else if (c == 0xE0) n = 3, lo = 0xA0;
    else if (c == 0xED) n = 3, hi = 0x9F;  // no surrogates
    else if (c >= 0xE1 && c <= 0xEF) n = 3;
    else if (c == 0xF0) n = 4, lo = 0x90;
    else if (c == 0xF4) n = 4, hi = 0x8F;  // nothing above U+10FFFF
    else if (c >= 0xF1 && c <= 0xF3) n = 4;
    else return {0, Utf8Fault{i, 1}};
    for (std::size_t k = 1; k < n; ++k) {
        // Text ending inside a sequence gives 0 even after good bytes: a final E3 81 gives length
        // 0, while E3 41 gives 1.
        if (i + k >= s.size()) return {0, Utf8Fault{i, 0}};
        unsigned char t = b(i + k);
        bool fits = k == 1 ? (t >= lo && t <= hi) : (t & 0xC0) == 0x80;
        if (!fits) return {0, Utf8Fault{i, k}};
    }
    return {n, std::nullopt};
}

}  // namespace

std::optional<Utf8Fault> find_utf8_fault(std::string_view s) {
    for (std::size_t i = 0; i < s.size();) {
        Step step = step_at(s, i);
        if (step.fault) return step.fault;
        i += step.length;
    }
    return std::nullopt;
}

std::size_t well_formed_length(std::string_view s) { return s.empty() ? 0 : step_at(s, 0).length; }

}  // namespace base
