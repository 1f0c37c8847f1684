// Table and column names that reach SQL text come only from constant lists
// in the code; this check, run at compile time on each list, keeps them to
// plain lower-case identifiers, so no list can carry quoting or syntax.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

namespace store {

constexpr bool is_plain_name(std::string_view name) {
    if (name.empty()) return false;
    for (char c : name)
        if (!((c >= 'a' && c <= 'z') || c == '_')) return false;
    return true;
}

template <std::size_t N>
constexpr bool all_plain_names(const std::array<std::string_view, N>& names) {
    for (auto n : names)
        if (!is_plain_name(n)) return false;
    return true;
}

}  // namespace store
