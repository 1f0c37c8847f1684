/*
 * Decides whether a page call may go on, and to where. `check_call` tries the own-command
 * shortcut, then the denied list, then the allowed grants, and splits a plug-in key only once it
 * is admitted.
 */
#include "app/grant_check.hpp"

#include <algorithm>

#include "app/plugin_commands.hpp"

namespace app {

namespace {

using shell::Grant;
using shell::GrantEntry;
using shell::GrantOrigin;
using shell::kPluginPrefix;

const Grant* find_grant(std::span<const Grant> grants, std::string_view key) {
    const auto it = std::ranges::find(grants, key, &Grant::key);
    return it == grants.end() ? nullptr : &*it;
}

bool any_matches(std::span<const std::string_view> patterns, std::string_view text) {
    return std::ranges::any_of(patterns, [&](std::string_view p) { return shell::glob_match(p, text); });
}

// The origin must fit in every case; after that a match on either the window label or the webview
// label is enough.
bool entry_admits(const GrantEntry& entry, const CallSite& site) {
    const bool origin_ok = entry.origin == GrantOrigin::OwnPages && site.own_origin;
    return origin_ok && (any_matches(entry.window_patterns, site.window_label) ||
                         any_matches(entry.webview_patterns, site.webview_label));
}

std::string refusal(std::string_view key) { return "Command " + std::string(key) + " not allowed by ACL"; }

}  // namespace

std::optional<std::pair<std::string_view, std::string_view>> split_plugin_key(std::string_view key) {
    if (!key.starts_with(kPluginPrefix)) return std::nullopt;
    const std::string_view rest = key.substr(kPluginPrefix.size());
    const std::size_t bar = rest.find('|');
    // After the prefix, "event|listen" has its bar at 5 and gives "event" and "listen"; "event|"
    // gives nothing, as 5 + 1 equals its length of 6. Only the first bar splits, so a later one
    // stays in the command.
    if (bar == std::string_view::npos || bar == 0 || bar + 1 == rest.size()) return std::nullopt;
    return std::pair{rest.substr(0, bar), rest.substr(bar + 1)};
}

std::expected<Admitted, std::string> check_call(std::string_view key, const CallSite& site) {
    const shell::GrantTable& table = app::grant_table();
    const bool plugin_call = key.starts_with(kPluginPrefix);
    // The program's own pages skip both lists for own commands unless the table puts those under
    // grants too.
    if (!plugin_call && site.own_origin && !table.own_commands_under_grants)
        return Admitted{Route::OwnCommand, {}, {}};

    // Looked up before the allowed list, so a key found in both is refused.
    if (find_grant(table.denied, key)) return std::unexpected(refusal(key));

    const Grant* grant = find_grant(table.allowed, key);
    // One admitting entry is enough; a grant without entries admits nobody.
    if (!grant || std::ranges::none_of(grant->entries, [&](const GrantEntry& e) { return entry_admits(e, site); }))
        return std::unexpected(refusal(key));

    if (!plugin_call) return Admitted{Route::OwnCommand, {}, {}};
    const auto parts = split_plugin_key(key);
    if (!parts) return std::unexpected(refusal(key));  // a granted key is always well formed
    return Admitted{Route::PluginCommand, parts->first, parts->second};
}

std::string plugin_not_found_text(std::string_view key) {
    const std::size_t bar = key.find('|');
    const std::string_view name = bar == std::string_view::npos ? key : key.substr(bar + 1);
    return "Command " + std::string(name) + " not found";
}

}  // namespace app
