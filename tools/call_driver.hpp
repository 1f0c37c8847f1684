// Calls a command in-process, as the page would, and waits for its reply.
#pragma once

#include <string>
#include <string_view>

#include "dispatch/dispatcher.hpp"

namespace tools {

// The JSON text of the result, or the error text.
dispatch::Reply call(dispatch::Dispatcher& dispatcher, std::string_view name, std::string_view json_args);
dispatch::Reply call_body(dispatch::Dispatcher& dispatcher, std::string_view name, dispatch::CallBody body);

// "ok " + JSON text, or "error " + the error text written as a JSON string.
std::string reply_line(const dispatch::Reply& reply);

}  // namespace tools
