// The grant table, the check of one call and the opener's URL scope.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "app/plugin_commands.hpp"
#include "app/grant_check.hpp"

namespace {

using namespace shell;
using namespace std::string_view_literals;

// Window label, webview label and whether the page is of the program's own origin, in that order.
constexpr app::CallSite kMainPage{"main", "main", true};

// The exact text of a refusal, with the key quoted as it was sent.
std::string refusal(std::string_view key) { return "Command " + std::string(key) + " not allowed by ACL"; }

// Digits may stand anywhere, even first, but an underscore may not be first or last: "is_enabled"
// passes, "_enabled" and "Enable" do not. The empty check comes first because front() and back()
// need a character.
bool is_lower_snake(std::string_view s) {
    return !s.empty() && s.front() != '_' && s.back() != '_' &&
           s.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789_") == std::string_view::npos;
}

// Pins the size of the table, so adding or removing a grant means changing both the total and the
// plug-in's count below.
TEST(GrantTable, Holds101KeysWithTheCountsOfEachPlugin) {
    const auto allowed = app::grant_table().allowed;
    ASSERT_EQ(allowed.size(), 101u);

    std::map<std::string_view, int> per_plugin;
    std::set<std::string_view> keys;
    for (const shell::Grant& g : allowed) {
        // insert() reports false in second for a key already seen, so a key listed twice is named
        // in the failure.
        EXPECT_TRUE(keys.insert(g.key).second) << "duplicate " << g.key;
        const auto parts = app::split_plugin_key(g.key);
        // Must stop the test on failure, since parts is dereferenced right after.
        ASSERT_TRUE(parts) << g.key;
        EXPECT_TRUE(is_lower_snake(parts->first)) << g.key;
        EXPECT_TRUE(is_lower_snake(parts->second)) << g.key;
        ++per_plugin[parts->first];
    }
    // The maps are compared whole, so a plug-in missing here or one too many in the table fails as
    // well as a wrong count. The counts add up to the 101 above.
    const std::map<std::string_view, int> expected{
        {"app", 8},  {"autostart", 3}, {"event", 4}, {"image", 5}, {"menu", 22},   {"opener", 2},
        {"path", 8}, {"resources", 1}, {"sql", 4},   {"tray", 12}, {"webview", 4}, {"window", 28},
    };
    EXPECT_EQ(per_plugin, expected);
}

// Checks the shape that every grant shares. The CheckCall tests below rest on it: one entry, own
// pages, the window "main" and no limit on the webview.
TEST(GrantTable, EveryEntryIsForOwnPagesInTheMainWindowOnly) {
    for (const shell::Grant& g : app::grant_table().allowed) {
        // Exactly one entry is required before front() is used, which is undefined on an empty
        // range.
        ASSERT_EQ(g.entries.size(), 1u) << g.key;
        const shell::GrantEntry& e = g.entries.front();
        EXPECT_EQ(e.origin, shell::GrantOrigin::OwnPages) << g.key;
        // Copied into a vector to be compared as a list. The pattern has no wildcard, so it fits
        // the label "main" and no longer one.
        EXPECT_EQ(std::vector(e.window_patterns.begin(), e.window_patterns.end()),
                  std::vector{"main"sv})
            << g.key;
        EXPECT_TRUE(e.webview_patterns.empty()) << g.key;
        EXPECT_FALSE(e.scope.has_value()) << g.key;
    }
}

TEST(GrantTable, DeniesNothingAndScopesOnlyTheOpener) {
    const shell::GrantTable& t = app::grant_table();
    EXPECT_TRUE(t.denied.empty());
    EXPECT_TRUE(t.command_scopes.empty());
    // With this off, the program's own commands need no entry in the table, which is why
    // "update_check" is admitted below without one.
    EXPECT_FALSE(t.own_commands_under_grants);

    ASSERT_EQ(t.plugin_scopes.size(), 1u);
    EXPECT_EQ(t.plugin_scopes.front().plugin, "opener");
    const shell::Scope* opener = shell::plugin_scope("opener");
    ASSERT_NE(opener, nullptr);
    std::vector<std::string_view> allow;
    for (const shell::ScopeValue& v : opener->allow) allow.push_back(v.url);
    // Compared in order, so rearranging the patterns in the table fails here too.
    EXPECT_EQ(allow, (std::vector{"mailto:*"sv, "tel:*"sv, "http://*"sv, "https://*"sv}));
    EXPECT_TRUE(opener->deny.empty());
    // A plug-in may have grants and yet no scope: sql has four keys and still gives a null
    // pointer, so callers must check for it.
    EXPECT_EQ(shell::plugin_scope("sql"), nullptr);
}

TEST(GrantTable, NamedKeysAreAllGranted) {
    using namespace plugin_keys;
    // Each constant goes through check_call and not just a search of the table, so it has to fit
    // the key, the window and the origin at once.
    for (std::string_view key : {shell::plugin_keys::kAutostartEnable, shell::plugin_keys::kAutostartDisable, shell::plugin_keys::kAutostartIsEnabled, shell::plugin_keys::kEventEmit, shell::plugin_keys::kEventEmitTo,
                                 shell::plugin_keys::kEventListen, shell::plugin_keys::kEventUnlisten, shell::plugin_keys::kOpenerOpenUrl, shell::plugin_keys::kOpenerRevealItemInDir, shell::plugin_keys::kSqlExecute,
                                 shell::plugin_keys::kWebviewSize, shell::plugin_keys::kWindowTitle, shell::plugin_keys::kWindowIsMaximized, shell::plugin_keys::kWindowToggleMaximize})
        EXPECT_TRUE(app::check_call(key, kMainPage).has_value()) << key;
    // Two spellings are written out in full, so that the constants are also checked against
    // literal text and not only against the table.
    EXPECT_EQ(shell::plugin_keys::kAutostartIsEnabled, "plugin:autostart|is_enabled");
    EXPECT_EQ(shell::plugin_keys::kEventListen, "plugin:event|listen");
}

// One call and what should come of it. The last three fields matter only for admitted calls.
// Refused cases leave them at their defaults, and the loop moves on before comparing them.
struct CallCase {
    std::string_view key;
    app::CallSite site;
    bool admitted;
    app::Route route = app::Route::PluginCommand;
    std::string_view plugin = {};
    std::string_view command = {};
};

// Keys that start with "plugin:" need a grant; any other text is taken as an own command. So
// "plugin:" alone is refused, while "Plugin:autostart|enable" and even the empty key are admitted
// as own commands, with plugin and command left empty.
TEST(CheckCall, AdmitsAndRefusesAsGranted) {
    const std::vector<CallCase> cases{
        // the page's own plug-in calls
        {"plugin:autostart|is_enabled", kMainPage, true, app::Route::PluginCommand, "autostart", "is_enabled"},
        {"plugin:autostart|enable", kMainPage, true, app::Route::PluginCommand, "autostart", "enable"},
        {"plugin:autostart|disable", kMainPage, true, app::Route::PluginCommand, "autostart", "disable"},
        {"plugin:event|listen", kMainPage, true, app::Route::PluginCommand, "event", "listen"},
        // reads and the two toggles pass, changes do not
        {"plugin:window|title", kMainPage, true, app::Route::PluginCommand, "window", "title"},
        {"plugin:window|toggle_maximize", kMainPage, true, app::Route::PluginCommand, "window", "toggle_maximize"},
        {"plugin:window|set_title", kMainPage, false},
        {"plugin:window|show", kMainPage, false},
        {"plugin:window|close", kMainPage, false},
        {"plugin:window|create", kMainPage, false},
        {"plugin:webview|size", kMainPage, true, app::Route::PluginCommand, "webview", "size"},
        {"plugin:webview|toggle_devtools", kMainPage, true, app::Route::PluginCommand, "webview", "toggle_devtools"},
        {"plugin:webview|set_size", kMainPage, false},
        // opener and SQL bridge
        {"plugin:opener|reveal_item_in_dir", kMainPage, true, app::Route::PluginCommand, "opener", "reveal_item_in_dir"},
        {"plugin:opener|open_url", kMainPage, true, app::Route::PluginCommand, "opener", "open_url"},
        {"plugin:opener|open_path", kMainPage, false},
        {"plugin:sql|execute", kMainPage, true, app::Route::PluginCommand, "sql", "execute"},
        // plug-ins with no grants at all
        {"plugin:updater|check", kMainPage, false},
        {"plugin:updater|download_and_install", kMainPage, false},
        {"plugin:log|log", kMainPage, false},
        // keys are matched exactly
        {"plugin:Autostart|enable", kMainPage, false},
        {"plugin:autostart|enable ", kMainPage, false},
        {"plugin:autostart", kMainPage, false},
        {"plugin:", kMainPage, false},
        // own commands from own pages: any window, any name (the command table decides later)
        {"update_check", kMainPage, true, app::Route::OwnCommand},
        {"update_check", {"settings", "settings", true}, true, app::Route::OwnCommand},
        {"update_check", {"", "", true}, true, app::Route::OwnCommand},
        {"no_such_command", kMainPage, true, app::Route::OwnCommand},
        {"Plugin:autostart|enable", kMainPage, true, app::Route::OwnCommand},
        {"", kMainPage, true, app::Route::OwnCommand},
        // a foreign page gets nothing, even in the main window
        {"update_check", {"main", "main", false}, false},
        {"plugin:autostart|is_enabled", {"main", "main", false}, false},
        {"plugin:window|title", {"main", "main", false}, false},
        // only the window label counts; the webview patterns are empty
        {"plugin:window|title", {"main", "anything", true}, true, app::Route::PluginCommand, "window", "title"},
        {"plugin:window|title", {"other", "main", true}, false},
        {"plugin:window|title", {"Main", "main", true}, false},
    };
    for (const CallCase& c : cases) {
        // The window and origin are part of the trace because the same key appears several times
        // with different sites.
        SCOPED_TRACE(std::string(c.key) + " from window '" + std::string(c.site.window_label) + "'" +
                     (c.site.own_origin ? "" : " (foreign)"));
        const auto got = app::check_call(c.key, c.site);
        // Must stop the test on a mismatch: the lines below read error() or the value, and each
        // exists only in its own case.
        ASSERT_EQ(got.has_value(), c.admitted);
        if (!c.admitted) {
            EXPECT_EQ(got.error(), refusal(c.key));
            continue;
        }
        EXPECT_EQ(got->route, c.route);
        EXPECT_EQ(got->plugin, c.plugin);
        EXPECT_EQ(got->command, c.command);
    }
}

// Runs the whole table against labels that are near misses. "main2" and "xmain" would get through
// a prefix, suffix or substring match, "MAIN" through one that ignores case. The webview label
// stays "main", which must not help.
TEST(CheckCall, OtherWindowsGetNoPluginCommandButEveryOwnOne) {
    for (std::string_view label : {"popup"sv, "main2"sv, "xmain"sv, "MAIN"sv, ""sv}) {
        const app::CallSite site{label, "main", true};
        for (const shell::Grant& g : app::grant_table().allowed) {
            const auto got = app::check_call(g.key, site);
            ASSERT_FALSE(got.has_value()) << g.key << " from " << label;
            EXPECT_EQ(got.error(), refusal(g.key));
        }
        // The same site still gets an own command, so the refusals above come from the grants and
        // not from the site as such.
        EXPECT_TRUE(app::check_call("app_version", site).has_value()) << label;
    }
}

// The counterpart of the test above: no entry in the table is out of reach for the main window.
TEST(CheckCall, EveryGrantedKeyPassesFromTheMainWindow) {
    for (const shell::Grant& g : app::grant_table().allowed) {
        // Found without its namespace through the type of kMainPage, which is app::CallSite.
        const auto got = check_call(g.key, kMainPage);
        ASSERT_TRUE(got.has_value()) << g.key;
        EXPECT_EQ(got->route, app::Route::PluginCommand);
        // Puts the key together again from the two parts, so that neither lost or gained a
        // character: "window" and "title" must give "plugin:window|title".
        EXPECT_EQ("plugin:" + std::string(got->plugin) + "|" + std::string(got->command), g.key);
    }
}

// The first bar after the prefix divides the key and later ones stay in the command, so
// "plugin:a|b|c" gives "a" and "b|c". Either part being empty, a missing bar or a prefix in
// another case gives nullopt.
TEST(PluginKeys, SplitIntoPluginAndCommand) {
    using Parts = std::pair<std::string_view, std::string_view>;
    const std::vector<std::pair<std::string_view, std::optional<Parts>>> cases{
        {"plugin:autostart|is_enabled", Parts{"autostart", "is_enabled"}},
        {"plugin:a|b|c", Parts{"a", "b|c"}},
        {"plugin:autostart", std::nullopt},
        {"plugin:|enable", std::nullopt},
        {"plugin:autostart|", std::nullopt},
        {"autostart|enable", std::nullopt},
        {"Plugin:autostart|enable", std::nullopt},
        {"", std::nullopt},
    };
    // The optionals are compared directly, so one line covers both the split keys and those that
    // give no parts.
    for (const auto& [key, parts] : cases) EXPECT_EQ(app::split_plugin_key(key), parts) << key;
}

// The name is what follows the bar. A text without one is used whole, so the function has an
// answer for keys that split_plugin_key turns down.
TEST(PluginKeys, NotFoundTextNamesTheCommandPart) {
    EXPECT_EQ(app::plugin_not_found_text("plugin:sql|vacuum"), "Command vacuum not found");
    EXPECT_EQ(app::plugin_not_found_text("plugin:window|title"), "Command title not found");
    EXPECT_EQ(app::plugin_not_found_text("no_bar"), "Command no_bar not found");
}

TEST(OpenerScope, AdmitsOnlyTheFourSchemes) {
    const std::vector<std::pair<std::string_view, bool>> cases{
        {"tel:+81-3-1234-5678", true},
        {"https://example.com/path?q=1", true},
        {"http://127.0.0.1:8080/", true},
        {"mailto:someone@example.com", true},
        {"https://", true},
        {"mailto:", true},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"HTTPS://x", false},
        {"Mailto:a@b", false},
        {"ftp://example.com", false},
        {" https://example.com", false},
        {"http:/example.com", false},
        {"", false},
    };
    for (const auto& [url, ok] : cases) {
        const auto got = shell::check_opener_url(url);
        ASSERT_EQ(got.has_value(), ok) << url;
        if (!ok) {
            // The refusal repeats the URL unchanged, leading space included.
            EXPECT_EQ(got.error(), "Not allowed to open url " + std::string(url));
        }
    }
}

