// Every plug-in key the page may call is answered through the bridge; only
// the SQL bridge, which is granted but deliberately not built, answers with
// the not-found text.
#include <gtest/gtest.h>

#include <filesystem>
#include <future>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "app/plugin_commands.hpp"
#include "app/bridge.hpp"
#include "shell/grants.hpp"
#include "temp_folder.hpp"
#include "test_env.hpp"

namespace {

// Sends plug-in keys through the real bridge and a live dispatcher and compares each reply as one
// line of text. A single call builds its own state, handle and dispatcher, blocks until the reply
// has come, and tears them down again. What a test carries from one call to the next, such as
// image 1 or the tray handle, is therefore reached through the Plugins object it passes in, and
// the order of calls inside a test matters. Hooks left unset give fixed refusal texts; hooks that
// are filled record what arrived, so a test can compare both the answer and the effect.
constexpr app::CallSite kMainPage{"main", "main", true};

// The count stands beside the text so that a call answered twice can be told from one answered
// once.
struct Answer {
    int replies = 0;
    std::string text;  // "ok JSON" or "error TEXT"
};

// Plug-in keys never reach the command table; those that may wait run on
// the dispatcher's workers. The first reply is waited for; a second one
// would come before the dispatcher has ended.
Answer route(app::Plugins& plugins, std::string_view key, base::Json body) {
    // These three stay outside the inner block because the reply callback holds them by reference
    // and may run on a worker until the dispatcher is destroyed.
    Answer a;
    std::mutex mutex;
    std::promise<void> first;
    {
        // The dispatcher is given pointers to the state and the handle, so both are declared
        // before it and destroyed after it.
        store::AppState state{""};
        shell::AppHandle handle;
        // The command table is empty, so an answer here cannot have come from a command.
        dispatch::Dispatcher dispatcher({}, {&state, &handle});
        app::Bridge bridge{&dispatcher, &plugins};
        app::route_call(bridge, key, kMainPage, std::move(body), [&](dispatch::Reply r) {
            std::lock_guard lock(mutex);
            a.text = r ? "ok " + *r : "error " + r.error();
            // A promise can be set once and throws the second time. The count guards it, so a
            // second reply ends up as replies == 2 instead of an exception on a worker.
            if (++a.replies == 1) first.set_value();
        });
        // Without this wait the block could end while the call is still pending. A key that is
        // never answered makes the test hang here, not fail.
        first.get_future().wait();
    }
    return a;
}

// A shell that filled none of the hooks: every key still gets an answer of
// its own, never the text of a command that does not exist.
TEST(PluginKeys, EveryGrantedKeyButTheSqlBridgeIsAnswered) {
    app::Plugins plugins;
    std::vector<std::string> not_found;
    for (const shell::Grant& g : app::grant_table().allowed) {
        const auto parts = app::split_plugin_key(g.key);
        ASSERT_TRUE(parts) << g.key;
        // The two bodies cover a page that sends an empty object and one that sends nothing. A key
        // that needs arguments may answer with its own error; that still counts as answered.
        for (const base::Json& body : {base::Json(base::JsonObject{}), base::Json(nullptr)}) {
            const Answer a = route(plugins, g.key, body);
            ASSERT_EQ(a.replies, 1) << g.key;
            // The whole text is compared, so another error that merely mentions the key does not
            // count as not found.
            const bool is_not_found = a.text == "error " + app::plugin_not_found_text(g.key);
            if (parts->first == "sql")
                EXPECT_TRUE(is_not_found) << g.key << " answered " << a.text;
            else if (is_not_found && (not_found.empty() || not_found.back() != g.key))
                not_found.push_back(std::string(g.key));
        }
    }
    // Comparing with an empty list, instead of asking whether it is empty, makes a failure print
    // the keys concerned.
    EXPECT_EQ(not_found, std::vector<std::string>{});
}

// Drops the reply count, so tests that use this do not notice a second reply. The default body is
// an empty object, not null.
std::string answer(app::Plugins& plugins, std::string_view key, base::Json body = base::JsonObject{}) {
    return route(plugins, key, std::move(body)).text;
}

// Adds the same prefix as route, so that a text constant can be compared with a whole answer.
std::string error(std::string_view text) { return "error " + std::string(text); }

TEST(AppPlugin, AnswersFromTheBuiltInConfiguration) {
    app::Plugins plugins;
    // No hook is filled, so these answers need nothing from the shell. The text after "ok " is
    // JSON, which is why strings keep their quotes while null and false have none.
    const std::vector<std::pair<std::string_view, std::string>> cases{
        {"plugin:app|name", "ok \"torvanel\""},
        {"plugin:app|identifier", "ok \"com.kavo.torvanel\""},
        {"plugin:app|version", "ok \"1.73.28\""},
        {"plugin:app|shell_version", "ok \"1.73.28\""},
        {"plugin:app|package_kind", "ok null"},
        {"plugin:app|supports_multiple_windows", "ok false"},
        {"plugin:app|add_listener", "ok null"},
        {"plugin:app|remove_listener", "ok null"},
    };
    for (const auto& [key, expected] : cases) EXPECT_EQ(answer(plugins, key), expected) << key;
}

// The payload is kept as written JSON, so the defaulted comparison is one of plain text and needs
// no equality of JSON values.
struct Emitted {
    std::string event;
    std::string payload;
    friend bool operator==(const Emitted&, const Emitted&) = default;
};

TEST(EventPlugin, EmitReachesTheShellsDelivery) {
    app::Plugins plugins;
    std::vector<Emitted> sent;
    // Needs no lock: answer returns after the dispatcher of that call has been destroyed, so the
    // list is not read while a call is adding to it.
    plugins.emit = [&](std::string_view event, const base::Json& payload) {
        sent.push_back({std::string(event), base::write_json(payload)});
    };
    EXPECT_EQ(answer(plugins, "plugin:event|emit", base::JsonObject{{"event", "memo://saved"}, {"payload", base::JsonObject{{"id", 7}}}}),
              "ok null");
    // A missing payload is no error; it is delivered as null.
    EXPECT_EQ(answer(plugins, "plugin:event|emit", base::JsonObject{{"event", "ping"}}), "ok null");
    // The target may be a bare label, as here, or an object with a kind, as in the next two calls.
    // All three forms reach the main window.
    EXPECT_EQ(answer(plugins, "plugin:event|emit_to", base::JsonObject{{"target", "main"}, {"event", "a"}, {"payload", 1}}),
              "ok null");
    EXPECT_EQ(answer(plugins, "plugin:event|emit_to",
                     base::JsonObject{{"target", base::JsonObject{{"kind", "Any"}}}, {"event", "b"}, {"payload", 2}}),
              "ok null");
    EXPECT_EQ(answer(plugins, "plugin:event|emit_to",
                     base::JsonObject{{"target", base::JsonObject{{"kind", "Webview"}, {"label", "main"}}}, {"event", "c"}}),
              "ok null");
    // no window of that label: nobody listens there
    EXPECT_EQ(answer(plugins, "plugin:event|emit_to", base::JsonObject{{"target", "settings"}, {"event", "d"}}), "ok null");
    // Six calls were answered with "ok null" but five were delivered: the one to "settings" is
    // accepted and dropped. The order is that of the calls.
    EXPECT_EQ(sent, (std::vector<Emitted>{{"memo://saved", R"({"id":7})"}, {"ping", "null"}, {"a", "1"}, {"b", "2"}, {"c", "null"}}));
}

TEST(EventPlugin, NamesThatWouldBreakTheEventStreamAreRefused) {
    app::Plugins plugins;
    int sent = 0;
    plugins.emit = [&](std::string_view, const base::Json&) { ++sent; };
    const std::string refused = "error イベント名に使えるのは英数字と - / : _ だけです: ";
    // An event stream is read line by line, so a line feed or carriage return in a name could
    // start a field of its own. Blanks, the empty name and letters outside ASCII fall under the
    // same rule, and the refusal repeats the name as it came.
    for (const std::string& name : std::vector<std::string>{"x\ndata: forged", "a b", "", "更新", "x\r"}) {
        EXPECT_EQ(answer(plugins, "plugin:event|emit", base::JsonObject{{"event", name}}), refused + name);
        EXPECT_EQ(answer(plugins, "plugin:event|listen", base::JsonObject{{"event", name}}), refused + name);
    }
    EXPECT_EQ(sent, 0);
    // A missing name is an argument error with its own text, unlike an empty name, which is
    // refused by the rule on characters.
    EXPECT_EQ(answer(plugins, "plugin:event|emit", base::JsonObject{}),
              "error invalid args `event` for command `emit`: command emit missing required key event");
    // Listener numbers start at 1 although five listens were refused before: a refused one uses up
    // no number.
    EXPECT_EQ(answer(plugins, "plugin:event|listen", base::JsonObject{{"event", "update://phase"}}), "ok 1");
    EXPECT_EQ(answer(plugins, "plugin:event|listen", base::JsonObject{{"event", "update://progress"}}), "ok 2");

    // A second object without the emit hook. The name is valid, so the call gets past the name
    // check and fails for want of a route.
    app::Plugins no_route;
    EXPECT_EQ(answer(no_route, "plugin:event|emit", base::JsonObject{{"event", "x"}}),
              error(app::plugin_texts::kNoEventRoute));
}

TEST(OpenerPlugin, RevealsExistingItemsAndNoRelativeOrMissingOnes) {
    test_support::TempFolder folder{"reveal"};
    const auto log = folder / "opened.txt";
    test_support::EnvVar opener_log{"TORVANEL_OPENER_LOG", log.c_str()};
    // The blank and the Japanese letters make the expected address depend on percent-encoding. The
    // file has to exist, since a missing item is refused.
    const auto item = folder / "請求書 9月.pdf";
    test_support::spit(item, "%PDF");
    app::Plugins plugins;
    EXPECT_EQ(answer(plugins, "plugin:opener|reveal_item_in_dir", base::JsonObject{{"path", item.string()}}), "ok null");
    // An absolute path to nothing, the bare name of the existing file, and an empty path: all get
    // the same text with the path appended.
    for (const std::string& path : {(folder / "missing.pdf").string(), std::string("請求書 9月.pdf"), std::string()})
        EXPECT_EQ(answer(plugins, "plugin:opener|reveal_item_in_dir", base::JsonObject{{"path", path}}),
                  "error 見せる場所が見つかりません: " + path);
    // One line means that the three refusals opened nothing. Each Japanese letter becomes its
    // three UTF-8 bytes, so 月 is %E6%9C%88, the blank is %20, and the slashes and the digit 9
    // stay.
    EXPECT_EQ(test_support::slurp(log),
              "file://" + folder.path().string() + "/%E8%AB%8B%E6%B1%82%E6%9B%B8%209%E6%9C%88.pdf\n");
    // opening a path is not granted at all
    EXPECT_EQ(answer(plugins, "plugin:opener|open_path", base::JsonObject{{"path", item.string()}}),
              "error Command plugin:opener|open_path not allowed by ACL");
    // This key is granted, so the call passes the grant check and is refused by the scope of
    // addresses, with a different text.
    EXPECT_EQ(answer(plugins, "plugin:opener|open_url", base::JsonObject{{"url", "file://" + item.string()}}),
              "error Not allowed to open url file://" + item.string());
}

TEST(ImagePlugin, ImagesAreHeldByNumberUntilClosed) {
    app::Plugins plugins;
    // Four bytes a pixel, red, green, blue and alpha: 2 × 1 × 4 = 8 numbers, an opaque red and a
    // half-transparent blue.
    const base::JsonArray two_pixels{255, 0, 0, 255, 0, 0, 255, 128};
    const std::string rid_text =
        answer(plugins, "plugin:image|from_pixels", base::JsonObject{{"rgba", two_pixels}, {"width", 2}, {"height", 1}});
    // Asserted, because the calls below use the number 1 directly.
    ASSERT_EQ(rid_text, "ok 1");
    const base::JsonObject rid{{"rid", 1}};
    EXPECT_EQ(answer(plugins, "plugin:image|size", rid), R"(ok {"height":1,"width":2})");
    EXPECT_EQ(answer(plugins, "plugin:image|pixels", rid), "ok [255,0,0,255,0,0,255,128]");
    // Closing goes through the general resources plug-in, not the image one. Afterwards both
    // refuse the number, each with its own text.
    EXPECT_EQ(answer(plugins, "plugin:resources|close", rid), "ok null");
    EXPECT_EQ(answer(plugins, "plugin:image|size", rid), "error その番号の画像はありません: 1");
    EXPECT_EQ(answer(plugins, "plugin:resources|close", rid), "error その番号のリソースはありません: 1");

    // 3 × 1 × 4 would need 12 numbers and 8 are given.
    EXPECT_EQ(answer(plugins, "plugin:image|from_pixels", base::JsonObject{{"rgba", two_pixels}, {"width", 3}, {"height", 1}}),
              "error 画素の数が幅と高さに合いません（1画素4バイト）");
    // reading encoded images is the shell's
    EXPECT_EQ(answer(plugins, "plugin:image|from_bytes", base::JsonObject{{"bytes", base::JsonArray{137, 80}}}),
              error(app::plugin_texts::kNoImageReader));
    std::vector<std::size_t> read_sizes;
    plugins.read_image = [&](std::span<const std::uint8_t> bytes) -> std::expected<app::Image, std::string> {
        read_sizes.push_back(bytes.size());
        return app::Image{1, 1, {1, 2, 3, 4}};
    };
    // The new image is 2: closing did not free the number 1 for reuse, and the two failed calls
    // took none.
    EXPECT_EQ(answer(plugins, "plugin:image|from_bytes", base::JsonObject{{"bytes", base::JsonArray{137, 80}}}), "ok 2");
    // A null body is treated as one without the key, and the call fails before the reader is
    // asked.
    EXPECT_EQ(route(plugins, "plugin:image|from_bytes", base::Json()).text,
              "error invalid args `bytes` for command `from_bytes`: command from_bytes missing required key bytes");
    EXPECT_EQ(answer(plugins, "plugin:image|from_path", base::JsonObject{{"path", "/no/such/image.png"}}),
              "error 画像のファイルを読めません: /no/such/image.png");
    // One entry of two bytes: neither the call without bytes nor the unreadable file reached the
    // reader.
    EXPECT_EQ(read_sizes, std::vector<std::size_t>{2});
}

TEST(TrayPlugin, TheOneTrayIconTakesItsTextsAndVisibility) {
    app::Plugins plugins;
    // Without hooks even a lookup is an error; an unknown id on a shell that has a tray gives null
    // instead.
    EXPECT_EQ(answer(plugins, "plugin:tray|find", base::JsonObject{{"id", "main-tray"}}), error(app::plugin_texts::kNoTray));

    std::vector<std::string> did;
    plugins.tray.set_tooltip = [&](const std::string& t) { did.push_back("tooltip " + t); };
    plugins.tray.set_title = [&](const std::string& t) { did.push_back("title " + t); };
    plugins.tray.set_visible = [&](bool v) { did.push_back(v ? "shown" : "hidden"); };
    ASSERT_EQ(answer(plugins, "plugin:tray|find", base::JsonObject{{"id", "main-tray"}}), "ok 1");
    EXPECT_EQ(answer(plugins, "plugin:tray|find", base::JsonObject{{"id", "main-tray"}}), "ok 1");  // the same handle
    EXPECT_EQ(answer(plugins, "plugin:tray|find", base::JsonObject{{"id", "other"}}), "ok null");
    EXPECT_EQ(answer(plugins, "plugin:tray|find_all"), "ok [1]");
    EXPECT_EQ(answer(plugins, "plugin:tray|set_tooltip", base::JsonObject{{"rid", 1}, {"tooltip", "トルヴァネル"}}), "ok null");
    // A null title reaches the hook as an empty string, which is the "title " entry below.
    EXPECT_EQ(answer(plugins, "plugin:tray|set_title", base::JsonObject{{"rid", 1}, {"title", nullptr}}), "ok null");
    EXPECT_EQ(answer(plugins, "plugin:tray|set_visible", base::JsonObject{{"rid", 1}, {"visible", false}}), "ok null");
    EXPECT_EQ(answer(plugins, "plugin:tray|set_menu_on_left_click", base::JsonObject{{"rid", 1}, {"onLeft", true}}), "ok null");
    // Four setters were answered and three entries recorded: the left-click setting is accepted
    // without calling one of these hooks.
    EXPECT_EQ(did, (std::vector<std::string>{"tooltip トルヴァネル", "title ", "hidden"}));

    EXPECT_EQ(answer(plugins, "plugin:tray|set_tooltip", base::JsonObject{{"rid", 9}, {"tooltip", "x"}}),
              "error その番号のトレイアイコンはありません: 9");
    EXPECT_EQ(answer(plugins, "plugin:tray|create", base::JsonObject{{"id", "second"}}),
              "error トレイアイコンはアプリが作る一つだけで、ページからは増やせません");
    EXPECT_EQ(answer(plugins, "plugin:tray|remove", base::JsonObject{{"rid", 1}}),
              "error アプリのトレイアイコンはページからは外せません");
    // Closing gives up the handle. The next call with it is refused before the hook, so the record
    // stays at three entries.
    EXPECT_EQ(answer(plugins, "plugin:resources|close", base::JsonObject{{"rid", 1}}), "ok null");
    EXPECT_EQ(answer(plugins, "plugin:tray|set_visible", base::JsonObject{{"rid", 1}, {"visible", true}}),
              "error その番号のトレイアイコンはありません: 1");
    EXPECT_EQ(did.size(), 3u);
}

// A shell without a window, a tray or menus says so for every such key.
TEST(PluginKeys, ShellsWithoutThePartSaySo) {
    app::Plugins plugins;
    for (const shell::Grant& g : app::grant_table().allowed) {
        const auto parts = app::split_plugin_key(g.key);
        std::string_view expected;
        if (parts->first == "window" || parts->first == "webview") expected = app::plugin_texts::kNoWindow;
        if (parts->first == "tray") expected = app::plugin_texts::kNoTray;
        if (parts->first == "menu") expected = app::plugin_texts::kNoMenu;
        // An empty text marks a key of another plug-in, which is passed over. The body has no
        // arguments, so the missing part has to be reported before any missing argument.
        if (!expected.empty()) {
            EXPECT_EQ(answer(plugins, g.key), error(expected)) << g.key;
        }
    }
}

}  // namespace
