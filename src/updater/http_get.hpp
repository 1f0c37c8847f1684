// One HTTP GET through libcurl for the updater: https with the system's
// certificate checks, plain http only for a loopback host, HTTP/1.1 (so that
// every answer has its reason phrase), redirects followed to https only.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace updater {

// True for https addresses, and for http ones whose host is loopback
// (127.0.0.0/8, ::1, localhost).
bool address_allowed(std::string_view url);

// A Content-Length value that is a plain unsigned decimal number; none for
// anything else.
std::optional<std::uint64_t> plain_length(std::string_view value);

struct HttpGet {
    std::string url;
    std::string accept;  // the Accept header
    // Called for every piece of a success (2xx) answer's body as it arrives,
    // with the announced length when there is one; a text stops the transfer
    // and becomes the failure.
    std::function<std::optional<std::string>(std::string_view piece, std::optional<std::uint64_t> announced)>
        on_piece;
    long connect_timeout_seconds = 30;
    // The longest the whole request may take, connecting included (0:
    // no limit); past it the transfer stops and fails with `past_deadline`.
    std::chrono::seconds deadline{0};
    std::string past_deadline;
};

struct HttpStatus {
    long code = 0;
    std::string reason;  // the status line's reason phrase
};

// The final answer's status; the failure text when no answer came, a piece
// was refused, or the address is not allowed.
std::expected<HttpStatus, std::string> http_get(const HttpGet& request);

}  // namespace updater
