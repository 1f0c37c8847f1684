/*
 * Pins the values built into the application's configuration and the rules by which environment
 * variables override them. Tests of fixed values read the object behind app_config() and compare
 * it with literals, or take it apart further, as with the update key and the icon's pixels. The
 * others hold variables in EnvVar objects and then call the lookup functions, so an EnvVar has to
 * be in scope while the lookup runs; inner blocks end one setting before the next case begins.
 */
#include <gtest/gtest.h>

#include <chrono>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "shell/app_config.hpp"
#include "base/base64.hpp"
#include "test_env.hpp"

using namespace shell;

namespace {

using test_support::EnvVar;

// Sets or unsets one environment variable for the life of the object and
// Strict standard Base64 (with padding); nothing for any malformed text.
std::optional<std::string> base64_decode(std::string_view text) {
    auto decoded = base::decode_base64(text);
    if (!decoded) return std::nullopt;
    return *decoded;
}

// Cuts at each newline and drops it. A final newline adds no extra line, but two in a row give an
// empty one: "a\nb\n" yields a and b, while "a\n\nb" yields a, an empty line and b.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1)
        lines.push_back(text.substr(start, nl - start));
    if (start < text.size()) lines.push_back(text.substr(start));
    return lines;
}

TEST(AppConfig, IdentityAndVersionAgreeEverywhere) {
    const shell::AppConfig& c = shell::app_config();
    EXPECT_EQ(c.identifier, "com.kavo.torvanel");
    EXPECT_EQ(c.identifier.size(), 17u);
    EXPECT_EQ(c.product_name, "torvanel");
    EXPECT_EQ(c.version, "1.73.28");
    EXPECT_FALSE(c.identity.main_binary_name.has_value());
    EXPECT_EQ(c.identity.identifier, c.identifier);

    EXPECT_EQ(c.package.version, (shell::SemVer{1, 73, 28, "", ""}));
    EXPECT_EQ(c.package.description, "経営のトルヴァネル（torvanel）");
    EXPECT_FALSE(c.package.authors.empty());

    EXPECT_EQ(c.version_resource.file_version, c.version);
    EXPECT_EQ(c.version_resource.product_version, c.version);
    EXPECT_EQ(c.version_resource.fixed_version, (std::array<std::uint16_t, 4>{1, 73, 28, 0}));
    EXPECT_EQ(c.version_resource.company_name, "kavo");
}

TEST(AppConfig, SemanticVersionsParseStrictly) {
    EXPECT_EQ(shell::parse_semver("2.0.0-rc.1+b7"), (shell::SemVer{2, 0, 0, "rc.1", "b7"}));
    // Each text breaks a different rule: too few numbers, too many, a leading zero, nothing after
    // the hyphen, an empty part between dots, a prefix letter, a second plus sign, and a number
    // beyond 64 bits.
    for (std::string_view bad : {"1.73", "1.73.28.0", "01.2.3", "1.2.3-", "1.2.3-a..b", "v1.2.3", "1.2.3+x+y",
                                 "99999999999999999999.0.0"})
        EXPECT_FALSE(shell::parse_semver(bad).has_value()) << bad;
}

TEST(AppConfig, MainWindowBeforeSetUpPlacesIt) {
    const shell::WindowSettings& w = shell::app_config().main_window;
    EXPECT_EQ(w.label, "main");
    EXPECT_EQ(w.page, "index.html");
    EXPECT_EQ(w.title, "AI-Kavo\uFF06経営アプリ");
    EXPECT_EQ(shell::app_config().main_window_title, w.title);
    EXPECT_EQ(w.width, 1280.0);
    EXPECT_EQ(w.height, 800.0);
    EXPECT_TRUE(w.centred && w.resizable && w.created_at_start && w.visible && w.file_drop);
    EXPECT_FALSE(w.x || w.y || w.min_width || w.max_width);
    EXPECT_FALSE(w.zoom_keys || w.private_mode || w.https_scheme || w.full_screen);
}

