#include "base/json_read.hpp"

#include "base/json_string_scan.hpp"
#include "base/text.hpp"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <optional>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace base {

namespace {

constexpr int kMaxDepth = 127;

}  // namespace

std::string JsonTextReader::position_text(std::size_t index) const {
    std::size_t line = 1, line_start = 0;
    for (std::size_t i = 0; i < index && i < text_.size(); ++i)
        if (text_[i] == '\n') {
            ++line;
            line_start = i + 1;
        }
    return " at line " + std::to_string(line) + " column " + std::to_string(index - line_start);
}

std::string JsonTextReader::error_at_next(std::string_view message) const {
    return std::string(message) + position_text(std::min(pos_ + 1, text_.size()));
}

std::string JsonTextReader::error_at_last(std::string_view message) const {
    return std::string(message) + position_text(pos_);
}

std::expected<void, std::string> JsonTextReader::finish() {
    if (peek() != '\0' || pos_ < text_.size())
        return std::unexpected(error_at_next("trailing characters"));
    return {};
}

std::expected<JsonTextReader::Level, std::string> JsonTextReader::enter() {
    Level level(++depth_);
    if (depth_ > kMaxDepth) return std::unexpected(error_at_next("recursion limit exceeded"));
    return level;
}

std::expected<bool, std::string> JsonTextReader::item_end(char close, std::string_view at_end,
                                                          std::string_view otherwise) {
    char n = peek();
    if (n == ',') {
        bump();
        if (peek() == close) return std::unexpected(error_at_next("trailing comma"));
        return false;
    }
    if (n == close) {
        bump();
        return true;
    }
    if (pos_ >= text_.size()) return std::unexpected(error_at_last(at_end));
    return std::unexpected(error_at_next(otherwise));
}

std::expected<void, std::string> JsonTextReader::literal(std::string_view word) {
    for (char want : word) {
        if (pos_ >= text_.size()) return std::unexpected(error_at_last("EOF while parsing a value"));
        if (text_[pos_] != want) return std::unexpected(error_at_next("expected ident"));
        ++pos_;
    }
    return {};
}

std::expected<Json, std::string> JsonTextReader::number() {
    std::size_t start = pos_;
    auto digit = [&] { return pos_ < text_.size() && text_[pos_] >= '0' && text_[pos_] <= '9'; };
    bool negative = text_[pos_] == '-';
    if (negative) ++pos_;
    if (!digit()) {
        if (pos_ >= text_.size()) return std::unexpected(error_at_last("EOF while parsing a value"));
        return std::unexpected(error_at_next("invalid number"));
    }
    if (text_[pos_] == '0') {
        ++pos_;
    } else {
        while (digit()) ++pos_;
    }
    bool is_float = false;
    if (pos_ < text_.size() && text_[pos_] == '.') {
        is_float = true;
        ++pos_;
        if (!digit()) return std::unexpected(pos_ >= text_.size() ? error_at_last("EOF while parsing a value")
                                                                   : error_at_next("invalid number"));
        while (digit()) ++pos_;
    }
    if (pos_ < text_.size() && (text_[pos_] == 'e' || text_[pos_] == 'E')) {
        is_float = true;
        ++pos_;
        if (pos_ < text_.size() && (text_[pos_] == '+' || text_[pos_] == '-')) ++pos_;
        if (!digit()) return std::unexpected(pos_ >= text_.size() ? error_at_last("EOF while parsing a value")
                                                                   : error_at_next("invalid number"));
        while (digit()) ++pos_;
    }
    const char* first = text_.data() + start;
    const char* last = text_.data() + pos_;
    if (!is_float) {
        if (!negative) {
            std::uint64_t u;
            auto r = std::from_chars(first, last, u);
            if (r.ec == std::errc() && r.ptr == last) return Json(u);
        } else {
            std::int64_t i;
            auto r = std::from_chars(first, last, i);
            if (r.ec == std::errc() && r.ptr == last) return Json(i);
        }
    }
    double d;
    auto r = std::from_chars(first, last, d);
    if (r.ec == std::errc::result_out_of_range) {
        // from_chars reports underflow and overflow alike; strtod tells them apart.
        d = std::strtod(std::string(first, last).c_str(), nullptr);
    } else if (r.ec != std::errc()) {
        return std::unexpected(error_at_last("invalid number"));
    }
    if (!std::isfinite(d)) return std::unexpected(error_at_last("number out of range"));
    return Json(d);
}

