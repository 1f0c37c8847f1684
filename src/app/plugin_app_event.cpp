// The application information queries and the page's events.
#include <string>
#include <string_view>
#include <tuple>

#include "app/plugin_groups.hpp"
#include "base/record_fields.hpp"
#include "dispatch/args.hpp"
#include "shell/app_config.hpp"
#include "version.hpp"  // generated

namespace app::plugin_groups {

namespace {

struct EventArgs {
    std::string event;
    DESCRIBE_ARGS(EventArgs, event);
};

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

// What "emit" and "emit_to" carry besides the name.
struct EmitArgs {
    std::string event;
    std::optional<base::Json> payload;
    std::optional<base::Json> target;
    DESCRIBE_ARGS(EmitArgs, event, payload, target);
};

std::optional<std::string> name_refusal(const std::string& name) {
    if (valid_event_name(name)) return std::nullopt;
    return "イベント名に使えるのは英数字と - / : _ だけです: " + name;
}

std::expected<std::string, std::string> event_name(const dispatch::CallBody& body, std::string_view command) {
    auto args = dispatch::read_args<EventArgs>(body, command);
    if (!args) return std::unexpected(args.error());
    if (auto refused = name_refusal(args->event)) return std::unexpected(std::move(*refused));
    return std::move(args->event);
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

dispatch::Reply emit(Plugins& plugins, const dispatch::CallBody& body, std::string_view command) {
    auto args = dispatch::read_args<EmitArgs>(body, command);
    if (!args) return std::unexpected(args.error());
    if (auto refused = name_refusal(args->event)) return std::unexpected(std::move(*refused));
    if (command == "emit_to") {
        // The page lives in the one window "main", in its one webview of the
        // same label: an event for any other target has no listener.
        auto label = target_label(args->target ? &*args->target : nullptr);
        if (label && *label != "main") return std::string("null");
    }
    if (!plugins.emit) return failure(plugin_texts::kNoEventRoute);
    plugins.emit(args->event, args->payload ? *args->payload : base::Json(nullptr));
    return std::string("null");
}

}  // namespace

// What the built-in configuration says of the application. The shell is
// built into this program, so its version is the build's; the build carries
// no mark of how it was packaged, so the package kind is null; and the
// program opens its one window only.
Answer app_info(Plugins&, std::string_view command, const dispatch::CallBody&) {
    const shell::AppConfig& config = shell::app_config();
    if (command == "name") return json_reply(base::Json(std::string(config.product_name)));
    if (command == "identifier") return json_reply(base::Json(std::string(config.identifier)));
    if (command == "version") return json_reply(base::Json(std::string(config.version)));
    if (command == "shell_version") return json_reply(base::Json(std::string(build_info::kVersion)));
    if (command == "package_kind") return std::string("null");
    if (command == "supports_multiple_windows") return std::string("false");
    // Listeners for the application's own events (on phones: the back
    // button); these shells raise none, so they are taken and never called.
    if (command == "add_listener" || command == "remove_listener") return std::string("null");
    return std::nullopt;
}

Answer event(Plugins& plugins, std::string_view command, const dispatch::CallBody& body) {
    if (command == "listen") {
        auto name = event_name(body, command);
        if (!name) return std::unexpected(name.error());
        return json_reply(base::Json(plugins.next_listener_id++));
    }
    if (command == "unlisten") return std::string("null");
    if (command == "emit" || command == "emit_to") return emit(plugins, body, command);
    return std::nullopt;
}

}  // namespace app::plugin_groups
