#include "base/text_readers.hpp"

#include "base/text.hpp"


namespace base {

namespace {

struct Char {
    char32_t cp;
    std::size_t offset;  // of its first byte
    std::size_t size;    // in bytes
};

// Decodes one UTF-8 character at `i`; a stray byte counts as one character.
Char decode_at(std::string_view s, std::size_t i) {
    auto b = static_cast<unsigned char>(s[i]);
    std::size_t n = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 1;
    if (i + n > s.size()) n = 1;
    char32_t cp = n == 1 ? b : n == 2 ? (b & 0x1F) : n == 3 ? (b & 0x0F) : (b & 0x07);
    for (std::size_t k = 1; k < n; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    return {cp, i, n};
}

bool is_digit(char32_t c) { return c >= '0' && c <= '9'; }

// An unsigned field of two characters: two digits, or "+" and one digit.
std::optional<unsigned> two_char_number(char32_t a, char32_t b) {
    if (is_digit(a) && is_digit(b)) return (a - '0') * 10 + (b - '0');
    if (a == '+' && is_digit(b)) return b - '0';
    return std::nullopt;
}

// A signed year of four characters: four digits, or a sign and three digits.
std::optional<int> year_number(const Char* c) {
    int sign = 1;
    std::size_t first = 0;
    if (c[0].cp == '+' || c[0].cp == '-') {
        sign = c[0].cp == '-' ? -1 : 1;
        first = 1;
    }
    int value = 0;
    for (std::size_t i = first; i < 4; ++i) {
        if (!is_digit(c[i].cp)) return std::nullopt;
        value = value * 10 + static_cast<int>(c[i].cp - '0');
    }
    return sign * value;
}

}  // namespace

std::optional<std::chrono::year_month_day> read_date_prefix(std::string_view text) {
    Char c[10];
    std::size_t n = 0;
    for (std::size_t i = 0; i < text.size() && n < 10; ++n) {
        c[n] = decode_at(text, i);
        i += c[n].size;
    }
    if (n < 10) return std::nullopt;
    auto year = year_number(c);
    auto month = two_char_number(c[5].cp, c[6].cp);
    auto day = two_char_number(c[8].cp, c[9].cp);
    if (!year || !month || !day) return std::nullopt;
    std::chrono::year_month_day date{std::chrono::year{*year}, std::chrono::month{*month},
                                     std::chrono::day{*day}};
    if (!date.ok()) return std::nullopt;
    return date;
}

std::int64_t days_between(std::string_view first, std::string_view second) {
    auto a = read_date_prefix(first);
    auto b = read_date_prefix(second);
    if (!a || !b) return 0;
    return (std::chrono::sys_days{*b} - std::chrono::sys_days{*a}).count();
}

std::string_view trim_unicode(std::string_view text) {
    // Most cells begin and end with a visible ASCII character, which no
    // white space is.
    auto visible_ascii = [](char c) { return c > ' ' && c < 0x7F; };
    if (!text.empty() && visible_ascii(text.front()) && visible_ascii(text.back())) return text;
    std::size_t begin = 0, end = text.size();
    while (begin < end) {
        Char c = decode_at(text, begin);
        if (!is_white_space(c.cp)) break;
        begin += c.size;
    }
    while (end > begin) {
        // step back to the first byte of the last character
        std::size_t start = end - 1;
        while (start > begin && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
        Char c = decode_at(text, start);
        if (c.offset + c.size != end || !is_white_space(c.cp)) break;
        end = start;
    }
    return text.substr(begin, end - begin);
}

std::optional<std::string> text_for_insert(const std::optional<std::string>& arg) {
    if (!arg) return std::nullopt;
    auto t = trim_unicode(*arg);
    if (t.empty()) return std::nullopt;
    return std::string(t);
}

FieldUpdate text_for_update(const std::optional<std::string>& arg) {
    if (!arg) return {};
    auto t = trim_unicode(*arg);
    if (t.empty()) return {FieldUpdate::Action::Clear, {}};
    return {FieldUpdate::Action::Set, std::string(t)};
}

}  // namespace base
