#include "app/plugins.hpp"

#include <string>
#include <string_view>
#include <tuple>

#include "base/json.hpp"
#include "base/record_fields.hpp"
#include "dispatch/args.hpp"
#include "shell/grants.hpp"
#include "shell/openers.hpp"

namespace app {

namespace {

namespace keys = shell::plugin_keys;

dispatch::Reply null_or_error(const std::expected<void, std::string>& done) {
    if (!done) return std::unexpected(done.error());
    return std::string("null");
}

// Start at login: the page's settings switch. Nothing when the key is not
// one of its commands or the platform gave no way to answer it.
std::optional<dispatch::Reply> autostart_call(const AutostartHooks& hooks, std::string_view key) {
    if (key == keys::kAutostartIsEnabled && hooks.is_enabled) {
        auto on = hooks.is_enabled();
        if (!on) return std::unexpected(on.error());
        return std::string(*on ? "true" : "false");
    }
    if (key == keys::kAutostartEnable && hooks.enable && hooks.executable) {
        auto exe = hooks.executable();
        if (!exe) return std::unexpected(exe.error());
        return null_or_error(hooks.enable(*exe));
    }
    if (key == keys::kAutostartDisable && hooks.disable) return null_or_error(hooks.disable());
    return std::nullopt;
}

struct OpenUrlArgs {
    std::string url;
    static constexpr std::string_view record_name = "OpenUrlArgs";
    static constexpr auto fields() { return std::tuple{ARG_FIELD(OpenUrlArgs, url)}; }
};

// The system browser for an address inside the opener's scope, through the
// same opener as the open_* commands.
dispatch::Reply open_url(const dispatch::CallBody& body) {
    auto args = dispatch::read_args<OpenUrlArgs>(body, "open_url");
    if (!args) return std::unexpected(args.error());
    if (auto allowed = shell::check_opener_url(args->url); !allowed) return std::unexpected(allowed.error());
    return null_or_error(shell::open_in_browser(args->url));
}

}  // namespace

void call_plugin(Plugins& plugins, const app::Admitted& admitted, std::string_view key,
                 const dispatch::CallBody& body, dispatch::ReplyFn reply) {
    if (key == keys::kEventListen) {
        reply(base::write_json(base::Json(plugins.next_listener_id++)));
        return;
    }
    if (key == keys::kEventUnlisten) {
        reply(std::string("null"));
        return;
    }
    if (key == keys::kOpenerOpenUrl) {
        reply(open_url(body));
        return;
    }
    if (admitted.plugin == "autostart") {
        if (auto r = autostart_call(plugins.autostart, key)) {
            reply(std::move(*r));
            return;
        }
    }
    if (admitted.plugin == "window" && plugins.window_query) {
        if (auto r = plugins.window_query(admitted.command)) {
            reply(std::move(*r));
            return;
        }
    }
    reply(std::unexpected(app::plugin_not_found_text(key)));
}

}  // namespace app
