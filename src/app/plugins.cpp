#include "app/plugins.hpp"

#include <filesystem>
#include <string>
#include <string_view>
#include <utility>

#include "app/plugin_commands.hpp"
#include "app/plugin_handlers.hpp"
#include "base/json.hpp"
#include "shell/grants.hpp"
#include "shell/openers.hpp"

namespace app {

namespace plugin_handlers {

Reply json_reply(const base::Json& value) { return base::write_json(value); }

Reply null_or_error(const std::expected<void, std::string>& done) {
    if (!done) return std::unexpected(done.error());
    return std::string("null");
}

Reply failure(std::string_view text) { return std::unexpected(std::string(text)); }

// Start at login: the page's settings switch.
Reply autostart_is_enabled(Plugins& plugins) {
    const AutostartHooks& hooks = plugins.autostart;
    if (!hooks.is_enabled) return failure(plugin_texts::kNoAutostart);
    auto on = hooks.is_enabled();
    if (!on) return std::unexpected(on.error());
    return std::string(*on ? "true" : "false");
}

Reply autostart_enable(Plugins& plugins) {
    const AutostartHooks& hooks = plugins.autostart;
    if (!hooks.enable || !hooks.executable) return failure(plugin_texts::kNoAutostart);
    auto exe = hooks.executable();
    if (!exe) return std::unexpected(exe.error());
    return null_or_error(hooks.enable(*exe));
}

Reply autostart_disable(Plugins& plugins) {
    const AutostartHooks& hooks = plugins.autostart;
    if (!hooks.disable) return failure(plugin_texts::kNoAutostart);
    return null_or_error(hooks.disable());
}

// The system browser for an address inside the opener's scope, through the
// same opener as the open_* commands.
Reply opener_open_url(const OpenUrlArgs& args) {
    if (auto allowed = shell::check_opener_url(args.url); !allowed) return std::unexpected(allowed.error());
    return null_or_error(shell::open_in_browser(args.url));
}

// The file manager showing one file or folder. The opener's scope holds
// addresses only, so it does not reach paths; a path must name something
// that exists, absolutely.
Reply opener_reveal_item_in_dir(const PathArgs& args) {
    const std::filesystem::path path(args.path);
    std::error_code ec;
    if (!path.is_absolute() || !std::filesystem::exists(path, ec))
        return failure("見せる場所が見つかりません: " + args.path);
    return null_or_error(shell::reveal_in_folder(args.path));
}

namespace {

// The platform's answer through one of its hooks; the not-found text when
// the platform lacks the command.
Reply from_platform(const WindowHook& hook, std::string_view command, const CallBody& body) {
    if (!hook) return failure(plugin_texts::kNoWindow);
    if (auto answer = hook(command, body)) return std::move(*answer);
    return std::unexpected(plugin_not_found_text(command));
}

}  // namespace

Reply window_from_platform(Plugins& plugins, std::string_view command, const CallBody& body) {
    return from_platform(plugins.window_query, command, body);
}

Reply webview_from_platform(Plugins& plugins, std::string_view command, const CallBody& body) {
    return from_platform(plugins.webview_query, command, body);
}

// Menus made by the page would need their own widgets, item actions and
// events back to the page in every shell; this program's only menu is the
// tray's, which it builds itself.
Reply menu_refused() { return failure(plugin_texts::kNoMenu); }

}  // namespace plugin_handlers

bool plugin_may_wait(std::string_view plugin) { return plugin == "autostart" || plugin == "opener"; }

void call_plugin(Plugins& plugins, const app::Admitted& admitted, std::string_view key,
                 const dispatch::CallBody& body, dispatch::ReplyFn reply) {
    const PluginCommand* row = find_plugin_command(admitted.plugin, admitted.command);
    if (!row || !row->handler) {
        reply(std::unexpected(app::plugin_not_found_text(key)));
        return;
    }
    reply(row->handler(plugins, row->command, body));
}

}  // namespace app