TEST(AppConfig, PagesCarryNoPolicyAndReachTheBridgeDirectly) {
    const shell::AppConfig& c = shell::app_config();
    EXPECT_FALSE(c.security.content_security_policy || c.security.dev_content_security_policy);
    EXPECT_TRUE(c.app.bridge_global);
    EXPECT_EQ(c.page_access, shell::PageAccess::Direct);
    EXPECT_EQ(c.packaging.icons.back(), "icons/icon.ico");
    EXPECT_EQ(c.packaging.resources[0], "resources/sample.db");
    EXPECT_EQ(c.global_scripts.size(), 6u);
}

TEST(AppConfig, UpdaterKeyIsAMinisignPublicKey) {
    const shell::UpdaterSettings& u = shell::app_config().updater;
    EXPECT_EQ(u.windows_install_mode, "passive");
    // The lengths depend on each other: a 39-character prefix, 16 hex digits, a newline and 56
    // characters make 112 bytes, or 113 with a final newline, and either needs 38 Base64 groups of
    // 4, which is 152.
    ASSERT_EQ(u.pubkey.size(), 152u);
    auto text = base64_decode(u.pubkey);
    ASSERT_TRUE(text.has_value());
    auto lines = lines_of(*text);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_TRUE(lines[0].starts_with("untrusted comment: minisign public key ")) << lines[0];
    ASSERT_EQ(lines[1].size(), 56u);
    auto key = base64_decode(lines[1]);
    ASSERT_TRUE(key.has_value());
    ASSERT_EQ(key->size(), 42u);  // "Ed", key id, Ed25519 public key
    EXPECT_EQ(key->substr(0, 2), "Ed");
    // The comment names the key id, written as a little-endian number in hex.
    std::string id_hex;
    // The test sees i before the decrement and the body after it, so i runs from 7 to 0 and key
    // bytes 9 down to 2 are written, highest byte first.
    for (std::size_t i = 8; i-- > 0;) {
        static constexpr char kHex[] = "0123456789ABCDEF";
        // Where char is signed, a byte of 0x80 or more would be negative without this cast, and
        // the shift would index outside kHex. A byte 0x3A appends 3, then A.
        const auto byte = static_cast<unsigned char>((*key)[2 + i]);
        id_hex += kHex[byte >> 4];
        id_hex += kHex[byte & 0xF];
    }
    EXPECT_TRUE(lines[0].ends_with(id_hex)) << lines[0];
}

TEST(AppConfig, UpdateSettingsFollowTheEnvironment) {
    {
        EnvVar endpoint("TORVANEL_UPDATE_ENDPOINT", std::nullopt);
        EnvVar key("TORVANEL_UPDATE_PUBKEY", std::nullopt);
        const std::string url = shell::update_endpoint();
        EXPECT_TRUE(url.starts_with("https://")) << url;
        // The search starts at offset 8, past the scheme's own slashes, so the slash found is the
        // one that ends the host. An empty host would put it at exactly 8, which the greater-than
        // check refuses.
        const auto path = url.find('/', std::string_view("https://").size());
        ASSERT_NE(path, std::string::npos) << url;
        EXPECT_GT(path, std::string_view("https://").size()) << url;  // a host
        EXPECT_EQ(url.substr(path), "/latest.json");
        EXPECT_EQ(shell::update_pubkey(), shell::app_config().updater.pubkey);
    }
    {
        EnvVar endpoint("TORVANEL_UPDATE_ENDPOINT", "http://127.0.0.1:5123/latest.json");
        EnvVar key("TORVANEL_UPDATE_PUBKEY", "dGVzdA==");
        EXPECT_EQ(shell::update_endpoint(), "http://127.0.0.1:5123/latest.json");
        EXPECT_EQ(shell::update_pubkey(), "dGVzdA==");
    }
    {
        EnvVar endpoint("TORVANEL_UPDATE_ENDPOINT", "");
        EXPECT_EQ(shell::update_endpoint(), shell::app_config().updater.endpoints[0]);
    }
}

