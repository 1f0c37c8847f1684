// The autostart plug-in answers through the hooks the platform gave it, and
// says that the shell cannot start at login when it was given none; calls
// that may wait run off the calling thread.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include <future>
#include <thread>

#include "app/bridge.hpp"
#include "app/command_table.hpp"
#include "app/plugins.hpp"
#include "shell/grants.hpp"
#include "temp_folder.hpp"
#include "test_env.hpp"

namespace {

// The reply as "ok JSON" or "error TEXT"; call_plugin replies at once.
std::string call(app::Plugins& plugins, std::string_view key, base::Json body = base::Json()) {
    auto split = app::split_plugin_key(key);
    EXPECT_TRUE(split) << key;
    // The admission is made by hand, which leaves out the grant check and the bridge: these tests
    // are about what the plug-in answers once a call has been let in.
    app::Admitted admitted{app::Route::PluginCommand, split->first, split->second};
    // Empty until the callback runs, so a missing reply can be told from an empty one.
    std::optional<std::string> line;
    app::call_plugin(plugins, admitted, key, std::move(body),
                     [&](dispatch::Reply r) { line = r ? "ok " + *r : "error " + r.error(); });
    // This is an EXPECT because the fatal ASSERT forms work only in functions that return void.
    EXPECT_TRUE(line) << key;
    return line.value_or("");
}

TEST(AutostartPlugin, AnswersThroughTheHooks) {
    bool on = false;
    std::vector<std::string> enabled_with;
    app::Plugins plugins;
    plugins.autostart = {
        .is_enabled = [&]() -> std::expected<bool, std::string> { return on; },
        .enable = [&](const std::string& exe) -> std::expected<void, std::string> {
            // The page sends no path; what arrives here has come from the executable hook.
            enabled_with.push_back(exe);
            on = true;
            return {};
        },
        .disable = [&]() -> std::expected<void, std::string> {
            // The second disable finds nothing to remove, and this text has to reach the page
            // unchanged.
            if (!on) return std::unexpected("No such file or directory");
            on = false;
            return {};
        },
        .executable = []() -> std::expected<std::string, std::string> { return "/opt/torvanel/torvanel"; },
    };
    EXPECT_EQ(call(plugins, "plugin:autostart|is_enabled"), "ok false");
    EXPECT_EQ(call(plugins, "plugin:autostart|enable"), "ok null");
    EXPECT_EQ(enabled_with, std::vector<std::string>{"/opt/torvanel/torvanel"});
    EXPECT_EQ(call(plugins, "plugin:autostart|is_enabled"), "ok true");
    EXPECT_EQ(call(plugins, "plugin:autostart|disable"), "ok null");
    EXPECT_EQ(call(plugins, "plugin:autostart|disable"), "error No such file or directory");
}

// Enabling first asks for the executable's path. When that fails, its error becomes the answer and
// the enable hook is not called, so no entry with an empty path can be made.
TEST(AutostartPlugin, AnUnknownExecutableIsNotEnabled) {
    bool enable_called = false;
    app::Plugins plugins;
    plugins.autostart.enable = [&](const std::string&) -> std::expected<void, std::string> {
        enable_called = true;
        return {};
    };
    plugins.autostart.executable = []() -> std::expected<std::string, std::string> {
        return std::unexpected("No such file or directory");
    };
    EXPECT_EQ(call(plugins, "plugin:autostart|enable"), "error No such file or directory");
    EXPECT_FALSE(enable_called);
}

TEST(AutostartPlugin, WithoutHooksItSaysTheShellCannotStartAtLogin) {
    app::Plugins plugins;
    const std::string none = "error " + std::string(app::plugin_texts::kNoAutostart);
    EXPECT_EQ(call(plugins, "plugin:autostart|is_enabled"), none);
    EXPECT_EQ(call(plugins, "plugin:autostart|enable"), none);
    EXPECT_EQ(call(plugins, "plugin:autostart|disable"), none);
}

TEST(OpenerPlugin, OpensAddressesInsideItsScopeOnly) {
    test_support::TempFolder folder{"opener_plugin"};
    const auto log = folder / "opened.txt";
    // Set before the first call, since the test learns from this file what was opened.
    test_support::EnvVar opener_log{"TORVANEL_OPENER_LOG", log.c_str()};
    app::Plugins plugins;
    const std::string key(shell::plugin_keys::kOpenerOpenUrl);
    EXPECT_EQ(call(plugins, key, base::JsonObject{{"url", "https://example.com/a?b=1"}}), "ok null");
    // The key itself is admitted; the address is what is refused, and the text repeats it.
    EXPECT_EQ(call(plugins, key, base::JsonObject{{"url", "file:///etc/passwd"}}),
              "error Not allowed to open url file:///etc/passwd");
    EXPECT_EQ(call(plugins, key, base::JsonObject{{"url", "javascript:alert(1)"}}),
              "error Not allowed to open url javascript:alert(1)");
    EXPECT_EQ(call(plugins, key, base::JsonObject{}),
              "error invalid args `url` for command `open_url`: command open_url missing required key url");
    // Read after all four calls, so that a refused address that had been opened would show up as a
    // further line.
    std::ifstream in(log);
    std::string opened((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(opened, "https://example.com/a?b=1\n");  // only the one inside the scope
}

}  // namespace

namespace {

// A plug-in call that waits on the system (here a start-at-login hook held
// shut) leaves the calling thread, which may be the window's, free: the
// bridge returns at once and the reply comes from a worker later.
TEST(PluginBridge, ACallThatWaitsOnTheSystemRunsOffTheCallingThread) {
    std::promise<void> release;
    // A shared future can be copied into the hook, which a plain one cannot.
    std::shared_future<void> released = release.get_future().share();
    app::Plugins plugins;
    plugins.autostart.is_enabled = [released]() -> std::expected<bool, std::string> {
        released.wait();
        return true;
    };
    // The dispatcher gets pointers to both, so they are declared first and outlive it.
    store::AppState state{""};
    shell::AppHandle handle;
    dispatch::Dispatcher dispatcher(app::command_table(), {&state, &handle});
    app::Bridge bridge{&dispatcher, &plugins};

    // The callback refers to this promise and to the thread id below, and both are destroyed
    // before the dispatcher. The reply must therefore have been taken before the test ends.
    std::promise<std::string> replied;
    auto reply = replied.get_future();
    const auto caller = std::this_thread::get_id();
    std::thread::id replier;
    app::route_call(bridge, "plugin:autostart|is_enabled", {"main", "main", true}, base::Json(base::JsonObject{}),
                    [&](dispatch::Reply r) {
                        // Stored before the promise is set: getting the future's value then
                        // guarantees that the test thread sees the id without a lock.
                        replier = std::this_thread::get_id();
                        replied.set_value(r ? *r : "error " + r.error());
                    });
    // The hook is still held shut, so no reply can be there yet. Had it run on this thread,
    // route_call would not have returned and the test would hang before this check.
    EXPECT_EQ(reply.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
    // Has to come after the check above and before the get below, which would otherwise wait for
    // ever.
    release.set_value();
    EXPECT_EQ(reply.get(), "true");
    EXPECT_NE(replier, caller);
}

}  // namespace
