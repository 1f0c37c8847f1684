#include "sales/csv_decode.hpp"

#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>

#include "base/text.hpp"

namespace sales {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// How many bytes of a broken UTF-8 sequence make one replacement: the lead
// byte and the continuation bytes that still fitted it (the maximal part
// that could have begun a character).
std::size_t broken_utf8_length(std::string_view bytes) {
    auto lead = static_cast<unsigned char>(bytes[0]);
    std::size_t need = lead >= 0xC2 && lead <= 0xDF ? 2 : lead >= 0xE0 && lead <= 0xEF ? 3 : lead >= 0xF0 && lead <= 0xF4 ? 4 : 1;
    std::size_t taken = 1;
    while (taken < need && taken < bytes.size()) {
        auto c = static_cast<unsigned char>(bytes[taken]);
        unsigned char low = 0x80, high = 0xBF;
        if (taken == 1) {
            if (lead == 0xE0) low = 0xA0;
            if (lead == 0xED) high = 0x9F;
            if (lead == 0xF0) low = 0x90;
            if (lead == 0xF4) high = 0x8F;
        }
        if (c < low || c > high) break;
        ++taken;
    }
    return taken;
}

std::string decode_utf16(std::span<const unsigned char> bytes, bool little_endian) {
    std::u32string chars;
    chars.reserve(bytes.size() / 2);
    auto unit = [&](std::size_t at) {
        return little_endian ? static_cast<std::uint32_t>(bytes[at] | (bytes[at + 1] << 8))
                             : static_cast<std::uint32_t>((bytes[at] << 8) | bytes[at + 1]);
    };
    std::size_t at = 0;
    for (; at + 1 < bytes.size(); at += 2) {
        std::uint32_t u = unit(at);
        if (u >= 0xD800 && u <= 0xDBFF && at + 3 < bytes.size()) {
            std::uint32_t low = unit(at + 2);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                chars.push_back(static_cast<char32_t>(0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00)));
                at += 2;
                continue;
            }
        }
        chars.push_back(u >= 0xD800 && u <= 0xDFFF ? U'\uFFFD' : static_cast<char32_t>(u));
    }
    // A lone odd last byte is no character: it is left out.
    std::string out;
    out.reserve(chars.size() * 3);
    base::push_chars_utf8(out, chars);
    return out;
}

// Excel's "Shift_JIS" is Windows code page 932: glibc's SHIFT_JIS would turn
// the backslash into a yen sign and refuse the circled digits.
std::string decode_cp932(std::span<const unsigned char> bytes) {
    std::string out;
    iconv_t cd = iconv_open("UTF-8", "CP932");
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        // No converter on this system: ASCII survives, the rest is marked.
        for (unsigned char b : bytes) out += b < 0x80 ? std::string(1, static_cast<char>(b)) : std::string(kReplacement);
        return out;
    }
    char* in = reinterpret_cast<char*>(const_cast<unsigned char*>(bytes.data()));
    std::size_t in_left = bytes.size();
    // Three bytes of UTF-8 for each byte read is the most CP932 gives (one
    // replacement per undecodable byte included), so the text fits one
    // buffer, which is not filled with zeros first.
    out.resize_and_overwrite(bytes.size() * 3 + 16, [&](char* buffer, std::size_t size) {
        char* dst = buffer;
        std::size_t dst_left = size;
        while (in_left > 0) {
            if (iconv(cd, &in, &in_left, &dst, &dst_left) != static_cast<std::size_t>(-1)) break;
            // A byte that starts no character, or a lead byte cut off at the
            // end: one replacement, then on with the next byte.
            if (errno == E2BIG || dst_left < kReplacement.size()) break;  // not with the room above
            dst = std::copy(kReplacement.begin(), kReplacement.end(), dst);
            dst_left -= kReplacement.size();
            ++in;
            --in_left;
        }
        return static_cast<std::size_t>(dst - buffer);
    });
    iconv_close(cd);
    return out;
}

}  // namespace

std::string repair_utf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    std::size_t at = 0;
    while (at < bytes.size()) {
        // Long runs of ASCII and whole characters are copied as they stand.
        std::size_t start = at;
        while (at < bytes.size()) {
            if (static_cast<unsigned char>(bytes[at]) < 0x80) {
                ++at;
                continue;
            }
            std::size_t n = base::well_formed_length(bytes.substr(at));
            if (n == 0) break;
            at += n;
        }
        out.append(bytes.substr(start, at - start));
        if (at < bytes.size()) {
            out += kReplacement;
            at += broken_utf8_length(bytes.substr(at));
        }
    }
    return out;
}

DecodedCsv decode_csv_bytes(std::span<const unsigned char> bytes) {
    std::string_view view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    if (view.starts_with("\xEF\xBB\xBF")) return {repair_utf8(view.substr(3)), "utf-8"};
    if (base::is_valid_utf8(view)) return {std::string(view), "utf-8"};
    if (bytes.size() >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFE) return {decode_utf16(bytes.subspan(2), true), "utf-16le"};
    if (bytes.size() >= 2 && bytes[0] == 0xFE && bytes[1] == 0xFF) return {decode_utf16(bytes.subspan(2), false), "utf-16be"};
    return {decode_cp932(bytes), "shift_jis"};
}

DecodedCsv decode_csv_bytes(std::string&& bytes) {
    if (!bytes.starts_with("\xEF\xBB\xBF") && base::is_valid_utf8(bytes)) return {std::move(bytes), "utf-8"};
    return decode_csv_bytes(std::span(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()));
}

}  // namespace sales
