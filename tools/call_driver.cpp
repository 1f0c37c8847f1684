/*
 * Turns the dispatcher's callback-style invoke into a blocking call: JSON text is checked, wrapped
 * as a body and invoked, and the calling thread waits on a future until the reply arrives.
 */
#include "call_driver.hpp"

#include <future>

#include "base/json.hpp"

namespace tools {

dispatch::Reply call_body(dispatch::Dispatcher& dispatcher, std::string_view name, dispatch::CallBody body) {
    std::promise<dispatch::Reply> done;
    auto reply = done.get_future();
    // done is captured by reference, so this function must not return before the callback has
    // delivered its reply.
    dispatcher.invoke(name, std::move(body), [&done](dispatch::Reply r) { done.set_value(std::move(r)); });
    return reply.get();
}

// As the shells do: the text checked, then handed on as text.
dispatch::Reply call(dispatch::Dispatcher& dispatcher, std::string_view name, std::string_view json_args) {
    auto body = dispatch::json_text_body(std::string(json_args.empty() ? std::string_view("{}") : json_args));
    if (!body) return std::unexpected("bad argument JSON: " + body.error());
    return call_body(dispatcher, name, std::move(*body));
}

std::string reply_line(const dispatch::Reply& reply) {
    if (reply) return "ok " + *reply;
    std::string out = "error ";
    base::write_string(out, reply.error());
    return out;
}

}  // namespace tools
