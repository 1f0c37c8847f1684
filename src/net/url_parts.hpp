// An address read by libcurl's URL parser, the one every part of the
// program uses, so that what is checked is what is requested.
#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace net {

// A part the address lacks is the empty text.
struct UrlParts {
    std::string scheme;
    std::string host;
    std::string path;
    std::string query;
};

// The failure text when libcurl cannot make a parser at all.
inline constexpr std::string_view kNoUrlParser = "URL parser unavailable";

// The parts, or the parser's reason (kNoUrlParser, or libcurl's text).
std::expected<UrlParts, std::string> parse_url(std::string_view url);

}  // namespace net
