// The fixed grant table (which page calls the shell lets through, part of the
// built-in configuration) and the opener's URL scope; the check of each call
// against the table is the bridge's (app/grant_check.hpp).
#pragma once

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

// Keys that code outside the table names. Every other granted key is written
// once, in the table itself (grants.cpp).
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

inline constexpr std::string_view kSqlLoad = "plugin:sql|load";
inline constexpr std::string_view kSqlSelect = "plugin:sql|select";
inline constexpr std::string_view kSqlClose = "plugin:sql|close";
inline constexpr std::string_view kSqlExecute = "plugin:sql|execute";

inline constexpr std::string_view kWebviewGetAll = "plugin:webview|get_all_webviews";
inline constexpr std::string_view kWebviewPosition = "plugin:webview|position";
inline constexpr std::string_view kWebviewSize = "plugin:webview|size";
inline constexpr std::string_view kWebviewToggleDevtools = "plugin:webview|toggle_devtools";

inline constexpr std::string_view kWindowGetAll = "plugin:window|get_all_windows";
inline constexpr std::string_view kWindowInnerPosition = "plugin:window|inner_position";
inline constexpr std::string_view kWindowOuterPosition = "plugin:window|outer_position";
inline constexpr std::string_view kWindowInnerSize = "plugin:window|inner_size";
inline constexpr std::string_view kWindowOuterSize = "plugin:window|outer_size";
inline constexpr std::string_view kWindowCurrentMonitor = "plugin:window|current_monitor";
inline constexpr std::string_view kWindowPrimaryMonitor = "plugin:window|primary_monitor";
inline constexpr std::string_view kWindowMonitorFromPoint = "plugin:window|monitor_from_point";
inline constexpr std::string_view kWindowAvailableMonitors = "plugin:window|available_monitors";
inline constexpr std::string_view kWindowCursorPosition = "plugin:window|cursor_position";
inline constexpr std::string_view kWindowScaleFactor = "plugin:window|scale_factor";
inline constexpr std::string_view kWindowTitle = "plugin:window|title";
inline constexpr std::string_view kWindowTheme = "plugin:window|theme";
inline constexpr std::string_view kWindowIsFullscreen = "plugin:window|is_fullscreen";
inline constexpr std::string_view kWindowIsMinimized = "plugin:window|is_minimized";
inline constexpr std::string_view kWindowIsMaximized = "plugin:window|is_maximized";
inline constexpr std::string_view kWindowIsFocused = "plugin:window|is_focused";
inline constexpr std::string_view kWindowIsVisible = "plugin:window|is_visible";
inline constexpr std::string_view kWindowIsResizable = "plugin:window|is_resizable";
inline constexpr std::string_view kWindowIsMaximizable = "plugin:window|is_maximizable";
inline constexpr std::string_view kWindowIsMinimizable = "plugin:window|is_minimizable";
inline constexpr std::string_view kWindowIsClosable = "plugin:window|is_closable";
inline constexpr std::string_view kWindowIsDecorated = "plugin:window|is_decorated";
inline constexpr std::string_view kWindowIsEnabled = "plugin:window|is_enabled";
inline constexpr std::string_view kWindowIsAlwaysOnTop = "plugin:window|is_always_on_top";
inline constexpr std::string_view kWindowIsOnAllWorkspaces = "plugin:window|is_on_all_workspaces";
inline constexpr std::string_view kWindowIsContentProtected = "plugin:window|is_content_protected";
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

// The table this program is built with; fixed for the whole run.
const GrantTable& grant_table();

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
