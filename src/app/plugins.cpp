#include "app/plugins.hpp"

#include <array>
#include <filesystem>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>

#include "app/plugin_groups.hpp"
#include "base/json.hpp"
#include "base/record_fields.hpp"
#include "dispatch/args.hpp"
#include "shell/grants.hpp"
#include "shell/openers.hpp"

namespace app {

namespace plugin_groups {

dispatch::Reply json_reply(const base::Json& value) { return base::write_json(value); }

dispatch::Reply null_or_error(const std::expected<void, std::string>& done) {
    if (!done) return std::unexpected(done.error());
    return std::string("null");
}

dispatch::Reply failure(std::string_view text) { return std::unexpected(std::string(text)); }

// Start at login: the page's settings switch.
Answer autostart(Plugins& plugins, std::string_view command, const dispatch::CallBody&) {
    const AutostartHooks& hooks = plugins.autostart;
    if (command != "is_enabled" && command != "enable" && command != "disable") return std::nullopt;
    if (command == "is_enabled" && hooks.is_enabled) {
        auto on = hooks.is_enabled();
        if (!on) return std::unexpected(on.error());
        return std::string(*on ? "true" : "false");
    }
    if (command == "enable" && hooks.enable && hooks.executable) {
        auto exe = hooks.executable();
        if (!exe) return std::unexpected(exe.error());
        return null_or_error(hooks.enable(*exe));
    }
    if (command == "disable" && hooks.disable) return null_or_error(hooks.disable());
    return failure(plugin_texts::kNoAutostart);
}

namespace {

struct OpenUrlArgs {
    std::string url;
    DESCRIBE_ARGS(OpenUrlArgs, url);
};

// The system browser for an address inside the opener's scope, through the
// same opener as the open_* commands.
dispatch::Reply open_url(const dispatch::CallBody& body) {
    auto args = dispatch::read_args<OpenUrlArgs>(body, "open_url");
    if (!args) return std::unexpected(args.error());
    if (auto allowed = shell::check_opener_url(args->url); !allowed) return std::unexpected(allowed.error());
    return null_or_error(shell::open_in_browser(args->url));
}

// The file manager showing one file or folder. The opener's scope holds
// addresses only, so it does not reach paths; a path must name something
// that exists, absolutely.
dispatch::Reply reveal_item_in_dir(const dispatch::CallBody& body) {
    auto args = dispatch::read_args<PathArgs>(body, "reveal_item_in_dir");
    if (!args) return std::unexpected(args.error());
    const std::filesystem::path path(args->path);
    std::error_code ec;
    if (!path.is_absolute() || !std::filesystem::exists(path, ec))
        return failure("見せる場所が見つかりません: " + args->path);
    return null_or_error(shell::reveal_in_folder(args->path));
}

}  // namespace

Answer opener(Plugins&, std::string_view command, const dispatch::CallBody& body) {
    if (command == "open_url") return open_url(body);
    if (command == "reveal_item_in_dir") return reveal_item_in_dir(body);
    return std::nullopt;
}

Answer window(Plugins& plugins, std::string_view command, const dispatch::CallBody& body) {
    if (!plugins.window_query) return failure(plugin_texts::kNoWindow);
    return plugins.window_query(command, body);
}

Answer webview(Plugins& plugins, std::string_view command, const dispatch::CallBody& body) {
    if (!plugins.webview_query) return failure(plugin_texts::kNoWindow);
    return plugins.webview_query(command, body);
}

// Menus made by the page would need their own widgets, item actions and
// events back to the page in every shell; this program's only menu is the
// tray's, which it builds itself.
Answer menu(Plugins&, std::string_view, const dispatch::CallBody&) { return failure(plugin_texts::kNoMenu); }

}  // namespace plugin_groups

namespace {

using Group = plugin_groups::Answer (*)(Plugins&, std::string_view, const dispatch::CallBody&);

// The SQL bridge is absent on purpose.
constexpr std::array<std::pair<std::string_view, Group>, 11> kGroups{{
    {"app", plugin_groups::app_info},
    {"autostart", plugin_groups::autostart},
    {"event", plugin_groups::event},
    {"image", plugin_groups::image},
    {"menu", plugin_groups::menu},
    {"opener", plugin_groups::opener},
    {"path", plugin_groups::path},
    {"resources", plugin_groups::resources},
    {"tray", plugin_groups::tray},
    {"webview", plugin_groups::webview},
    {"window", plugin_groups::window},
}};

}  // namespace

bool plugin_may_wait(std::string_view plugin) { return plugin == "autostart" || plugin == "opener"; }

void call_plugin(Plugins& plugins, const app::Admitted& admitted, std::string_view key,
                 const dispatch::CallBody& body, dispatch::ReplyFn reply) {
    for (const auto& [name, group] : kGroups) {
        if (name != admitted.plugin) continue;
        if (auto answer = group(plugins, admitted.command, body)) {
            reply(std::move(*answer));
            return;
        }
        break;
    }
    reply(std::unexpected(app::plugin_not_found_text(key)));
}

}  // namespace app
