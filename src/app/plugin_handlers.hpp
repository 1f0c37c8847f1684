// The handlers of the plug-in commands and the page arguments they take;
// each row of the list (plugin_commands.cpp) names one. Several rows may
// share a handler (every menu command gets the same refusal).
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "app/plugins.hpp"
#include "base/record_fields.hpp"
#include "dispatch/command.hpp"

namespace app::plugin_handlers {

using dispatch::CallBody;
using dispatch::Reply;

// The page's arguments of the commands that take one path.
struct PathArgs {
    std::string path;
    DESCRIBE_ARGS(PathArgs, path);
};

// A resource the page holds by number.
struct RidArgs {
    std::uint64_t rid = 0;
    DESCRIBE_ARGS(RidArgs, rid);
};

struct EventArgs {
    std::string event;
    DESCRIBE_ARGS(EventArgs, event);
};

// What "emit" and "emit_to" carry besides the name.
struct EmitArgs {
    std::string event;
    std::optional<base::Json> payload;
    std::optional<base::Json> target;
    DESCRIBE_ARGS(EmitArgs, event, payload, target);
};

struct PixelsArgs {
    base::Bytes rgba;
    std::uint64_t width = 0;
    std::uint64_t height = 0;
    DESCRIBE_ARGS(PixelsArgs, rgba, width, height);
};

struct OpenUrlArgs {
    std::string url;
    DESCRIBE_ARGS(OpenUrlArgs, url);
};

struct BaseNameArgs {
    std::string path;
    std::optional<std::string> ext;
    DESCRIBE_ARGS(BaseNameArgs, path, ext);
};

struct PathListArgs {
    std::vector<std::string> paths;
    DESCRIBE_ARGS(PathListArgs, paths);
};

struct DirectoryArgs {
    std::string directory;
    std::optional<std::string> path;
    DESCRIBE_ARGS(DirectoryArgs, directory, path);
};

// app: what the built-in configuration says of the application
Reply app_name();
Reply app_identifier();
Reply app_version();
Reply app_shell_version();
Reply app_package_kind();
Reply app_supports_multiple_windows();
Reply app_listener();

// autostart: the page's settings switch
Reply autostart_enable(Plugins& plugins);
Reply autostart_disable(Plugins& plugins);
Reply autostart_is_enabled(Plugins& plugins);

// event: the page's own events
Reply event_listen(Plugins& plugins, const EventArgs& args);
Reply event_unlisten();
Reply event_emit(Plugins& plugins, const EmitArgs& args);
Reply event_emit_to(Plugins& plugins, const EmitArgs& args);

// image and resources: images the page builds and holds by number
Reply image_from_bytes(Plugins& plugins, std::string_view command, const CallBody& body);
Reply image_from_path(Plugins& plugins, const PathArgs& args);
Reply image_from_pixels(Plugins& plugins, PixelsArgs args);
Reply image_size(Plugins& plugins, const RidArgs& args);
Reply image_pixels(Plugins& plugins, const RidArgs& args);
Reply resources_close(Plugins& plugins, const RidArgs& args);

// menu: refused in every shell
Reply menu_refused();

// opener: the system browser and the file manager
Reply opener_open_url(const OpenUrlArgs& args);
Reply opener_reveal_item_in_dir(const PathArgs& args);

// path: text work on paths and the well-known folders
Reply path_base_name(const BaseNameArgs& args);
Reply path_dir_name(const PathArgs& args);
Reply path_extension(const PathArgs& args);
Reply path_is_absolute(const PathArgs& args);
Reply path_join(const PathListArgs& args);
Reply path_normalize(const PathArgs& args);
Reply path_resolve(const PathListArgs& args);
Reply path_resolve_directory(const DirectoryArgs& args);

// tray: the shell's one tray icon. Each first says so when the shell has
// none, whatever the arguments.
Reply tray_create(Plugins& plugins, std::string_view command, const CallBody& body);
Reply tray_remove(Plugins& plugins, std::string_view command, const CallBody& body);
Reply tray_fixed_look(Plugins& plugins, std::string_view command, const CallBody& body);
Reply tray_find(Plugins& plugins, std::string_view command, const CallBody& body);
Reply tray_find_all(Plugins& plugins, std::string_view command, const CallBody& body);
Reply tray_set_tooltip(Plugins& plugins, std::string_view command, const CallBody& body);
Reply tray_set_title(Plugins& plugins, std::string_view command, const CallBody& body);
Reply tray_set_visible(Plugins& plugins, std::string_view command, const CallBody& body);
Reply tray_no_effect(Plugins& plugins, std::string_view command, const CallBody& body);

// window and webview: answered by the platform through the shell's hooks
Reply window_from_platform(Plugins& plugins, std::string_view command, const CallBody& body);
Reply webview_from_platform(Plugins& plugins, std::string_view command, const CallBody& body);

// Shared by the handlers.
Reply json_reply(const base::Json& value);
Reply null_or_error(const std::expected<void, std::string>& done);
Reply failure(std::string_view text);

}  // namespace app::plugin_handlers
