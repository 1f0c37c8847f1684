// The head's bounds on bytes alone: where a head ends, when it is over the
// bounds, and that a head arriving a byte at a time is judged as one that
// comes whole.
#include <gtest/gtest.h>

#include <string>

#include "platform/headless/request_head.hpp"

using namespace platform::headless;

namespace {

std::string head_of(std::size_t lines, std::size_t fill = 0) {
    std::string head = "GET / HTTP/1.1\r\n";
    for (std::size_t i = 1; i < lines; ++i) head += "X-" + std::to_string(i) + ": a\r\n";
    if (fill > 0) head += "X-Fill: " + std::string(fill - 10, 'f') + "\r\n";
    return head + "\r\n";
}

TEST(RequestHead, BoundsOnLinesAndBytes) {
    const std::string at_bytes = head_of(1, kHeadMaxBytes - head_of(1).size());
    ASSERT_EQ(at_bytes.size(), kHeadMaxBytes);
    struct Case {
        const char* what;
        std::string bytes;
        HeadState state;
        bool request_line;
    };
    const Case cases[] = {
        {"nothing yet", "", HeadState::incomplete, false},
        {"half a request line", "GET / HT", HeadState::incomplete, false},
        {"a request line", "GET / HTTP/1.1\r\n", HeadState::incomplete, true},
        {"a whole head", head_of(3), HeadState::complete, true},
        {"bare line feeds", "GET / HTTP/1.1\nHost: a\n\n", HeadState::complete, true},
        {"100 lines", head_of(100), HeadState::complete, true},
        {"101 lines", head_of(101), HeadState::too_large, true},
        {"101 lines, the head not ended", head_of(101).substr(0, head_of(101).size() - 2), HeadState::too_large, true},
        {"16 KiB", at_bytes, HeadState::complete, true},
        {"16 KiB and a byte", head_of(1, kHeadMaxBytes + 1 - head_of(1).size()), HeadState::too_large, true},
        {"16 KiB of one line", std::string(kHeadMaxBytes, 'a'), HeadState::too_large, false},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        HeadScan whole;
        scan_head(whole, k.bytes);
        EXPECT_EQ(whole.state, k.state);
        EXPECT_EQ(whole.has_request_line, k.request_line);
        HeadScan bytewise;
        for (std::size_t n = 0; n <= k.bytes.size() && bytewise.state == HeadState::incomplete; ++n)
            scan_head(bytewise, std::string_view(k.bytes).substr(0, n));
        EXPECT_EQ(bytewise.state, k.state);
        EXPECT_EQ(bytewise.head_bytes, whole.head_bytes);
    }
}

// What follows the head is not the head's: it begins where the head ends.
TEST(RequestHead, TheBodyBeginsAfterTheEmptyLine) {
    const std::string head = head_of(4);
    HeadScan scan;
    scan_head(scan, head + "{\"a\":1}\r\n\r\n");
    EXPECT_EQ(scan.state, HeadState::complete);
    EXPECT_EQ(scan.head_bytes, head.size());
}

}  // namespace
