// What both shells do with a page call once it has arrived: the grant check,
// then the command table for the program's own commands or the plug-in for
// "plugin:" keys. Exactly one reply per call.
#pragma once

#include <string_view>

#include "app/grant_check.hpp"
#include "dispatch/dispatcher.hpp"
#include "app/plugins.hpp"

namespace app {

struct Bridge {
    dispatch::Dispatcher* dispatcher;
    Plugins* plugins;
};

void route_call(const Bridge& bridge, std::string_view key, const app::CallSite& site, dispatch::CallBody body,
                dispatch::ReplyFn reply);

}  // namespace app
