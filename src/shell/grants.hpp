// The grant table's form (which page calls the shell lets through, part of
// the built-in configuration), the one grant every key carries, and the
// opener's URL scope. The granted keys are the plug-in command rows'
// (app/plugin_commands.hpp), which build the table; the check of each call
// against it is the bridge's (app/grant_check.hpp).
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

namespace shell {

// A plug-in command key is "plugin:" + plug-in + "|" + command.
inline constexpr std::string_view kPluginPrefix = "plugin:";

// Keys that tests name; each is a granted row of the plug-in commands, and
// nothing but the rows decides what is granted.
namespace plugin_keys {

inline constexpr std::string_view kAutostartEnable = "plugin:autostart|enable";
inline constexpr std::string_view kAutostartDisable = "plugin:autostart|disable";
inline constexpr std::string_view kAutostartIsEnabled = "plugin:autostart|is_enabled";
inline constexpr std::string_view kEventEmit = "plugin:event|emit";
inline constexpr std::string_view kEventEmitTo = "plugin:event|emit_to";
inline constexpr std::string_view kEventListen = "plugin:event|listen";
inline constexpr std::string_view kEventUnlisten = "plugin:event|unlisten";
inline constexpr std::string_view kOpenerOpenUrl = "plugin:opener|open_url";
inline constexpr std::string_view kOpenerRevealItemInDir = "plugin:opener|reveal_item_in_dir";
inline constexpr std::string_view kSqlExecute = "plugin:sql|execute";
inline constexpr std::string_view kWebviewSize = "plugin:webview|size";
inline constexpr std::string_view kWindowTitle = "plugin:window|title";
inline constexpr std::string_view kWindowIsMaximized = "plugin:window|is_maximized";
inline constexpr std::string_view kWindowToggleMaximize = "plugin:window|toggle_maximize";

}  // namespace plugin_keys

// Where a granted call may come from. Every grant of this program is for its
// own pages, so no foreign-site pattern is carried.
enum class GrantOrigin { OwnPages };

struct GrantEntry {
    GrantOrigin origin;
    std::span<const std::string_view> window_patterns;   // globs over the window label
    std::span<const std::string_view> webview_patterns;  // globs over the webview label
    std::optional<std::uint64_t> scope;                  // key into the command scopes
};

// One command key with its (non-empty) grant entries.
struct Grant {
    std::string_view key;
    std::span<const GrantEntry> entries;
};

// A scope value is a map with the one key `url`, a glob over the whole URL.
struct ScopeValue {
    std::string_view url;
};

struct Scope {
    std::span<const ScopeValue> allow;
    std::span<const ScopeValue> deny;
};

struct CommandScope {
    std::uint64_t id;
    Scope scope;
};

struct PluginScope {
    std::string_view plugin;
    Scope scope;
};

struct GrantTable {
    std::span<const Grant> allowed;
    std::span<const Grant> denied;
    std::span<const CommandScope> command_scopes;
    std::span<const PluginScope> plugin_scopes;
    bool own_commands_under_grants;
};

inline constexpr std::array<std::string_view, 1> kMainWindow{"main"};

// The one grant entry every granted key carries: the program's own pages in
// the window labelled "main", whatever the webview.
inline constexpr std::array<GrantEntry, 1> kOwnPagesInMain{
    GrantEntry{GrantOrigin::OwnPages, kMainWindow, {}, std::nullopt},
};

// The table of the built-in configuration around `allowed`: nothing denied,
// no command scopes, the plug-ins' scopes, and the program's own commands
// outside the grants.
GrantTable built_in_grants(std::span<const Grant> allowed);

// The scope of one plug-in, or nullptr when it has none.
const Scope* plugin_scope(std::string_view plugin);

// Whole-text glob match: "*" matches any run of characters (also none), "?"
// exactly one character (one UTF-8 code point); everything else matches
// itself, case-sensitively.
bool glob_match(std::string_view pattern, std::string_view text);

// The opener's check of a URL against its scope: admitted when it matches an
// allow pattern and no deny pattern; otherwise "Not allowed to open url URL".
std::expected<void, std::string> check_opener_url(std::string_view url);

}  // namespace shell
