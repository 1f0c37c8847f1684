/*
 * Checks the lookup of embedded page files: a request path is resolved to a key of the asset
 * table, the key gives the decompressed bytes, and the name alone gives the content type. A path
 * that matches no file resolves to the index page, but asking for the bytes of an unknown key
 * fails.
 */
#include <gtest/gtest.h>

#include "shell/assets.hpp"

using namespace shell;

namespace {

TEST(Assets, RequestPathsFindTheirFile) {
    struct Case {
        const char* request;
        const char* key;
    };
    // Percent escapes are decoded before the lookup: %5F becomes an underscore and %2F a real
    // slash. A missing .html or leading slash is added and a trailing slash dropped.
    const Case cases[] = {
        {"", "/index.html"},
        {"/", "/index.html"},
        {"/index.html", "/index.html"},
        {"/wrap2", "/wrap2.html"},
        {"/wrap2/", "/wrap2.html"},
        {"/wrap2.html", "/wrap2.html"},
        {"/_shot", "/_shot.html"},
        {"/%5Fshot.html", "/_shot.html"},
        {"/img/kavo.png", "/img/kavo.png"},
        {"/img%2Fkavo.png", "/img/kavo.png"},
        {"/nope/deeper", "/index.html"},
        {"/img", "/index.html"},
        {"/../index.html", "/index.html"},
        {"img/kavo.png", "/img/kavo.png"},
        // taken into the page: no files of their own
        {"/mihon.js", "/index.html"},
        {"/js/routing.js", "/index.html"},
        {"/css/tokens.css", "/index.html"},
        {"/%zz", "/index.html"},
    };
    for (const auto& c : cases) EXPECT_EQ(shell::resolve_asset_key(c.request), c.key) << c.request;
}

TEST(Assets, EveryEntryDecompressesToItsSize) {
    ASSERT_FALSE(shell::asset_table().empty());
    for (const auto& a : shell::asset_table()) {
        EXPECT_TRUE(a.key.starts_with('/')) << a.key;
        auto bytes = shell::asset_bytes(a.key);
        ASSERT_TRUE(bytes) << a.key;
        EXPECT_EQ(bytes->size(), a.size) << a.key;
    }
    auto png = shell::asset_bytes("/img/kavo.png");
    ASSERT_TRUE(png);
    // The length is passed because the size bytes below contain zeros, which would end a plain C
    // string. Width and height start at byte 16, after the signature, chunk length and chunk type.
    EXPECT_EQ(png->substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
    // 128 x 128 in the IHDR chunk
    EXPECT_EQ(png->substr(16, 8), std::string("\0\0\0\x80\0\0\0\x80", 8));
    EXPECT_FALSE(shell::asset_bytes("/missing.html"));
    EXPECT_FALSE(shell::asset_bytes("index.html"));  // keys begin with "/"
}

TEST(Assets, ContentTypesFromTheName) {
    EXPECT_EQ(shell::content_type_for("/index.html"), "text/html");
    // No file of this name needs to exist.
    EXPECT_EQ(shell::content_type_for("/mihon.js"), "text/javascript");
    EXPECT_EQ(shell::content_type_for("/img/kavo.png"), "image/png");
    EXPECT_EQ(shell::content_type_for("/css/base.css"), "text/css");
    EXPECT_EQ(shell::content_type_for("/blob"), "application/octet-stream");
}

}  // namespace
