// The bounds of a request's head, checked on its bytes as they arrive and
// before the library reads any of them: the library itself holds a head
// to no number of lines and grows a line for as long as it comes.
#pragma once

#include <cstddef>
#include <string_view>

namespace platform::headless {

// The request line and its header lines; the empty line that ends the
// head is not counted.
inline constexpr std::size_t kHeadMaxLines = 100;
// Every byte up to and including the empty line's end.
inline constexpr std::size_t kHeadMaxBytes = std::size_t{16} << 10;

enum class HeadState {
    incomplete,   // more bytes may still make a head within the bounds
    complete,     // the head ends within the bounds
    too_large,    // over the bounds: answered 431 and closed
};

struct HeadScan {
    HeadState state = HeadState::incomplete;
    bool has_request_line = false;
    std::size_t head_bytes = 0;  // when complete: where what follows the head begins
    // Where the scan stands, so that a head arriving a byte at a time is
    // scanned once, not once per byte.
    std::size_t lines = 0;
    std::size_t line_start = 0;
    std::size_t scanned = 0;
};

// `bytes` are a connection's bytes from the start of a request on, the
// ones scanned before among them unchanged; the scan goes on from where
// it stopped.
void scan_head(HeadScan& scan, std::string_view bytes);

// The answer to a head over the bounds, and the one to a head that came
// too slowly; both end the connection.
inline constexpr std::string_view kHeadTooLargeAnswer =
    "HTTP/1.1 431 Request Header Fields Too Large\r\nConnection: close\r\nContent-Length: 0\r\n\r\n";
inline constexpr std::string_view kHeadTooSlowAnswer =
    "HTTP/1.1 400 Bad Request\r\nConnection: close\r\nContent-Length: 0\r\n\r\n";

}  // namespace platform::headless
