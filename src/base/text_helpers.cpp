/*
 * Turns numbers, times and characters into text, reads a month or a stored amount back by text
 * keys, and steps through a folder listing. The routines keep no state between calls; the folder
 * walk keeps its place in the caller's iterator. Unusable input mostly gives an empty or zero
 * result instead of an exception, so callers that must tell such a case from a real empty text or
 * zero have to check beforehand.
 */
#include "base/text_helpers.hpp"

#include <charconv>
#include <ctime>
#include <system_error>
#include <vector>

namespace base {

namespace {

bool is_continuation(unsigned char b) { return (b & 0xC0) == 0x80; }

// Byte length of the well-formed character at `i`, or 1 for a stray byte so
// that broken text is still reversed without losing a byte.
std::size_t char_length_at(std::string_view s, std::size_t i) {
    auto b = static_cast<unsigned char>(s[i]);
    // The top bits of the lead byte choose the length: E3 is 1110 0011, so b >> 4 is 0xE and the
    // length 3. A byte matching no pattern, such as a lone continuation byte, counts as 1.
    std::size_t n = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 1;
    // A character cut off by the end of the text falls back to single bytes, which also keeps the
    // loop below inside the text.
    if (i + n > s.size()) return 1;
    for (std::size_t k = 1; k < n; ++k)
        if (!is_continuation(static_cast<unsigned char>(s[i + k]))) return 1;
    return n;
}

// Plain comparison also works for negative char values, for which std::isdigit is undefined.
bool is_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

std::string format_i64(std::int64_t value) {
    // The longest value, -9223372036854775808, takes 20 characters, so to_chars cannot run out of
    // room. It writes no terminator; res.ptr marks the end.
    char buf[24];
    auto res = std::to_chars(buf, buf + sizeof buf, value);
    return std::string(buf, res.ptr);
}

std::string reverse_chars(std::string_view text) {
    std::vector<std::string_view> chars;
    chars.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        std::size_t n = char_length_at(text, i);
        chars.push_back(text.substr(i, n));
        i += n;
    }
    std::string out;
    out.reserve(text.size());
    for (auto it = chars.rbegin(); it != chars.rend(); ++it) out.append(*it);
    return out;
}

std::string format_thousands(std::int64_t value) {
    // Unsigned so that the magnitude of the most negative value fits.
    std::uint64_t magnitude = value < 0 ? 0 - static_cast<std::uint64_t>(value)
                                        : static_cast<std::uint64_t>(value);
    // Built from the last digit backwards, where every third digit is easy
    // to count, then turned around.
    std::string backwards;
    int written = 0;
    // The body runs at least once, so 0 gives "0" and not an empty text.
    do {
        // The comma is written only when another digit follows, so 123 gets none. For -1234567 the
        // text grows to "765,432,1-" and is reversed to "-1,234,567".
        if (written > 0 && written % 3 == 0) backwards.push_back(',');
        backwards.push_back(static_cast<char>('0' + magnitude % 10));
        magnitude /= 10;
        ++written;
    } while (magnitude != 0);
    if (value < 0) backwards.push_back('-');
    return reverse_chars(backwards);
}

std::optional<std::uint32_t> date_month_number(std::string_view text) {
    if (text.size() < 7) return std::nullopt;
    if (is_continuation(static_cast<unsigned char>(text[5]))) return std::nullopt;
    if (text.size() > 7 && is_continuation(static_cast<unsigned char>(text[7]))) return std::nullopt;
    char a = text[5];
    char b = text[6];
    // "2024-05-17" has '0' and '5' here, giving 0 * 10 + 5 = 5. No range is checked, so "00" gives
    // 0 and "13" gives 13.
    if (is_digit(a) && is_digit(b)) return static_cast<std::uint32_t>((a - '0') * 10 + (b - '0'));
    if (a == '+' && is_digit(b)) return static_cast<std::uint32_t>(b - '0');
    return std::nullopt;
}

std::int64_t pair_amount_or_zero(const MonthBumonAmounts& amounts, std::string_view month,
                                 std::string_view bumon) {
    // find adds no entry for an absent pair. A stored 0 and an absent pair look the same to the
    // caller.
    auto it = amounts.find({std::string(month), std::string(bumon)});
    return it == amounts.end() ? 0 : it->second;
}

void push_chars_utf8(std::string& out, std::u32string_view chars) {
    for (char32_t c : chars) {
        // c is a copy, so the caller's text is not changed; the replacement then takes the
        // three-byte branch.
        if ((c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) c = 0xFFFD;
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
        } else if (c < 0x800) {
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

std::string format_to_string(std::chrono::system_clock::time_point at, std::string_view pattern) {
    std::time_t t = std::chrono::system_clock::to_time_t(at);
    std::tm local{};
    // Fails when the year does not fit into a tm; the result is then empty.
    if (!localtime_r(&t, &local)) return {};
    // strftime gives 0 both for "too small" and for an empty result; a
    // trailing blank keeps every result non-empty so that 0 means only the
    // former.
    std::string fmt(pattern);
    fmt.push_back(' ');
    // A first guess that the loop enlarges: "%Y-%m-%d" with its blank is 9 bytes, so the buffer
    // starts at 64 + 36 = 100.
    std::string buf(64 + fmt.size() * 4, '\0');
    for (int tries = 0; tries < 8; ++tries) {
        std::size_t n = std::strftime(buf.data(), buf.size(), fmt.c_str(), &local);
        if (n > 0) {
            // n leaves out the terminator, and one less drops the added blank. An empty pattern
            // thus gives n = 1 and an empty text at once, without retries.
            buf.resize(n - 1);
            return buf;
        }
        // Four times the room for each new try; after eight tries without a fit the result is
        // empty.
        buf.resize(buf.size() * 4);
    }
    return {};
}

std::optional<std::filesystem::directory_entry> next_readable_dir_entry(
    std::filesystem::directory_iterator& listing) {
    const std::filesystem::directory_iterator end;
    if (listing == end) return std::nullopt;
    // Copied before the step, because increment changes what the iterator refers to.
    std::filesystem::directory_entry entry = *listing;
    std::error_code ec;
    // The overload with an error code reports a failed step there instead of throwing.
    listing.increment(ec);
    // The folder can no longer be read past this point; end the listing
    // quietly rather than failing the walk.
    if (ec) listing = end;
    // The entry was read before the step, so it is still handed out when the step failed; the next
    // call then gives none.
    return entry;
}

bool text_contains(std::string_view needle, std::string_view text) {
    return text.find(needle) != std::string_view::npos;
}

void push_hex_bytes(std::string& out, std::span<const unsigned char> bytes, std::size_t count) {
    static constexpr char digits[] = "0123456789abcdef";
    std::size_t n = count < bytes.size() ? count : bytes.size();
    for (std::size_t i = 0; i < n; ++i) {
        // High half first: 0x3A gives '3' and 'a'. The bytes are unsigned, so both indexes stay
        // within 0 to 15.
        out.push_back(digits[bytes[i] >> 4]);
        out.push_back(digits[bytes[i] & 0x0F]);
    }
}

}  // namespace base