bool JsonTextReader::skip_integer_words() {
    if constexpr (std::endian::native != std::endian::little) return false;
    constexpr std::uint64_t ones = 0x0101010101010101u, highs = 0x8080808080808080u;
    // Per byte, in its top bit (bytes below 0x80 only, so that no sum
    // carries into the next byte): the byte is below n; is c; is a digit.
    auto below = [](std::uint64_t w, unsigned n) { return ~(w + ones * (0x80 - n)) & highs; };
    auto equal = [&](std::uint64_t w, unsigned char c) { return below(w ^ (ones * c), 1); };
    auto digit = [&](std::uint64_t w) { return below(w ^ (ones * '0'), 10); };
    std::optional<std::size_t> last_comma;
    std::uint64_t starts_next = 0x80;  // the first byte begins a number
    bool zero_starts_last = false;     // the word before ended in a number's first byte, a 0
    for (std::size_t i = pos_; i + 8 <= text_.size(); i += 8) {
        std::uint64_t w;
        std::memcpy(&w, text_.data() + i, 8);
        if (w & highs) break;
        const std::uint64_t digits = digit(w);
        const std::uint64_t commas = equal(w, ',');
        if ((digits | commas) != highs || commas == 0) break;  // a comma in every word: no number over 14 digits
        const std::uint64_t starts = (commas << 8) | starts_next;
        if (commas & starts) break;  // a comma first, or two side by side
        const std::uint64_t leading_zeros = equal(w, '0') & starts;
        if ((leading_zeros & (digits >> 8)) || (zero_starts_last && (digits & 0x80))) break;
        last_comma = i + 7 - static_cast<std::size_t>(std::countl_zero(commas)) / 8;
        starts_next = commas >> 56;
        zero_starts_last = (leading_zeros >> 56) != 0;
    }
    if (!last_comma) return false;
    pos_ = *last_comma;
    return true;
}

#if defined(__SSE2__)
namespace {

// The front of a byte list, sixteen bytes at a time while they are digits
// and commas only: the commas of a block are found at once, and each number
// is read from the three bytes before its comma, so no number waits for the
// one before it. From `p`, a number's first byte, with at least three bytes
// of the text before it; stops at the first block with anything else in
// it, or before the first number it refuses (none, four digits, a leading
// zero, above 255), which take_byte_run's own loop then meets.
struct ByteBlocks {
    const char* p;      // where the numbers not yet read begin
    const char* comma;  // the comma after the last number read, or null
};

template <class Emit>
ByteBlocks take_byte_blocks(const char* p, const char* end, Emit&& emit) {
    const char* comma = nullptr;
    const __m128i zero_char = _mm_set1_epi8('0');
    const __m128i nine_past = _mm_set1_epi8(static_cast<char>(-128 + 10));  // digits moved to -128..-119
    const __m128i commas_v = _mm_set1_epi8(',');
    for (const char* block = p; end - block >= 16; block += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block));
        const __m128i shifted = _mm_add_epi8(_mm_sub_epi8(v, zero_char), _mm_set1_epi8(-128));
        const unsigned digits = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmplt_epi8(shifted, nine_past)));
        unsigned commas = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, commas_v)));
        if ((digits | commas) != 0xFFFFu) break;
        for (; commas; commas &= commas - 1) {
            const char* at = block + std::countr_zero(commas);
            const auto length = static_cast<std::size_t>(at - p);
            auto digit = [](char c) { return static_cast<unsigned>(static_cast<unsigned char>(c)) - unsigned{'0'}; };
            const unsigned value = (length >= 3 ? digit(at[-3]) * 100 : 0) + (length >= 2 ? digit(at[-2]) * 10 : 0) +
                                   digit(at[-1]);
            const bool plain = (length - 1 < 3) & !((length > 1) & (*p == '0')) & (value <= 255);
            if (!plain) return {p, comma};
            emit(static_cast<std::uint8_t>(value));
            comma = at;
            p = at + 1;
        }
    }
    return {p, comma};
}

}  // namespace
#endif

