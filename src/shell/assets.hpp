// The page files carried inside the executable, Brotli-compressed, and how a
// request path of the web view finds one of them.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace shell {

struct Asset {
    std::string_view key;  // path inside the page folder, with a leading "/"
    std::span<const unsigned char> brotli;
    std::size_t size;  // before compression
};

// Generated at build time from the files under ui/.
std::span<const Asset> asset_table();

// The decompressed bytes stored under `key`, or none. Nothing is cached:
// each call decompresses anew.
std::optional<std::string> asset_bytes(std::string_view key);

// The key that answers a request path: one trailing "/" dropped, percent-
// decoded, "index.html" for the empty path, then the path itself, the path
// with ".html", the path with "/index.html", and at last "/index.html".
std::string resolve_asset_key(std::string_view request_path);

// The content type for a file name (HTML, script, style, image, ...).
std::string_view content_type_for(std::string_view key);

}  // namespace shell
