/*
 * Encodes and decodes form text byte by byte. form_serialize and form_parse do the joining and
 * splitting and leave each name and value to form_encode and form_decode; decoded text ends in
 * lossy_utf8.
 */
#include "net/url_form.hpp"

#include "base/text.hpp"

namespace net {

namespace {

bool stays(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '*' || c == '-' ||
           c == '.' || c == '_';
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

std::string form_decode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '+') {
            out += ' ';
        } else if (c == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 && hex_value(text[i + 2]) >= 0) {
            // "%E3" gives 14 * 16 + 3 = 227; the loop's own step passes the third character. The
            // decoded byte is not looked at again, so "%2B" stays a plus sign.
            out += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
            i += 2;
        } else {
            out += c;
        }
    }
    // Done once at the end, because a character of several bytes comes as several escapes.
    return lossy_utf8(out);
}

}  // namespace

std::string form_encode(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (char ch : text) {
        // char may be signed; a negative value would give a wrong index into kHex.
        auto c = static_cast<unsigned char>(ch);
        if (stays(c)) {
            out += ch;
        } else if (c == ' ') {
            out += '+';
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 0x0F];
        }
    }
    return out;
}

std::string form_serialize(const FormPairs& pairs) {
    std::string out;
    for (const auto& [name, value] : pairs) {
        // Each pair writes at least "=", so an empty `out` means the first pair.
        if (!out.empty()) out += '&';
        out += form_encode(name);
        out += '=';
        out += form_encode(value);
    }
    return out;
}

FormPairs form_parse(std::string_view query) {
    FormPairs out;
    while (!query.empty()) {
        auto amp = query.find('&');
        std::string_view piece = query.substr(0, amp);
        query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
        if (piece.empty()) continue;
        // Only the first "=" splits, and before decoding: "k=a=b" gives "k" and "a=b", and "%3D"
        // never splits.
        auto eq = piece.find('=');
        std::string_view name = piece.substr(0, eq);
        std::string_view value = eq == std::string_view::npos ? std::string_view() : piece.substr(eq + 1);
        out.emplace_back(form_decode(name), form_decode(value));
    }
    return out;
}

std::string lossy_utf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    while (!bytes.empty()) {
        std::size_t n = base::well_formed_length(bytes);
        if (n == 0) {
            out += "\xEF\xBF\xBD";
            // One byte is skipped, or the loop would never end.
            n = 1;
        } else {
            out.append(bytes.substr(0, n));
        }
        bytes.remove_prefix(n);
    }
    return out;
}

}  // namespace net
