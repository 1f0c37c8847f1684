// What both shells do with a page call once it has arrived: the grant check,
// then the command table for the program's own commands or the plug-in for
// "plugin:" keys. Exactly one reply per call.
#pragma once

#include <string_view>

#include "config/grants.hpp"
#include "dispatch/dispatcher.hpp"
#include "lib/plugins.hpp"

namespace lib {

struct Bridge {
    dispatch::Dispatcher* dispatcher;
    Plugins* plugins;
};

void route_call(const Bridge& bridge, std::string_view key, const config::CallSite& site, dispatch::CallBody body,
                dispatch::ReplyFn reply);

}  // namespace lib