// A star stands for any run of characters, also an empty one, and a question mark for exactly one.
// The pattern must use up the whole text and letter case counts.
TEST(Glob, MatchesTheWholeText) {
    struct Case {
        std::string_view pattern, text;
        bool match;
    };
    // In "a*b*c" against "abcbc" the first star takes nothing and the second takes "cb"; stopping
    // at the first "c" would leave "bc" over and wrongly fail. The last case has no "b" to find,
    // so a matcher that retries every split of the run of "a" would do much needless work before
    // saying no.
    const std::vector<Case> cases{
        {"main", "main", true},
        {"main", "main2", false},
        {"main", "xmain", false},
        {"main", "Main", false},
        {"main", "", false},
        {"", "", true},
        {"", "a", false},
        {"*", "", true},
        {"*", "any/thing at all", true},
        {"**", "x", true},
        {"main*", "main", true},
        {"main*", "main-2", true},
        {"*main", "the-main", true},
        {"*main", "main-x", false},
        {"a*b*c", "aXbYc", true},
        {"a*b*c", "abcbc", true},
        {"a*b*c", "acb", false},
        {"https://*", "https://a/b?c", true},
        {"?", "", false},
        {"?", "a", true},
        {"?", "ab", false},
        {"m??n", "main", true},
        {"m?n", "main", false},
        {"?", "ア", true},           // one character of three bytes
        {"*ア?", "テストアイ", true},
        {"a?c", "aアc", true},
        {"*a*a*a*a*b", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", false},
    };
    for (const Case& c : cases) EXPECT_EQ(shell::glob_match(c.pattern, c.text), c.match) << c.pattern << " ~ " << c.text;
}

}  // namespace
