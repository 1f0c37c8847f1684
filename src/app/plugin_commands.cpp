/*
 * Turns one compile-time list of rows into what the program needs to know about plug-in commands:
 * which keys are granted, which row answers a given name, and which methods the page sees. The
 * grant list is computed from the rows during compilation and passed on to the shell once, at the
 * first request for the table. Lookup scans the rows themselves and hands out pointers into them,
 * while the bridge objects are built afresh on each call. The rows are constant, so the functions
 * share no changing state except the grant table's one-time set-up, and they may be called in any
 * order.
 */
#include "app/plugin_commands.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "app/plugin_handlers.hpp"
#include "shell/grants.hpp"

namespace app {

namespace {

using namespace plugin_handlers;

// Grouped by plug-in, in the order of the plug-ins' names. The plug-ins of
// the bridge global's objects come in the order they first appear here.
constexpr std::array kRows{
    // app
    PLUGIN_COMMAND(app, name, app_name, Granted, "the product's name"),
    PLUGIN_COMMAND(app, identifier, app_identifier, Granted, "the application's identifier"),
    PLUGIN_COMMAND(app, version, app_version, Granted, "the application's version"),
    PLUGIN_COMMAND(app, package_kind, app_package_kind, Granted, "how the program was packaged: null, the build does not say"),
    PLUGIN_COMMAND(app, shell_version, app_shell_version, Granted, "the shell's version, which is the build's"),
    PLUGIN_COMMAND(app, supports_multiple_windows, app_supports_multiple_windows, Granted,
                   "false: the program opens its one window only"),
    PLUGIN_COMMAND(app, add_listener, app_listener, Granted, "takes a listener for application events, which never come"),
    PLUGIN_COMMAND(app, remove_listener, app_listener, Granted, "lets such a listener go"),
    // autostart
    PLUGIN_COMMAND(autostart, enable, autostart_enable, GrantedOnBridge, "starts the program at login from now on"),
    PLUGIN_COMMAND(autostart, disable, autostart_disable, GrantedOnBridge, "stops starting the program at login"),
    PLUGIN_COMMAND(autostart, is_enabled, autostart_is_enabled, GrantedOnBridge, "whether the program starts at login"),
    // event
    PLUGIN_COMMAND(event, emit, event_emit, Granted, "sends an event to every listener of the page"),
    PLUGIN_COMMAND(event, emit_to, event_emit_to, Granted, "sends an event to the listeners of one target"),
    PLUGIN_COMMAND(event, listen, event_listen, Granted, "hands out the id of a new listener of one event"),
    PLUGIN_COMMAND(event, unlisten, event_unlisten, Granted, "lets a listener go"),
    // image
    PLUGIN_COMMAND(image, from_bytes, image_from_bytes, Granted, "reads an encoded image and holds it by number"),
    PLUGIN_COMMAND(image, from_path, image_from_path, Granted, "reads an image file and holds it by number"),
    PLUGIN_COMMAND(image, from_pixels, image_from_pixels, Granted, "holds an image of RGBA pixels by number"),
    PLUGIN_COMMAND(image, pixels, image_pixels, Granted, "the RGBA pixels of a held image"),
    PLUGIN_COMMAND(image, size, image_size, Granted, "the width and height of a held image"),
    // log
    PLUGIN_COMMAND_NOT_BUILT(log, log, RefusedOnBridge, "the page's log lines: refused, the page logs nothing here"),
    // menu: the program's only menu is the tray's, which it builds itself
    PLUGIN_COMMAND(menu, create_menu, menu_refused, Granted, "refused: creates a menu"),
    PLUGIN_COMMAND(menu, create_submenu, menu_refused, Granted, "refused: creates a submenu"),
    PLUGIN_COMMAND(menu, create_item, menu_refused, Granted, "refused: creates a menu item"),
    PLUGIN_COMMAND(menu, create_check_item, menu_refused, Granted, "refused: creates a check item"),
    PLUGIN_COMMAND(menu, create_icon_item, menu_refused, Granted, "refused: creates an item with an icon"),
    PLUGIN_COMMAND(menu, create_separator, menu_refused, Granted, "refused: creates a separator"),
    PLUGIN_COMMAND(menu, append, menu_refused, Granted, "refused: appends items to a menu"),
    PLUGIN_COMMAND(menu, prepend, menu_refused, Granted, "refused: puts items before a menu's first"),
    PLUGIN_COMMAND(menu, insert, menu_refused, Granted, "refused: inserts items into a menu"),
    PLUGIN_COMMAND(menu, remove, menu_refused, Granted, "refused: removes an item from a menu"),
    PLUGIN_COMMAND(menu, remove_at, menu_refused, Granted, "refused: removes the item at a place"),
    PLUGIN_COMMAND(menu, find, menu_refused, Granted, "refused: finds an item by id"),
    PLUGIN_COMMAND(menu, items, menu_refused, Granted, "refused: a menu's items"),
    PLUGIN_COMMAND(menu, popup, menu_refused, Granted, "refused: shows a menu at the pointer"),
    PLUGIN_COMMAND(menu, text, menu_refused, Granted, "refused: an item's text"),
    PLUGIN_COMMAND(menu, set_text, menu_refused, Granted, "refused: sets an item's text"),
    PLUGIN_COMMAND(menu, set_icon, menu_refused, Granted, "refused: sets an item's icon"),
    PLUGIN_COMMAND(menu, is_checked, menu_refused, Granted, "refused: whether a check item is checked"),
    PLUGIN_COMMAND(menu, set_checked, menu_refused, Granted, "refused: checks or unchecks an item"),
    PLUGIN_COMMAND(menu, is_enabled, menu_refused, Granted, "refused: whether an item is enabled"),
    PLUGIN_COMMAND(menu, set_enabled, menu_refused, Granted, "refused: enables or disables an item"),
    PLUGIN_COMMAND(menu, set_accelerator, menu_refused, Granted, "refused: sets an item's shortcut"),
    // opener
    PLUGIN_COMMAND(opener, open_url, opener_open_url, GrantedOnBridge,
                   "opens an address inside the opener's scope in the system browser"),
    PLUGIN_COMMAND_NOT_BUILT(opener, open_path, RefusedOnBridge, "opens a file with its program: refused"),
    PLUGIN_COMMAND(opener, reveal_item_in_dir, opener_reveal_item_in_dir, GrantedOnBridge,
                   "shows an existing file or folder in the file manager"),
    // path
    PLUGIN_COMMAND(path, base_name, path_base_name, Granted, "a path's last part, without a given ending"),
    PLUGIN_COMMAND(path, dir_name, path_dir_name, Granted, "the folder that holds a path's last part"),
    PLUGIN_COMMAND(path, extension, path_extension, Granted, "the extension of a path's last part"),
    PLUGIN_COMMAND(path, is_absolute, path_is_absolute, Granted, "whether a path starts at the root"),
    PLUGIN_COMMAND(path, join, path_join, Granted, "paths joined one after the other"),
    PLUGIN_COMMAND(path, normalize, path_normalize, Granted, "a path with . and .. worked out"),
    PLUGIN_COMMAND(path, resolve, path_resolve, Granted, "paths joined onto the working folder and normalised"),
    PLUGIN_COMMAND(path, resolve_directory, path_resolve_directory, Granted,
                   "a well-known folder of this user or this program, with a path joined on"),
    // resources
    PLUGIN_COMMAND(resources, close, resources_close, Granted, "lets go of an image or handle the page holds by number"),
    // sql: granted so that the page's calls get an answer, and deliberately
    // not built, so that the page can never run raw SQL
    PLUGIN_COMMAND_NOT_BUILT(sql, load, GrantedOnBridge, "not built: opens a database"),
    PLUGIN_COMMAND_NOT_BUILT(sql, execute, GrantedOnBridge, "not built: runs a statement"),
    PLUGIN_COMMAND_NOT_BUILT(sql, select, GrantedOnBridge, "not built: runs a query"),
    PLUGIN_COMMAND_NOT_BUILT(sql, close, GrantedOnBridge, "not built: closes a database"),
    // tray: the shell's one tray icon
    PLUGIN_COMMAND(tray, create, tray_create, Granted, "refused: the program makes its one tray icon itself"),
    PLUGIN_COMMAND(tray, find, tray_find, Granted, "the number of the tray icon with a given id"),
    PLUGIN_COMMAND(tray, find_all, tray_find_all, Granted, "the numbers of every tray icon: the one"),
    PLUGIN_COMMAND(tray, remove, tray_remove, Granted, "refused: the program's tray icon stays"),
    PLUGIN_COMMAND(tray, set_icon, tray_fixed_look, Granted, "refused: the icon's picture is the program's"),
    PLUGIN_COMMAND(tray, set_icon_as_template, tray_no_effect, Granted, "taken, and changes nothing on this desktop"),
    PLUGIN_COMMAND(tray, set_icon_folder, tray_fixed_look, Granted, "refused: the icon's picture is the program's"),
    PLUGIN_COMMAND(tray, set_menu, tray_fixed_look, Granted, "refused: the icon's menu is the program's"),
    PLUGIN_COMMAND(tray, set_title, tray_set_title, Granted, "sets the text beside the icon"),
    PLUGIN_COMMAND(tray, set_tooltip, tray_set_tooltip, Granted, "sets the icon's tooltip"),
    PLUGIN_COMMAND(tray, set_visible, tray_set_visible, Granted, "shows or hides the icon"),
    PLUGIN_COMMAND(tray, set_menu_on_left_click, tray_no_effect, Granted,
                   "taken, and changes nothing: any click opens the menu"),
    // updater: the page checks and installs through the program's own commands
    PLUGIN_COMMAND_NOT_BUILT(updater, check, RefusedOnBridge, "looks for an update: refused"),
    PLUGIN_COMMAND_NOT_BUILT(updater, download_and_install, RefusedOnBridge, "installs an update: refused"),
    // webview: answered by the platform
    PLUGIN_COMMAND(webview, get_all_webviews, webview_from_platform, Granted, "the labels of every web view: the one"),
    PLUGIN_COMMAND(webview, position, webview_from_platform, Granted, "the page's place inside its window"),
    PLUGIN_COMMAND(webview, size, webview_from_platform, Granted, "the page's size inside its window"),
    PLUGIN_COMMAND(webview, toggle_devtools, webview_from_platform, Granted, "shows the developer tools, where built"),
    // window: answered by the platform
    PLUGIN_COMMAND(window, get_all_windows, window_from_platform, Granted, "the labels of every window: the one"),
    PLUGIN_COMMAND(window, inner_position, window_from_platform, Granted, "where the window's content starts on screen"),
    PLUGIN_COMMAND(window, outer_position, window_from_platform, Granted, "where the window's frame starts on screen"),
    PLUGIN_COMMAND(window, inner_size, window_from_platform, Granted, "the size of the window's content"),
    PLUGIN_COMMAND(window, outer_size, window_from_platform, Granted, "the size of the window with its frame"),
    PLUGIN_COMMAND(window, current_monitor, window_from_platform, Granted, "the monitor the window is on"),
    PLUGIN_COMMAND(window, primary_monitor, window_from_platform, Granted, "the primary monitor"),
    PLUGIN_COMMAND(window, monitor_from_point, window_from_platform, Granted, "the monitor at a point of the screen"),
    PLUGIN_COMMAND(window, available_monitors, window_from_platform, Granted, "every monitor"),
    PLUGIN_COMMAND(window, cursor_position, window_from_platform, Granted, "where the pointer is on screen"),
    PLUGIN_COMMAND(window, scale_factor, window_from_platform, Granted, "the window's scale factor"),
    PLUGIN_COMMAND(window, title, window_from_platform, Granted, "the window's title"),
    PLUGIN_COMMAND(window, theme, window_from_platform, Granted, "whether the desktop prefers dark or light"),
    PLUGIN_COMMAND(window, is_fullscreen, window_from_platform, Granted, "whether the window fills the screen"),
    PLUGIN_COMMAND(window, is_minimized, window_from_platform, Granted, "whether the window is minimised"),
    PLUGIN_COMMAND(window, is_maximized, window_from_platform, Granted, "whether the window is maximised"),
    PLUGIN_COMMAND(window, is_focused, window_from_platform, Granted, "whether the window has the focus"),
    PLUGIN_COMMAND(window, is_visible, window_from_platform, Granted, "whether the window shows"),
    PLUGIN_COMMAND(window, is_resizable, window_from_platform, Granted, "whether the window can be resized"),
    PLUGIN_COMMAND(window, is_maximizable, window_from_platform, Granted, "whether the window can be maximised"),
    PLUGIN_COMMAND(window, is_minimizable, window_from_platform, Granted, "whether the window can be minimised"),
    PLUGIN_COMMAND(window, is_closable, window_from_platform, Granted, "whether the window can be closed"),
    PLUGIN_COMMAND(window, is_decorated, window_from_platform, Granted, "whether the window has its frame"),
    PLUGIN_COMMAND(window, is_enabled, window_from_platform, Granted, "whether the window takes input"),
    PLUGIN_COMMAND(window, is_always_on_top, window_from_platform, Granted, "whether the window stays above others"),
    PLUGIN_COMMAND(window, is_on_all_workspaces, window_from_platform, Granted, "whether the window shows on every workspace"),
    PLUGIN_COMMAND(window, is_content_protected, window_from_platform, Granted, "false: the content is not kept from screenshots"),
    PLUGIN_COMMAND(window, toggle_maximize, window_from_platform, Granted, "maximises the window, or gives back its size"),
};

// Counted during compilation because the number is the size of the array below. Both places must
// ask the same question, granted(), or the array and its contents stop matching. The count leaves
// out only the four RefusedOnBridge rows (log's one, opener's open_path and updater's two). The
// sql rows are counted although they have no handler: being granted and being built are separate
// matters. count_if gives a signed number, hence the cast.
constexpr std::size_t kGrantedCount =
    static_cast<std::size_t>(std::ranges::count_if(kRows, [](const PluginCommand& row) { return row.granted(); }));

// The grant table's keys: every granted row, in the order of the rows.
constexpr std::array<shell::Grant, kGrantedCount> kGranted = [] {
    // Starts with every slot holding a default Grant, which the loop then overwrites. The slots
    // are exactly as many as the granted rows, so no default entry is left over to end up in the
    // table.
    std::array<shell::Grant, kGrantedCount> out{};
    std::size_t at = 0;
    // `at` moves on only when a row is granted, so refused rows leave no gap. For example, the 20
    // rows from app to image fill slots 0 to 19, the log row is skipped, and menu's create_menu,
    // the 22nd row, lands in slot 20. Every key gets the same scope, kOwnPagesInMain; a command
    // that needs another one cannot be expressed by its row alone. As this runs in the compiler, a
    // write past the end would stop the build instead of damaging memory.
    for (const PluginCommand& row : kRows)
        if (row.granted()) out[at++] = shell::Grant{row.key, shell::kOwnPagesInMain};
    return out;
}();

}  // namespace

// The span looks straight at the constant array, so it and pointers to its rows stay valid for the
// whole run and nobody has to free them. It also covers the refused and the unbuilt rows: a caller
// that wants only admitted commands has to ask granted(), and one that wants to call a handler has
// to test it for null.
std::span<const PluginCommand> plugin_commands() { return kRows; }

// Both names must match exactly, since a command name alone is ambiguous: "close" belongs to
// resources and to sql, "is_enabled" to autostart, menu and window. The names are the bare
// snake-case parts of the key, without "plugin:" or "|", and the camelCase method name does not
// match. Finding a row does not mean the call is allowed or can be answered: updater's "check" is
// found, yet it is refused and its handler is null.
const PluginCommand* find_plugin_command(std::string_view plugin, std::string_view command) {
    const auto it = std::ranges::find_if(
        kRows, [&](const PluginCommand& row) { return row.plugin == plugin && row.command == command; });
    // The iterator points into the static array, so the address taken here outlives the call. An
    // empty name gives nullptr too, because checked_name lets no row have one.
    return it == kRows.end() ? nullptr : &*it;
}

// Works in two passes: it first gathers the methods under their plug-ins, then wraps each group as
// a JSON object. The autostart rows, for instance, give {"autostart": {"enable": "enable",
// "disable": "disable", "isEnabled": "is_enabled"}}.
base::Json bridge_plugin_objects() {
    // A vector keeps the plug-ins in the order of their first row, which a sorted map would not
    // promise. Its string_view keys are sound because the rows' names are string literals.
    std::vector<std::pair<std::string_view, base::JsonFields>> plugins;
    for (const PluginCommand& row : kRows) {
        // Skipped before the group is looked up, so a plug-in whose rows are all plain Granted,
        // such as path or window, gets no empty object. Refused rows pass: the page sees their
        // methods although the calls are turned down.
        if (!row.on_bridge()) continue;
        // Searches all groups gathered so far, not just the latest, so a plug-in whose rows stood
        // apart in the list would still get a single object.
        auto it = std::ranges::find(plugins, row.plugin, &std::pair<std::string_view, base::JsonFields>::first);
        // insert may move the vector's storage and so invalidate `it`; taking its return value
        // makes `it` point at the new, still empty group, which the next step writes to.
        if (it == plugins.end()) it = plugins.insert(plugins.end(), {row.plugin, {}});
        // The key is the camelCase name the page calls, the value the snake-case name the lookup
        // knows: "revealItemInDir" maps to "reveal_item_in_dir".
        it->second.emplace_back(std::string(row.method), base::Json(std::string(row.command)));
    }
    base::JsonFields objects;
    // The binding is a non-const reference so that each method list can really be moved out;
    // `plugins` is not read again afterwards.
    for (auto& [plugin, methods] : plugins) objects.emplace_back(std::string(plugin), std::move(methods));
    return objects;
}

const shell::GrantTable& grant_table() {
    // Built on the first call and only once, even if several threads arrive together, as the
    // language guarantees for a local static. kGranted is a compile-time constant, so it is ready
    // however early that first call comes. The reference returned stays valid between calls, and a
    // new granted row reaches the table without any change here.
    static const shell::GrantTable table = shell::built_in_grants(kGranted);
    return table;
}

}  // namespace app
