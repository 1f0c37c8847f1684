// The page files as the headless shell sends them, made once per run: each
// HTML page decompressed with the run's bridge already in it, every other
// file as it is stored (Brotli) and decompressed. A request then costs a
// look-up and the write onto the socket.
#pragma once

#include <map>
#include <span>
#include <string>
#include <string_view>

namespace platform::headless {

struct PageFile {
    std::string content_type;
    std::string plain;                       // the bytes as the page reads them
    std::span<const unsigned char> brotli;  // the same bytes in Brotli; empty for a page (the bridge is not in them)
};

class PageFiles {
public:
    explicit PageFiles(std::string_view bridge_script);

    // The file that answers a request path, as shell::resolve_asset_key
    // picks it; none when its stored bytes did not decompress.
    const PageFile* find(std::string_view request_path) const;

private:
    std::map<std::string, PageFile, std::less<>> files_;
};

// Whether an Accept-Encoding header takes "br" (and does not refuse it with q=0).
bool accepts_brotli(std::string_view accept_encoding);

}  // namespace platform::headless
