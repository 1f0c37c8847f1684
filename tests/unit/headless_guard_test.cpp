/*
 * Checks the rules by which a request is let in and a page is prepared: Host and Origin against
 * the port, the token, its cookie, and the spot where the bridge script lands. The functions are
 * called directly on strings, so no server runs and 4000 is only an argument.
 */
#include <gtest/gtest.h>

#include "platform/headless/guard.hpp"
#include "platform/headless/server.hpp"

using namespace platform::headless;

namespace {

TEST(HeadlessGuard, HostsAndOrigins) {
    EXPECT_TRUE(host_allowed("127.0.0.1:4000", 4000));
    EXPECT_TRUE(host_allowed("localhost:4000", 4000));
    // The whole text must match, case included: a missing port or a longer tail is refused.
    const char* bad_hosts[] = {"evil.example:4000", "127.0.0.1:4001", "127.0.0.1", "", "127.0.0.1:4000.evil",
                               "LOCALHOST:4000", "[::1]:4000"};
    for (const char* h : bad_hosts) EXPECT_FALSE(host_allowed(h, 4000)) << h;

    // An absent Origin passes, but one present as "" or "null" does not.
    EXPECT_TRUE(origin_allowed(std::nullopt, 4000));
    EXPECT_TRUE(origin_allowed("http://127.0.0.1:4000", 4000));
    EXPECT_TRUE(origin_allowed("http://localhost:4000", 4000));
    const char* bad_origins[] = {"http://evil.example", "null", "", "https://127.0.0.1:4000",
                                 "http://127.0.0.1:4001", "http://127.0.0.1:4000/"};
    for (const char* o : bad_origins) EXPECT_FALSE(origin_allowed(std::string_view(o), 4000)) << o;
}

TEST(HeadlessGuard, TokensAndCookies) {
    auto a = new_token();
    auto b = new_token();
    EXPECT_EQ(a.size(), 64u);
    EXPECT_EQ(a.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_NE(a, b);
    EXPECT_TRUE(token_matches(a, a));
    EXPECT_FALSE(token_matches(b, a));
    EXPECT_FALSE(token_matches(a.substr(0, 63), a));
    EXPECT_FALSE(token_matches("", ""));  // no token, no entry

    EXPECT_EQ(cookie_value("a=1; torvanel_token=abc; b=2", "torvanel_token"), "abc");
    EXPECT_EQ(cookie_value("torvanel_token=abc", "torvanel_token"), "abc");
    // The name must match from its start; a plain substring search would find it at offset 1 and
    // return "abc".
    EXPECT_EQ(cookie_value("xtorvanel_token=abc", "torvanel_token"), "");
    EXPECT_EQ(cookie_value("", "torvanel_token"), "");
}

TEST(HeadlessServer, BridgeGoesBeforeTheFirstScript) {
    EXPECT_EQ(inject_bridge("<!DOCTYPE html><html><head><meta charset=\"utf-8\"><script src=\"mihon.js\"></script>", "B"),
              "<!DOCTYPE html><html><head><script>B</script><meta charset=\"utf-8\"><script src=\"mihon.js\"></script>");
    EXPECT_EQ(inject_bridge("<head lang=\"ja\">x", "B"), "<head lang=\"ja\"><script>B</script>x");
    // Here a script precedes the head, so inserting after <head> would let early() run before the
    // bridge.
    EXPECT_EQ(inject_bridge("<script>early()</script><head></head>", "B"), "<script>B</script><script>early()</script><head></head>");
    EXPECT_EQ(inject_bridge("plain", "B"), "<script>B</script>plain");
}

}  // namespace
