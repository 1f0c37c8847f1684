#include "app/plugins.hpp"

#include "platform/linux/autostart.hpp"
#include "base/json.hpp"

namespace app {

namespace {

namespace keys = shell::plugin_keys;
namespace autostart = platform::linux_desktop::autostart;

dispatch::Reply null_or_error(const std::expected<void, std::string>& done) {
    if (!done) return std::unexpected(done.error());
    return std::string("null");
}

// Start at login: the page's settings switch.
std::optional<dispatch::Reply> autostart_call(std::string_view key) {
    if (key == keys::kAutostartIsEnabled) {
        auto on = autostart::is_enabled();
        if (!on) return std::unexpected(on.error());
        return std::string(*on ? "true" : "false");
    }
    if (key == keys::kAutostartEnable) {
        auto exe = platform::linux_desktop::running_executable();
        if (!exe) return std::unexpected(exe.error());
        return null_or_error(autostart::enable(*exe));
    }
    if (key == keys::kAutostartDisable) return null_or_error(autostart::disable());
    return std::nullopt;
}

}  // namespace

void call_plugin(Plugins& plugins, const shell::Admitted& admitted, std::string_view key,
                 const dispatch::CallBody&, dispatch::ReplyFn reply) {
    if (key == keys::kEventListen) {
        reply(base::write_json(base::Json(plugins.next_listener_id++)));
        return;
    }
    if (key == keys::kEventUnlisten) {
        reply(std::string("null"));
        return;
    }
    if (admitted.plugin == "autostart") {
        if (auto r = autostart_call(key)) {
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
    reply(std::unexpected(shell::plugin_not_found_text(key)));
}

}  // namespace app