TEST(AppConfig, UpdateDeadlineFollowsTheEnvironment) {
    using std::chrono::seconds;
    // Only a whole positive number of seconds is taken. Zero, a sign, a unit, a leading blank or a
    // number too large for 64 bits gives the same 7200 as an unset variable, not an error.
    const std::pair<std::optional<std::string>, seconds> cases[] = {
        {std::nullopt, seconds(7200)}, {"", seconds(7200)},   {"5", seconds(5)},       {"86400", seconds(86400)},
        {"0", seconds(7200)},          {"-3", seconds(7200)}, {"10s", seconds(7200)},  {"abc", seconds(7200)},
        {" 5", seconds(7200)},         {"99999999999999999999", seconds(7200)},
    };
    for (const auto& [value, expected] : cases) {
        EnvVar deadline("TORVANEL_UPDATE_DEADLINE", value);
        EXPECT_EQ(shell::update_download_deadline(), expected) << value.value_or("(unset)");
    }
}

TEST(AppConfig, ConfigFolderRules) {
    EnvVar fixed("TORVANEL_CONFIG_DIR", std::nullopt);
    EnvVar xdg("XDG_CONFIG_HOME", "/srv/cfg/");
    EnvVar home("HOME", "/home/tanaka");
    EXPECT_EQ(shell::config_dir(), "/srv/cfg/com.kavo.torvanel");
    {
        // A relative folder is passed over as if unset, so the result comes from HOME with .config
        // added.
        EnvVar relative("XDG_CONFIG_HOME", "cfg");
        EXPECT_EQ(shell::config_dir(), "/home/tanaka/.config/com.kavo.torvanel");
    }
    {
        EnvVar unset("XDG_CONFIG_HOME", std::nullopt);
        EXPECT_EQ(shell::config_dir(), "/home/tanaka/.config/com.kavo.torvanel");
        // Declared only after the HOME fallback has been checked, since from here to the end of
        // the block no folder can be derived.
        EnvVar no_home("HOME", std::nullopt);
        auto dir = shell::config_dir();
        ASSERT_FALSE(dir.has_value());
        EXPECT_EQ(dir.error(), "no home folder");
        // An explicit folder needs no HOME and is used as given, without the identifier appended.
        EnvVar given("TORVANEL_CONFIG_DIR", "/tmp/t-cfg");
        EXPECT_EQ(shell::config_dir(), "/tmp/t-cfg");
    }
}

TEST(AppConfig, WindowIconIsOurAmberDisc) {
    const auto icon = shell::app_config().default_window_icon;
    ASSERT_EQ(icon.size(), 1024u);
    // Rows of 16 pixels, 4 bytes each, with alpha at index 3. pixel(8, 9) starts at (9 * 16 + 8) *
    // 4 = 608. The size check above keeps these offsets inside the data.
    auto pixel = [&](std::size_t x, std::size_t y) { return icon.subspan((y * 16 + x) * 4, 4); };
    EXPECT_EQ(pixel(0, 0)[3], 0);    // corners transparent
    EXPECT_EQ(pixel(15, 15)[3], 0);
    EXPECT_EQ(pixel(8, 9)[3], 0xFF);  // opaque middle, warmer than it is blue
    EXPECT_GT(pixel(8, 9)[0], pixel(8, 9)[2]);
    EXPECT_LT(pixel(0, 7)[0], pixel(8, 9)[0]);  // darker ring at the rim
    // The outline is round: the same under both mirrors and a quarter turn.
    std::size_t asymmetric = 0;
    for (std::size_t y = 0; y < 16; ++y)
        for (std::size_t x = 0; x < 16; ++x) {
            const auto a = pixel(x, y)[3];
            // Only alpha is compared, so the shading may be uneven. Pixel (1, 0) is checked
            // against (14, 0), (1, 15) and (0, 1); the swap of x and y joined with a mirror makes
            // the quarter turn.
            if (a != pixel(15 - x, y)[3] || a != pixel(x, 15 - y)[3] || a != pixel(y, x)[3]) ++asymmetric;
        }
    EXPECT_EQ(asymmetric, 0u);
}

}  // namespace
