/*
 * Decides whether an offered version is newer by parsing both texts and comparing them field by
 * field, the first difference settling the result. Pre-release text is walked identifier by
 * identifier without being copied or converted to integers.
 */
#include "updater/version_order.hpp"

#include <algorithm>

namespace updater {

namespace {

template <class T>
int order(const T& a, const T& b) {
    return a < b ? -1 : (b < a ? 1 : 0);
}

// Empty text is not a number, so an empty identifier is compared as a word.
bool all_digits(std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Digits of any length, by value: without leading zeros the longer one is
// the larger number.
int compare_numbers(std::string_view a, std::string_view b) {
    // The last digit stays, so "000" becomes "0" and not empty text.
    auto strip = [](std::string_view s) {
        while (s.size() > 1 && s.front() == '0') s.remove_prefix(1);
        return s;
    };
    a = strip(a);
    b = strip(b);
    // "10" beats "9" by length; at equal length byte order is number order, so nothing can
    // overflow.
    return a.size() != b.size() ? order(a.size(), b.size()) : order(a, b);
}

int compare_identifier(std::string_view a, std::string_view b) {
    const bool na = all_digits(a), nb = all_digits(b);
    if (na && nb) return compare_numbers(a, b);
    if (na != nb) return na ? -1 : 1;
    return order(a, b);
}

int compare_pre_release(std::string_view a, std::string_view b) {
    // Empty means a full release, which ranks higher: 1.0.0 is above 1.0.0-rc.1.
    if (a.empty() || b.empty()) return a.empty() == b.empty() ? 0 : (a.empty() ? 1 : -1);
    while (true) {
        const auto ea = a.find('.'), eb = b.find('.');
        if (int c = compare_identifier(a.substr(0, ea), b.substr(0, eb))) return c;
        // Reached when the identifiers so far are equal: "alpha" ends first and sorts below
        // "alpha.1".
        if (ea == std::string_view::npos || eb == std::string_view::npos)
            return ea == eb ? 0 : (ea == std::string_view::npos ? -1 : 1);
        a.remove_prefix(ea + 1);
        b.remove_prefix(eb + 1);
    }
}

}  // namespace

int compare_versions(const shell::SemVer& a, const shell::SemVer& b) {
    if (int c = order(a.major, b.major)) return c;
    if (int c = order(a.minor, b.minor)) return c;
    if (int c = order(a.patch, b.patch)) return c;
    return compare_pre_release(a.pre_release, b.pre_release);
}

bool is_newer(std::string_view offered, std::string_view running) {
    auto o = shell::parse_semver(offered);
    auto r = shell::parse_semver(running);
    return o && r && compare_versions(*o, *r) > 0;
}

}  // namespace updater