bool JsonTextReader::take_byte_run(std::vector<std::uint8_t>& out) {
    const char* const begin = text_.data();
    const char* const end = begin + text_.size();
    const char* p = begin + pos_;
    const char* taken = nullptr;
    auto digit = [](char c) { return static_cast<unsigned>(static_cast<unsigned char>(c)) - unsigned{'0'}; };
    // Written to a buffer of its own first: a store through the vector
    // could change the vector itself as far as the compiler knows, so each
    // would reload its end.
    std::uint8_t buffer[4096];
    std::size_t held = 0;
    auto emit = [&](std::uint8_t value) {
        buffer[held++] = value;
        if (held == sizeof buffer) {
            out.insert(out.end(), buffer, buffer + held);
            held = 0;
        }
    };
#if defined(__SSE2__)
    if (p - begin >= 3) {
        auto blocks = take_byte_blocks(p, end, emit);
        p = blocks.p;
        if (blocks.comma) taken = blocks.comma;
    }
#endif
    // What the blocks leave, one number at a time. Four bytes of look-ahead:
    // at most three digits and the comma after. A random list has numbers
    // of one, two and three digits mixed, so the length is worked out
    // rather than branched on.
    while (end - p >= 4) {
        const unsigned c0 = digit(p[0]), c1 = digit(p[1]), c2 = digit(p[2]), c3 = digit(p[3]);
        const unsigned d1 = c1 < 10, d2 = d1 & (c2 < 10), d3 = d2 & (c3 < 10);
        const unsigned two = c0 * 10 + c1, three = two * 10 + c2;
        // No conditional here: the compiler makes a branch of one.
        const unsigned v = c0 + d1 * (two - c0) + d2 * (three - two);
        const unsigned n = 1 + d1 + d2;
        const bool plain = (c0 < 10) & !d3 & !(d1 & (c0 == 0)) & (v <= 255) & (p[n] == ',');
        if (!plain) break;
        emit(static_cast<std::uint8_t>(v));
        taken = p + n;
        p += n + 1;
    }
    out.insert(out.end(), buffer, buffer + held);
    if (!taken) return false;
    pos_ = static_cast<std::size_t>(taken - begin);
    return true;
}

