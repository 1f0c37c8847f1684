// One function per plug-in, each given the command named after "|" and the
// page's arguments. Nothing means the plug-in lacks the command; the caller
// then answers with the not-found text.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "app/plugins.hpp"
#include "base/record_fields.hpp"
#include "dispatch/command.hpp"

namespace app::plugin_groups {

using Answer = std::optional<dispatch::Reply>;

Answer app_info(Plugins& plugins, std::string_view command, const dispatch::CallBody& body);
Answer autostart(Plugins& plugins, std::string_view command, const dispatch::CallBody& body);
Answer event(Plugins& plugins, std::string_view command, const dispatch::CallBody& body);
Answer image(Plugins& plugins, std::string_view command, const dispatch::CallBody& body);
Answer menu(Plugins& plugins, std::string_view command, const dispatch::CallBody& body);
Answer opener(Plugins& plugins, std::string_view command, const dispatch::CallBody& body);
Answer path(Plugins& plugins, std::string_view command, const dispatch::CallBody& body);
Answer resources(Plugins& plugins, std::string_view command, const dispatch::CallBody& body);
Answer tray(Plugins& plugins, std::string_view command, const dispatch::CallBody& body);
Answer webview(Plugins& plugins, std::string_view command, const dispatch::CallBody& body);
Answer window(Plugins& plugins, std::string_view command, const dispatch::CallBody& body);

// The page's arguments of the commands that take one path.
struct PathArgs {
    std::string path;
    DESCRIBE_ARGS(PathArgs, path);
};

// Shared by the groups.
dispatch::Reply json_reply(const base::Json& value);
dispatch::Reply null_or_error(const std::expected<void, std::string>& done);
dispatch::Reply failure(std::string_view text);

}  // namespace app::plugin_groups
