#include "shell/grants.hpp"

#include <algorithm>
#include <array>

namespace shell {

namespace {

using namespace plugin_keys;

constexpr std::array<std::string_view, 1> kMainWindow{"main"};

// The one grant entry every granted key carries: the program's own pages in
// the window labelled "main", whatever the webview.
constexpr std::array<GrantEntry, 1> kOwnPagesInMain{
    GrantEntry{GrantOrigin::OwnPages, kMainWindow, {}, std::nullopt},
};

constexpr Grant granted(std::string_view key) { return {key, kOwnPagesInMain}; }

// Every plug-in command the page may call, grouped by plug-in.
constexpr std::array kAllowed{
    // app (8)
    granted("plugin:app|name"),
    granted("plugin:app|identifier"),
    granted("plugin:app|version"),
    granted("plugin:app|package_kind"),
    granted("plugin:app|shell_version"),
    granted("plugin:app|supports_multiple_windows"),
    granted("plugin:app|add_listener"),
    granted("plugin:app|remove_listener"),
    // autostart (3)
    granted(kAutostartEnable),
    granted(kAutostartDisable),
    granted(kAutostartIsEnabled),
    // event (4)
    granted(kEventEmit),
    granted(kEventEmitTo),
    granted(kEventListen),
    granted(kEventUnlisten),
    // image (5)
    granted("plugin:image|from_bytes"),
    granted("plugin:image|from_path"),
    granted("plugin:image|from_pixels"),
    granted("plugin:image|pixels"),
    granted("plugin:image|size"),
    // menu (22)
    granted("plugin:menu|create_menu"),
    granted("plugin:menu|create_submenu"),
    granted("plugin:menu|create_item"),
    granted("plugin:menu|create_check_item"),
    granted("plugin:menu|create_icon_item"),
    granted("plugin:menu|create_separator"),
    granted("plugin:menu|append"),
    granted("plugin:menu|prepend"),
    granted("plugin:menu|insert"),
    granted("plugin:menu|remove"),
    granted("plugin:menu|remove_at"),
    granted("plugin:menu|find"),
    granted("plugin:menu|items"),
    granted("plugin:menu|popup"),
    granted("plugin:menu|text"),
    granted("plugin:menu|set_text"),
    granted("plugin:menu|set_icon"),
    granted("plugin:menu|is_checked"),
    granted("plugin:menu|set_checked"),
    granted("plugin:menu|is_enabled"),
    granted("plugin:menu|set_enabled"),
    granted("plugin:menu|set_accelerator"),
    // opener (2)
    granted(kOpenerOpenUrl),
    granted(kOpenerRevealItemInDir),
    // path (8)
    granted("plugin:path|base_name"),
    granted("plugin:path|dir_name"),
    granted("plugin:path|extension"),
    granted("plugin:path|is_absolute"),
    granted("plugin:path|join"),
    granted("plugin:path|normalize"),
    granted("plugin:path|resolve"),
    granted("plugin:path|resolve_directory"),
    // resources (1)
    granted("plugin:resources|close"),
    // sql (4)
    granted(kSqlLoad),
    granted(kSqlSelect),
    granted(kSqlClose),
    granted(kSqlExecute),
    // tray (12)
    granted("plugin:tray|create"),
    granted("plugin:tray|find"),
    granted("plugin:tray|find_all"),
    granted("plugin:tray|remove"),
    granted("plugin:tray|set_icon"),
    granted("plugin:tray|set_icon_as_template"),
    granted("plugin:tray|set_icon_folder"),
    granted("plugin:tray|set_menu"),
    granted("plugin:tray|set_title"),
    granted("plugin:tray|set_tooltip"),
    granted("plugin:tray|set_visible"),
    granted("plugin:tray|set_menu_on_left_click"),
    // webview (4)
    granted(kWebviewGetAll),
    granted(kWebviewPosition),
    granted(kWebviewSize),
    granted(kWebviewToggleDevtools),
    // window (28)
    granted(kWindowGetAll),
    granted(kWindowInnerPosition),
    granted(kWindowOuterPosition),
    granted(kWindowInnerSize),
    granted(kWindowOuterSize),
    granted(kWindowCurrentMonitor),
    granted(kWindowPrimaryMonitor),
    granted(kWindowMonitorFromPoint),
    granted(kWindowAvailableMonitors),
    granted(kWindowCursorPosition),
    granted(kWindowScaleFactor),
    granted(kWindowTitle),
    granted(kWindowTheme),
    granted(kWindowIsFullscreen),
    granted(kWindowIsMinimized),
    granted(kWindowIsMaximized),
    granted(kWindowIsFocused),
    granted(kWindowIsVisible),
    granted(kWindowIsResizable),
    granted(kWindowIsMaximizable),
    granted(kWindowIsMinimizable),
    granted(kWindowIsClosable),
    granted(kWindowIsDecorated),
    granted(kWindowIsEnabled),
    granted(kWindowIsAlwaysOnTop),
    granted(kWindowIsOnAllWorkspaces),
    granted(kWindowIsContentProtected),
    granted(kWindowToggleMaximize),
};

constexpr std::array<ScopeValue, 4> kOpenerAllow{
    ScopeValue{"mailto:*"},
    ScopeValue{"tel:*"},
    ScopeValue{"http://*"},
    ScopeValue{"https://*"},
};

constexpr std::array<PluginScope, 1> kPluginScopes{
    PluginScope{"opener", Scope{kOpenerAllow, {}}},
};

constexpr GrantTable kTable{
    .allowed = kAllowed,
    .denied = {},
    .command_scopes = {},
    .plugin_scopes = kPluginScopes,
    .own_commands_under_grants = false,
};

bool any_matches(std::span<const ScopeValue> values, std::string_view url) {
    return std::ranges::any_of(values, [&](const ScopeValue& v) { return glob_match(v.url, url); });
}

// Index just past the UTF-8 character that starts at `i`.
std::size_t next_char(std::string_view s, std::size_t i) {
    ++i;
    while (i < s.size() && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) ++i;
    return i;
}

}  // namespace

const GrantTable& grant_table() { return kTable; }

const Scope* plugin_scope(std::string_view plugin) {
    const auto it = std::ranges::find(kTable.plugin_scopes, plugin, &PluginScope::plugin);
    return it == kTable.plugin_scopes.end() ? nullptr : &it->scope;
}

bool glob_match(std::string_view pattern, std::string_view text) {
    // Greedy match that, on a mismatch, lets the last "*" swallow one more
    // character and retries from there; linear in practice, never exponential.
    std::size_t p = 0, t = 0;
    std::size_t star = std::string_view::npos, resume = 0;
    while (t < text.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            resume = t;
        } else if (p < pattern.size() && pattern[p] == '?') {
            ++p;
            t = next_char(text, t);
        } else if (p < pattern.size() && pattern[p] == text[t]) {
            ++p;
            ++t;
        } else if (star != std::string_view::npos) {
            p = star + 1;
            resume = next_char(text, resume);
            t = resume;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    return p == pattern.size();
}

std::expected<void, std::string> check_opener_url(std::string_view url) {
    const Scope* scope = plugin_scope("opener");
    if (scope && any_matches(scope->allow, url) && !any_matches(scope->deny, url)) return {};
    return std::unexpected("Not allowed to open url " + std::string(url));
}

}  // namespace shell
