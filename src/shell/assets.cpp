/*
 * Finds embedded page files and unpacks them. resolve_asset_key() turns a request path into a key,
 * which asset_bytes() unpacks and content_type_for() maps to a type by its extension. Lookups scan
 * the generated table and compare keys exactly, including case.
 */
#include "shell/assets.hpp"

#include <brotli/decode.h>

#include <array>
#include <utility>

namespace shell {

namespace {

const Asset* find_asset(std::string_view key) {
    for (const auto& a : asset_table())
        if (a.key == key) return &a;
    return nullptr;
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// "%XX" becomes its byte; a "%" not followed by two hex digits stays as it is.
std::string percent_decode(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        // Both digits must lie inside the text: "%41" passes with 2 < 3 and gives "A", while "%4"
        // is copied unchanged. Decoded output is not decoded again, so "%2541" becomes "%41".
        if (s[i] == '%' && i + 2 < s.size() + 0 && hex_value(s[i + 1]) >= 0 && hex_value(s[i + 2]) >= 0) {
            out += static_cast<char>(hex_value(s[i + 1]) * 16 + hex_value(s[i + 2]));
            i += 2;
        } else {
            out += s[i];
        }
    }
    return out;
}

}  // namespace

std::optional<std::string> asset_bytes(std::string_view key) {
    const Asset* a = find_asset(key);
    if (!a) return std::nullopt;
    std::string out(a->size, '\0');
    std::size_t decoded = out.size();
    // The one-shot decoder needs its whole output buffer in advance, sized from the table. Data
    // that does not fit, or comes out shorter, yields none instead of a partial file.
    if (BrotliDecoderDecompress(a->brotli.size(), a->brotli.data(), &decoded,
                                reinterpret_cast<uint8_t*>(out.data())) != BROTLI_DECODER_RESULT_SUCCESS ||
        decoded != a->size)
        return std::nullopt;
    return out;
}

std::string resolve_asset_key(std::string_view request_path) {
    if (request_path.ends_with('/')) request_path.remove_suffix(1);
    std::string path = percent_decode(request_path);
    if (path.empty()) return "/index.html";
    if (path.front() != '/') path.insert(path.begin(), '/');
    // For "manual/" this tries "/manual", "/manual.html" and "/manual/index.html".
    for (const std::string& candidate : {path, path + ".html", path + "/index.html"})
        if (find_asset(candidate)) return candidate;
    // An unknown path gets the start page, so a caller cannot tell from the key that nothing
    // matched.
    return "/index.html";
}

std::string_view content_type_for(std::string_view key) {
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 12> kTypes{{
        {".html", "text/html"},
        {".js", "text/javascript"},
        {".mjs", "text/javascript"},
        {".css", "text/css"},
        {".png", "image/png"},
        {".jpg", "image/jpeg"},
        {".svg", "image/svg+xml"},
        {".ico", "image/vnd.microsoft.icon"},
        {".json", "application/json"},
        {".csv", "text/csv"},
        {".woff2", "font/woff2"},
        {".txt", "text/plain"},
    }};
    for (const auto& [ext, type] : kTypes)
        if (key.ends_with(ext)) return type;
    return "application/octet-stream";
}

}  // namespace shell
