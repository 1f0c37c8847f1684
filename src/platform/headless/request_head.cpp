#include "platform/headless/request_head.hpp"

#include <algorithm>

namespace platform::headless {

void scan_head(HeadScan& scan, std::string_view bytes) {
    // Only the bytes a head within the bounds could have are looked at.
    const std::size_t limit = std::min(bytes.size(), kHeadMaxBytes);
    while (scan.state == HeadState::incomplete && scan.scanned < limit) {
        const std::size_t end = bytes.substr(0, limit).find('\n', scan.scanned);
        if (end == std::string_view::npos) {
            scan.scanned = limit;
            break;
        }
        const std::size_t length = end - scan.line_start;
        scan.scanned = scan.line_start = end + 1;
        // A bare line feed ends a line too, so that no head the library
        // might take is cut short.
        if (length == 0 || (length == 1 && bytes[end - 1] == '\r')) {
            scan.state = HeadState::complete;
            scan.head_bytes = end + 1;
        } else {
            scan.has_request_line = true;
            if (++scan.lines > kHeadMaxLines) scan.state = HeadState::too_large;
        }
    }
    if (scan.state == HeadState::incomplete && bytes.size() >= kHeadMaxBytes) scan.state = HeadState::too_large;
}

}  // namespace platform::headless