std::expected<void, std::string> JsonTextReader::hex4(unsigned& out) {
    out = 0;
    for (int i = 0; i < 4; ++i) {
        if (pos_ >= text_.size()) return std::unexpected(error_at_last("EOF while parsing a string"));
        char c = text_[pos_];
        unsigned v;
        if (c >= '0' && c <= '9') v = static_cast<unsigned>(c - '0');
        else if (c >= 'a' && c <= 'f') v = static_cast<unsigned>(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F') v = static_cast<unsigned>(c - 'A' + 10);
        else return std::unexpected(error_at_next("invalid escape"));
        out = out * 16 + v;
        ++pos_;
    }
    return {};
}

std::size_t JsonTextReader::find_byte(std::size_t from, std::size_t to, char c) const {
    const void* at = std::memchr(text_.data() + from, c, to - from);
    return at ? static_cast<std::size_t>(static_cast<const char*>(at) - text_.data()) : to;
}

std::expected<std::string, std::string> JsonTextReader::string() {
    std::string out;
    // Room for the whole text at once, up to the next quotation mark (escapes
    // only shorten it): a long text is not copied over and over as it grows.
    out.reserve(find_byte(pos_ + 1, text_.size(), '"') - pos_);
    if (auto done = string_into(&out); !done) return std::unexpected(done.error());
    return out;
}

// Plain bytes (all but the quotation mark, the backslash and the control
// characters) are found as one run and appended at once; only escapes are
// handled byte by byte. In checked text there is no fault to look for, and
// the library's memchr finds the quotation marks and backslashes; otherwise
// each run is also checked as UTF-8.
JsonTextReader::Step JsonTextReader::string_into(std::string* out) {
    ++pos_;  // the opening quotation mark
    std::size_t quote = 0;  // checked text: the next quotation mark
    for (;;) {
        const std::size_t run = pos_;
        std::size_t end;
        if (checked_) {
            if (quote < run) quote = find_byte(run, text_.size(), '"');
            end = find_byte(run, quote, '\\');
        } else {
            end = json_plain_run_end(text_, run);
            if (auto fault = find_utf8_fault(text_.substr(run, end - run))) {
                pos_ = run + fault->index;
                return std::unexpected(error_at_next("invalid unicode code point"));
            }
        }
        pos_ = end;
        if (out) out->append(text_.data() + run, end - run);
        if (pos_ >= text_.size()) return std::unexpected(error_at_last("EOF while parsing a string"));
        auto c = static_cast<unsigned char>(text_[pos_]);
        if (c == '"') {
            ++pos_;
            return {};
        }
        if (c < 0x20)
            return std::unexpected(error_at_next("control character (\\u0000-\\u001F) found while parsing a string"));
        // A backslash.
        ++pos_;
        if (pos_ >= text_.size()) return std::unexpected(error_at_last("EOF while parsing a string"));
        char e = text_[pos_];
        ++pos_;
        char plain;
        switch (e) {
            case '"': plain = '"'; break;
            case '\\': plain = '\\'; break;
            case '/': plain = '/'; break;
            case 'b': plain = '\b'; break;
            case 'f': plain = '\f'; break;
            case 'n': plain = '\n'; break;
            case 'r': plain = '\r'; break;
            case 't': plain = '\t'; break;
            case 'u': {
                unsigned cp;
                if (auto r = hex4(cp); !r) return std::unexpected(r.error());
                if (cp >= 0xDC00 && cp <= 0xDFFF)
                    return std::unexpected(error_at_last("lone leading surrogate in hex escape"));
                if (cp >= 0xD800 && cp <= 0xDBFF) {
                    if (pos_ + 1 >= text_.size() || text_[pos_] != '\\' || text_[pos_ + 1] != 'u')
                        return std::unexpected(error_at_last("unexpected end of hex escape"));
                    pos_ += 2;
                    unsigned low;
                    if (auto r = hex4(low); !r) return std::unexpected(r.error());
                    if (low < 0xDC00 || low > 0xDFFF)
                        return std::unexpected(error_at_last("lone leading surrogate in hex escape"));
                    cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                }
                if (out) {
                    const char32_t escaped = cp;
                    push_chars_utf8(*out, std::u32string_view(&escaped, 1));
                }
                continue;
            }
            default:
                --pos_;
                return std::unexpected(error_at_next("invalid escape"));
        }
        if (out) *out += plain;
    }
}

template <bool Build>
std::expected<JsonTextReader::Walked<Build>, std::string> JsonTextReader::walk() {
    using Out = std::expected<Walked<Build>, std::string>;
    // The built value, or the mark that one was checked.
    auto made = []([[maybe_unused]] auto&& make) -> Out {
        if constexpr (Build)
            return make();
        else
            return Skipped{};
    };
    auto fail = [](std::string why) -> Out { return std::unexpected(std::move(why)); };
    char c = peek();
    switch (c) {
        case '\0':
            if (pos_ >= text_.size()) return fail(error_at_last("EOF while parsing a value"));
            return fail(error_at_next("expected value"));
        case 'n':
            if (auto r = literal("null"); !r) return fail(r.error());
            return made([] { return Json(nullptr); });
        case 't':
            if (auto r = literal("true"); !r) return fail(r.error());
            return made([] { return Json(true); });
        case 'f':
            if (auto r = literal("false"); !r) return fail(r.error());
            return made([] { return Json(false); });
        case '"': {
            if constexpr (Build) {
                auto s = string();
                if (!s) return fail(std::move(s.error()));
                return Json(std::move(*s));
            } else {
                if (auto r = string_into(nullptr); !r) return fail(std::move(r.error()));
                return Skipped{};
            }
        }
        case '[': {
            JsonArray arr;
            auto done = array([&]() -> Step {
                // Arrays of numbers are the large ones: a run of them is
                // checked here at once. Up to 18 digits always fit a 64-bit
                // integer, so there is nothing to convert.
                if constexpr (!Build)
                    if (skip_integer_words() || take_integer_run(18, [](std::uint64_t) { return true; })) return {};
                auto v = walk<Build>();
                if (!v) return std::unexpected(std::move(v.error()));
                if constexpr (Build) arr.push_back(std::move(*v));
                return {};
            });
            if (!done) return fail(std::move(done.error()));
            return made([&] { return Json(std::move(arr)); });
        }
        case '{': {
            JsonObject obj;
            auto done = object([&](std::string key) -> Step {
                auto v = walk<Build>();
                if (!v) return std::unexpected(std::move(v.error()));
                if constexpr (Build) obj.insert_or_assign(std::move(key), std::move(*v));
                return {};
            });
            if (!done) return fail(std::move(done.error()));
            return made([&] { return Json(std::move(obj)); });
        }
        default: {
            if (c != '-' && (c < '0' || c > '9')) return fail(error_at_next("expected value"));
            auto n = number();
            if (!n) return fail(std::move(n.error()));
            return made([&] { return std::move(*n); });
        }
    }
}

std::expected<Json, std::string> JsonTextReader::value() { return walk<true>(); }

std::expected<std::string_view, std::string> JsonTextReader::skip() {
    peek();
    const std::size_t start = pos_;
    if (auto done = walk<false>(); !done) return std::unexpected(std::move(done.error()));
    return text_.substr(start, pos_ - start);
}

std::expected<Json, std::string> parse_json_value(std::string_view bytes) {
    JsonTextReader reader(bytes);
    auto v = reader.value();
    if (!v) return v;
    if (auto end = reader.finish(); !end) return std::unexpected(end.error());
    return v;
}

std::expected<void, std::string> check_json_text(std::string_view bytes) {
    JsonTextReader reader(bytes);
    if (auto v = reader.skip(); !v) return std::unexpected(std::move(v.error()));
    return reader.finish();
}

}  // namespace base
