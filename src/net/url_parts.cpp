/*
 * Parses an address into four copied texts, so nothing of libcurl's parser outlives the call.
 */
#include "net/url_parts.hpp"

#include <curl/curl.h>

#include <memory>

namespace net {

std::expected<UrlParts, std::string> parse_url(std::string_view url) {
    std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> u(curl_url(), &curl_url_cleanup);
    if (!u) return std::unexpected(std::string(kNoUrlParser));
    // Flag 0 neither guesses a missing scheme nor accepts one libcurl does not support.
    if (CURLUcode code = curl_url_set(u.get(), CURLUPART_URL, std::string(url).c_str(), 0); code != CURLUE_OK)
        return std::unexpected(std::string(curl_url_strerror(code)));
    auto part = [&](CURLUPart which) {
        char* text = nullptr;
        std::string out;
        if (curl_url_get(u.get(), which, &text, 0) == CURLUE_OK && text) out = text;
        // The text is libcurl's own allocation; null is allowed.
        curl_free(text);
        return out;
    };
    return UrlParts{part(CURLUPART_SCHEME), part(CURLUPART_HOST), part(CURLUPART_PATH), part(CURLUPART_QUERY)};
}

}  // namespace net
