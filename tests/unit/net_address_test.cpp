// The address rule every outside request passes, and the URL parts it reads.
#include <gtest/gtest.h>

#include "net/address_rule.hpp"
#include "net/url_parts.hpp"

namespace {

TEST(NetAddressRule, HttpsAnywhereAndPlainHttpOnlyForThisMachine) {
    const std::pair<const char*, bool> cases[] = {
        {"https://api.stripe.com/v1/charges", true},
        {"https://127.0.0.1:8443/x", true},
        {"http://127.0.0.1:9/x", true},
        {"http://127.1.2.3/", true},
        {"http://localhost:27851/callback", true},
        {"http://[::1]:80/", true},
        {"http://127.0.0.1.example.com/", false},
        {"http://128.0.0.1/", false},
        {"http://updates.kavo.example/latest.json", false},
        {"ftp://127.0.0.1/x", false},
        {"not an address", false},
        {"", false},
    };
    for (const auto& [url, allowed] : cases) EXPECT_EQ(net::address_allowed(url), allowed) << url;
}

TEST(NetAddressRule, TheRefusalNamesTheAddress) {
    EXPECT_EQ(net::refused_address_text("http://example.com/"),
              "only https addresses are allowed (plain http only for a loopback host): http://example.com/");
}

// A missing query reads as empty text and is no error, while a text without a scheme is one. Each
// ASSERT_TRUE ends the test before -> could touch a failed result.
TEST(NetUrlParts, PartsAreReadAndAMissingPartIsEmpty) {
    auto parts = net::parse_url("http://127.0.0.1/callback?code=a&state=b");
    ASSERT_TRUE(parts) << parts.error();
    EXPECT_EQ(parts->scheme, "http");
    EXPECT_EQ(parts->host, "127.0.0.1");
    EXPECT_EQ(parts->path, "/callback");
    EXPECT_EQ(parts->query, "code=a&state=b");
    auto bare = net::parse_url("https://api.stripe.com");
    ASSERT_TRUE(bare) << bare.error();
    EXPECT_EQ(bare->query, "");
    EXPECT_FALSE(net::parse_url("no scheme here"));
}

}  // namespace
