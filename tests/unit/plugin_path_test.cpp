// The path plug-in's queries, as plain functions and as the page calls them.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "app/plugin_path.hpp"
#include "app/plugins.hpp"
#include "test_env.hpp"

namespace {

using Text = std::optional<std::string>;  // nothing: the query fails

// Reduces a result to its value or nothing, so one table can hold successes and failures. The
// error texts are checked separately.
Text ok_or_none(const std::expected<std::string, std::string>& r) { return r ? Text(*r) : std::nullopt; }

TEST(PathPlugin, NamesOfAPath) {
    struct Case {
        std::string path;
        Text base, dir, ext;
    };
    // The trailing slash of "/home/u/folder/" is ignored, while doubled slashes inside a folder
    // are kept. A leading dot or a final one makes no extension. A path ending in "." or ".." has
    // no name, yet its folder can still be given; "/" and the empty path have neither.
    const std::vector<Case> cases{
        {"/home/u/report.tar.gz", "report.tar.gz", "/home/u", "gz"},
        {"/home/u/folder/", "folder", "/home/u", std::nullopt},
        {"/home//u//x.txt", "x.txt", "/home//u", "txt"},
        {"/a", "a", "/", std::nullopt},
        {"a.txt", "a.txt", ".", "txt"},
        {"a/b", "b", "a", std::nullopt},
        {".bashrc", ".bashrc", ".", std::nullopt},
        {"name.", "name.", ".", std::nullopt},
        {"請求書.pdf", "請求書.pdf", ".", "pdf"},
        {"/", std::nullopt, std::nullopt, std::nullopt},
        {"", std::nullopt, std::nullopt, std::nullopt},
        {"a/..", std::nullopt, "a", std::nullopt},
        {"/a/.", std::nullopt, "/a", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ok_or_none(app::paths::base_name(c.path, std::nullopt)), c.base) << c.path;
        EXPECT_EQ(ok_or_none(app::paths::dir_name(c.path)), c.dir) << c.path;
        EXPECT_EQ(ok_or_none(app::paths::extension(c.path)), c.ext) << c.path;
    }
    // The texts end with the path as given, so for an empty path nothing follows the colon.
    EXPECT_EQ(app::paths::base_name("/", std::nullopt).error(), "名前の部分がないパスです: /");
    EXPECT_EQ(app::paths::dir_name("").error(), "親のフォルダがないパスです: ");
    EXPECT_EQ(app::paths::extension("/tmp/README").error(), "拡張子がないパスです: /tmp/README");
}

TEST(PathPlugin, BaseNameDropsAGivenEnding) {
    EXPECT_EQ(app::paths::base_name("/x/report.pdf", ".pdf").value(), "report");
    // The ending is compared as plain text, not as an extension, so leaving out the dot leaves it
    // behind in the name.
    EXPECT_EQ(app::paths::base_name("/x/report.pdf", "pdf").value(), "report.");
    EXPECT_EQ(app::paths::base_name("/x/.pdf", ".pdf").value(), ".pdf");  // never down to nothing
    EXPECT_EQ(app::paths::base_name("/x/report.pdf", ".txt").value(), "report.pdf");
    EXPECT_EQ(app::paths::base_name("/x/report.pdf", "").value(), "report.pdf");
}

TEST(PathPlugin, JoinNormalizeResolve) {
    using L = std::vector<std::string>;
    EXPECT_EQ(app::paths::join(L{"/a", "b", "c.txt"}), "/a/b/c.txt");
    // The slash already there is not doubled and an empty part adds nothing.
    EXPECT_EQ(app::paths::join(L{"a/", "", "b"}), "a/b");
    EXPECT_EQ(app::paths::join(L{"a", "/etc", "x"}), "/etc/x");  // an absolute part starts afresh
    EXPECT_EQ(app::paths::join(L{"a", "../b"}), "a/../b");      // joining does not normalise
    EXPECT_EQ(app::paths::join(L{}), "");

    // In "/a/./b/../c/" the dot goes, b and ".." cancel, and the last slash is dropped. In
    // "../x/../../y" the x cancels one "..", and the other two stay because nothing is before
    // them. Above the root there is only the root, and a relative path that cancels out entirely
    // becomes ".".
    const std::vector<std::pair<std::string, std::string>> normal{
        {"/a/./b/../c/", "/a/c"}, {"a//b", "a/b"},   {"a/..", "."},       {"", "."},
        {"../x/../../y", "../../y"}, {"/../a", "/a"}, {"/", "/"},         {"./", "."},
    };
    for (const auto& [in, out] : normal) EXPECT_EQ(app::paths::normalize(in), out) << in;

    // Resolving joins onto the base folder and then normalises: /work/b/../c becomes /work/c. An
    // absolute part replaces the base, and with no parts the base itself is normalised.
    EXPECT_EQ(app::paths::resolve(L{"b", "../c"}, "/work"), "/work/c");
    EXPECT_EQ(app::paths::resolve(L{"/etc", "x/"}, "/work"), "/etc/x");
    EXPECT_EQ(app::paths::resolve(L{}, "/work/"), "/work");
    EXPECT_TRUE(app::paths::is_absolute("/a"));
    EXPECT_FALSE(app::paths::is_absolute("a/b"));
    EXPECT_FALSE(app::paths::is_absolute(""));
}

TEST(PathPlugin, WellKnownFolders) {
    test_support::EnvVar home{"HOME", "/home/kavo"};
    test_support::EnvVar config{"TORVANEL_CONFIG_DIR", "/cfg/torvanel"};
    test_support::EnvVar xdg_config{"XDG_CONFIG_HOME", nullptr};
    test_support::EnvVar xdg_cache{"XDG_CACHE_HOME", "/var/cache/kavo"};
    // A relative value is passed over, so the data folder falls back to .local/share under HOME.
    test_support::EnvVar xdg_data{"XDG_DATA_HOME", "relative/is/ignored"};
    // The program's own variable decides appConfig, appData and appLog, but not appCache, which
    // lies under the cache folder of the user with the identifier added.
    const std::vector<std::pair<std::string, std::string>> cases{
        {"home", "/home/kavo"},
        {"config", "/home/kavo/.config"},
        {"data", "/home/kavo/.local/share"},
        {"cache", "/var/cache/kavo"},
        {"appConfig", "/cfg/torvanel"},
        {"appData", "/cfg/torvanel"},
        {"appCache", "/var/cache/kavo/com.kavo.torvanel"},
        {"appLog", "/cfg/torvanel/logs"},
    };
    // A failure turns into the word "fails" and shows up as an ordinary mismatch with the folder's
    // name.
    for (const auto& [name, folder] : cases)
        EXPECT_EQ(app::paths::resolve_directory(name, std::nullopt).value_or("fails"), folder) << name;
    // The added path is normalised as well: sub and ".." cancel.
    EXPECT_EQ(app::paths::resolve_directory("appConfig", "sub/../torvanel.db").value(), "/cfg/torvanel/torvanel.db");
    // Names are matched with their case, so "Home" is unknown although "home" is not.
    EXPECT_EQ(app::paths::resolve_directory("Home", std::nullopt).error(), "知らないフォルダの名前です: Home");

    // HOME is read at the time of the call, so this change affects the next one. A known name
    // without a place has a different text from an unknown name.
    test_support::EnvVar no_home{"HOME", nullptr};
    EXPECT_EQ(app::paths::resolve_directory("home", std::nullopt).error(), "このフォルダの場所が決まりません: home");
}

// The page's argument names, as the bridge hands them over.
TEST(PathPlugin, AnswersThePagesCalls) {
    app::Plugins plugins;
    // Calls the plug-in directly with an admission made by hand, so neither the grant check nor a
    // dispatcher takes part. The callback writes to a local, so the reply must come before
    // call_plugin returns. Successes carry no "ok " here, just the JSON.
    auto call = [&](std::string_view command, base::JsonObject args) {
        std::string out;
        app::call_plugin(plugins, {app::Route::PluginCommand, "path", command}, "plugin:path|" + std::string(command),
                         base::Json(std::move(args)), [&](dispatch::Reply r) { out = r ? *r : "error " + r.error(); });
        return out;
    };
    EXPECT_EQ(call("base_name", {{"path", "/x/a.pdf"}, {"ext", ".pdf"}}), "\"a\"");
    // A null ending counts as none given.
    EXPECT_EQ(call("base_name", {{"path", "/x/a.pdf"}, {"ext", nullptr}}), "\"a.pdf\"");
    EXPECT_EQ(call("dir_name", {{"path", "/x/a.pdf"}}), "\"/x\"");
    EXPECT_EQ(call("extension", {{"path", "/x/a.pdf"}}), "\"pdf\"");
    EXPECT_EQ(call("is_absolute", {{"path", "x"}}), "false");
    EXPECT_EQ(call("normalize", {{"path", "/x/./y/.."}}), "\"/x\"");
    EXPECT_EQ(call("join", {{"paths", base::JsonArray{"/x", "y"}}}), "\"/x/y\"");
    // The absolute first part makes the answer independent of the folder the tests run in.
    EXPECT_EQ(call("resolve", {{"paths", base::JsonArray{"/x", "..", "z"}}}), "\"/z\"");
    test_support::EnvVar config{"TORVANEL_CONFIG_DIR", "/cfg/t"};
    EXPECT_EQ(call("resolve_directory", {{"directory", "appConfig"}, {"path", "window.json"}}), "\"/cfg/t/window.json\"");
    // A single string is not taken as a list of one; the error names the argument and the value it
    // got.
    EXPECT_EQ(call("join", {{"paths", "/x"}}),
              "error invalid args `paths` for command `join`: invalid type: string \"/x\", expected a sequence");
}

}  // namespace
