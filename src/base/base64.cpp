/*
 * Converts between bytes and Base64 text with OpenSSL's block functions. Decoding checks the
 * characters first, then the length, then the unused bits of the last symbol, and only then calls
 * OpenSSL; that order also settles which error a text with several faults gets.
 */
#include "base/base64.hpp"

#include <openssl/evp.h>

namespace base {

namespace {

int symbol_value(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

// The unsigned cast keeps bytes above 0x7F from giving a negative index; a line feed comes out as
// 0x0a.
std::string byte_text(char c) {
    static constexpr char kHex[] = "0123456789abcdef";
    auto u = static_cast<unsigned char>(c);
    return std::string("0x") + kHex[u >> 4] + kHex[u & 15];
}

}  // namespace

std::string encode_base64(std::string_view bytes) {
    // Four symbols for each started group of three bytes, plus one for the NUL that
    // EVP_EncodeBlock appends: 4 bytes reserve 9, and the resize leaves 8.
    std::string out((bytes.size() + 2) / 3 * 4 + 1, '\0');
    int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                            reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
    out.resize(static_cast<std::size_t>(n));
    return out;
}

std::expected<std::string, std::string> decode_base64(std::string_view text) {
    // OpenSSL's block decoder skips white space and is loose about padding:
    // the text is checked here first.
    std::size_t pads = 0;
    while (pads < text.size() && pads < 2 && text[text.size() - 1 - pads] == '=') ++pads;
    // At most two pads are counted, so in "A===" data is 2 and the '=' at offset 1 is refused.
    std::size_t data = text.size() - pads;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '=' && i >= data) continue;
        if (c == '=') return std::unexpected("invalid padding at offset " + std::to_string(i));
        if (symbol_value(c) < 0)
            return std::unexpected("invalid character " + byte_text(c) + " at offset " + std::to_string(i));
    }
    if (text.size() % 4 != 0) return std::unexpected("invalid length " + std::to_string(text.size()));
    if (pads) {
        int last = symbol_value(text[data - 1]);
        // One pad leaves 2 unused bits in the last symbol, two pads leave 4. "QQ==" passes (16 &
        // 15 is 0), but "QR==" is refused at offset 1 (17 & 15 is 1).
        int stray = pads == 1 ? last & 0x3 : last & 0xF;
        if (stray) return std::unexpected("trailing bits set at offset " + std::to_string(data - 1));
    }
    std::string out(text.size() / 4 * 3, '\0');
    int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                            reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
    if (n < 0) return std::unexpected(std::string("invalid base64"));
    out.resize(static_cast<std::size_t>(n) - pads);  // the block decoder counts pad bytes as zeros
    return out;
}

}  // namespace base
