// The plug-in command rows and the three views made from them: the grant
// table, the dispatch of an admitted call, and the plug-in objects of the
// page's bridge global. They agree because they are one list; these tests
// hold them to it and to the objects the page has always had.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "app/grant_check.hpp"
#include "app/plugin_commands.hpp"
#include "base/json.hpp"
#include "platform/bridge_script.hpp"
#include "shell/grants.hpp"

namespace {

constexpr app::CallSite kMainPage{"main", "main", true};

TEST(PluginRows, EachRowIsOneWellFormedKeyWithAHelpLine) {
    std::set<std::string_view> keys;
    for (const app::PluginCommand& row : app::plugin_commands()) {
        SCOPED_TRACE(std::string(row.key));
        EXPECT_TRUE(keys.insert(row.key).second) << "twice";
        EXPECT_EQ(row.key, "plugin:" + std::string(row.plugin) + "|" + std::string(row.command));
        const auto parts = app::split_plugin_key(row.key);
        ASSERT_TRUE(parts);
        EXPECT_EQ(parts->first, row.plugin);
        EXPECT_EQ(parts->second, row.command);
        EXPECT_FALSE(row.help.empty());
        EXPECT_EQ(row.help.find('\n'), std::string_view::npos);
        EXPECT_EQ(app::find_plugin_command(row.plugin, row.command), &row);
    }
    EXPECT_EQ(app::find_plugin_command("window", "set_title"), nullptr);
    EXPECT_EQ(app::find_plugin_command("sql", "vacuum"), nullptr);
}

// The grant table holds the granted rows, and nothing else.
TEST(PluginRows, TheGrantTableIsTheGrantedRows) {
    std::vector<std::string_view> granted_rows;
    for (const app::PluginCommand& row : app::plugin_commands())
        if (row.granted()) granted_rows.push_back(row.key);
    std::vector<std::string_view> table;
    for (const shell::Grant& g : app::grant_table().allowed) table.push_back(g.key);
    EXPECT_EQ(table, granted_rows);
}

// Every granted key reaches a handler, the platform's for the window and its
// web view; only the SQL bridge is granted and deliberately not built.
TEST(PluginRows, EveryGrantedKeyHasAHandlerButTheSqlBridge) {
    const app::PluginHandler window = app::find_plugin_command("window", "title")->handler;
    const app::PluginHandler webview = app::find_plugin_command("webview", "size")->handler;
    for (const shell::Grant& g : app::grant_table().allowed) {
        const auto parts = app::split_plugin_key(g.key);
        ASSERT_TRUE(parts) << g.key;
        const app::PluginCommand* row = app::find_plugin_command(parts->first, parts->second);
        ASSERT_NE(row, nullptr) << g.key;
        if (parts->first == "sql") {
            EXPECT_EQ(row->handler, nullptr) << g.key;
            continue;
        }
        EXPECT_NE(row->handler, nullptr) << g.key;
        const app::PluginHandler platform = parts->first == "window"    ? window
                                            : parts->first == "webview" ? webview
                                                                        : nullptr;
        if (platform) {
            EXPECT_EQ(row->handler, platform) << g.key;
        } else {
            EXPECT_NE(row->handler, window) << g.key;
            EXPECT_NE(row->handler, webview) << g.key;
        }
    }
}

// Every method of the bridge's plug-in objects is a row: the granted ones
// pass the grant check from the main window, the others are refused with
// the grant check's text, as they always were.
TEST(PluginRows, EveryBridgeMethodIsARowAndPassesOrIsRefusedByTheGrantCheck) {
    const base::Json objects = app::bridge_plugin_objects();
    ASSERT_TRUE(objects.is_fields());
    std::size_t methods = 0;
    for (const auto& [plugin, commands] : objects.as_fields()) {
        ASSERT_TRUE(commands.is_fields()) << plugin;
        for (const auto& [method, command] : commands.as_fields()) {
            ++methods;
            const app::PluginCommand* row = app::find_plugin_command(plugin, command.as_string());
            ASSERT_NE(row, nullptr) << plugin << "." << method;
            EXPECT_TRUE(row->on_bridge()) << row->key;
            EXPECT_EQ(row->method, method) << row->key;
            const auto admitted = app::check_call(row->key, kMainPage);
            EXPECT_EQ(admitted.has_value(), row->granted()) << row->key;
            if (!row->granted()) {
                EXPECT_EQ(admitted.error(), "Command " + std::string(row->key) + " not allowed by ACL");
            }
        }
    }
    std::size_t on_bridge = 0;
    for (const app::PluginCommand& row : app::plugin_commands())
        if (row.on_bridge()) ++on_bridge;
    EXPECT_EQ(methods, on_bridge);
}

// The page's bridge global has always had these plug-in objects, method by
// method, in this order.
TEST(PluginRows, TheBridgeObjectsAreThePagesOwn) {
    EXPECT_EQ(base::write_json(app::bridge_plugin_objects()),
              R"({"autostart":{"enable":"enable","disable":"disable","isEnabled":"is_enabled"},)"
              R"("log":{"log":"log"},)"
              R"("opener":{"openUrl":"open_url","openPath":"open_path","revealItemInDir":"reveal_item_in_dir"},)"
              R"("sql":{"load":"load","execute":"execute","select":"select","close":"close"},)"
              R"("updater":{"check":"check","downloadAndInstall":"download_and_install"}})");
}

// Both shells' scripts carry the page's bridge with those objects, wrapped
// so that nothing but the global is left on the window.
TEST(PluginRows, BothShellsBridgesCarryTheObjects) {
    const std::string objects = base::write_json(app::bridge_plugin_objects());
    for (const std::string& script : {platform::desktop_bridge_script(), platform::headless_bridge_script("ab12")}) {
        EXPECT_TRUE(script.starts_with("(function () {\n")) << script.substr(0, 40);
        EXPECT_TRUE(script.ends_with("})();\n"));
        EXPECT_NE(script.find("function installBridge(transport, pluginMethods)"), std::string::npos);
        EXPECT_NE(script.find(", " + objects + ");\n"), std::string::npos);
    }
    EXPECT_TRUE(platform::headless_bridge_script("ab12").starts_with("(function () {\nconst TOKEN = 'ab12';\n"));
}

}  // namespace
