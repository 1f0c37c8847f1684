// The application information queries and the page's events.
#include <string>
#include <string_view>
#include <tuple>

#include "app/plugin_handlers.hpp"
#include "shell/app_config.hpp"
#include "version.hpp"  // generated

namespace app::plugin_handlers {

namespace {

// Event names travel as the name line of a Server-Sent Events frame and as
// script text, so they are kept to letters, digits and "-", "/", ":", "_"
// ("update://phase").
bool valid_event_name(std::string_view name) {
    if (name.empty()) return false;
    for (char c : name) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                        c == '/' || c == ':' || c == '_';
        if (!ok) return false;
    }
    return true;
}

std::optional<std::string> name_refusal(const std::string& name) {
    if (valid_event_name(name)) return std::nullopt;
    return "イベント名に使えるのは英数字と - / : _ だけです: " + name;
}

// The label an "emit_to" target names: the text itself, or the "label" of
// an object; nothing for a target that names every listener ({"kind": "Any"}).
std::optional<std::string> target_label(const base::Json* target) {
    if (!target) return std::nullopt;
    if (target->is_string()) return target->as_string();
    if (const base::Json* label = target->is_object() ? target->find("label") : nullptr; label && label->is_string())
        return label->as_string();
    return std::nullopt;
}

Reply emit(Plugins& plugins, const EmitArgs& args, bool to_target) {
    if (auto refused = name_refusal(args.event)) return std::unexpected(std::move(*refused));
    if (to_target) {
        // The page lives in the one window "main", in its one webview of the
        // same label: an event for any other target has no listener.
        auto label = target_label(args.target ? &*args.target : nullptr);
        if (label && *label != "main") return std::string("null");
    }
    if (!plugins.emit) return failure(plugin_texts::kNoEventRoute);
    plugins.emit(args.event, args.payload ? *args.payload : base::Json(nullptr));
    return std::string("null");
}

Reply text_reply(std::string_view text) { return json_reply(base::Json(std::string(text))); }

}  // namespace

// What the built-in configuration says of the application. The shell is
// built into this program, so its version is the build's; the build carries
// no mark of how it was packaged, so the package kind is null; and the
// program opens its one window only.
Reply app_name() { return text_reply(shell::app_config().product_name); }
Reply app_identifier() { return text_reply(shell::app_config().identifier); }
Reply app_version() { return text_reply(shell::app_config().version); }
Reply app_shell_version() { return text_reply(build_info::kVersion); }
Reply app_package_kind() { return std::string("null"); }
Reply app_supports_multiple_windows() { return std::string("false"); }
// Listeners for the application's own events (on phones: the back button);
// these shells raise none, so they are taken and never called.
Reply app_listener() { return std::string("null"); }

Reply event_listen(Plugins& plugins, const EventArgs& args) {
    if (auto refused = name_refusal(args.event)) return std::unexpected(std::move(*refused));
    return json_reply(base::Json(plugins.next_listener_id++));
}

Reply event_unlisten() { return std::string("null"); }

Reply event_emit(Plugins& plugins, const EmitArgs& args) { return emit(plugins, args, false); }

Reply event_emit_to(Plugins& plugins, const EmitArgs& args) { return emit(plugins, args, true); }

}  // namespace app::plugin_handlers
