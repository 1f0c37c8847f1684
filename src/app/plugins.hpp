// The shell's plug-ins as far as the page reaches them. A granted key whose
// plug-in has no such command fails with the not-found text; the SQL bridge
// is granted but deliberately not built, so the page can never run raw SQL.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string_view>

#include "app/autostart_hooks.hpp"
#include "app/grant_check.hpp"
#include "dispatch/dispatcher.hpp"

namespace app {

struct Plugins {
    // Ids handed out by "plugin:event|listen"; delivery itself is the
    // shell's (the page's bridge keeps the handlers).
    std::atomic<std::uint64_t> next_listener_id{1};
    // The read-only window queries of the desktop shell, by command name;
    // none in the headless shell. Nothing: the command is not answered.
    std::function<std::optional<dispatch::Reply>(std::string_view command)> window_query;
    AutostartHooks autostart;
};

void call_plugin(Plugins& plugins, const app::Admitted& admitted, std::string_view key,
                 const dispatch::CallBody& body, dispatch::ReplyFn reply);

}  // namespace app
