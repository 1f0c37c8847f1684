// The check that every page call passes before it reaches the command table
// or a plug-in, against the built-in grant table.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "shell/grants.hpp"

namespace app {

// "plugin:NAME|COMMAND" -> {NAME, COMMAND}; nothing for any other text or when
// either side of the "|" is empty. The views point into `key`.
std::optional<std::pair<std::string_view, std::string_view>> split_plugin_key(std::string_view key);

// What the shell knows about the caller of one call.
struct CallSite {
    std::string_view window_label;
    std::string_view webview_label;
    bool own_origin;  // the page is served through one of the program's own schemes
};

enum class Route { OwnCommand, PluginCommand };

// An admitted call: where it goes. For a plug-in command, `plugin` and
// `command` are the parts of the key (views into it); empty for own commands.
struct Admitted {
    Route route;
    std::string_view plugin;
    std::string_view command;
};

// Admits or refuses one call by its key as the page sent it. The refusal text
// is "Command KEY not allowed by ACL".
std::expected<Admitted, std::string> check_call(std::string_view key, const CallSite& site);

// The not-found text for an admitted plug-in key whose plug-in lacks the
// command: "Command COMMAND not found", COMMAND being the text after "|" (the
// whole key when it has no "|").
std::string plugin_not_found_text(std::string_view key);

}  // namespace app
