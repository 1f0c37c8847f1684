#include "call_driver.hpp"

#include <future>

#include "base/json_read.hpp"

namespace tools {

dispatch::Reply call_body(dispatch::Dispatcher& dispatcher, std::string_view name, dispatch::CallBody body) {
    std::promise<dispatch::Reply> done;
    auto reply = done.get_future();
    dispatcher.invoke(name, std::move(body), [&done](dispatch::Reply r) { done.set_value(std::move(r)); });
    return reply.get();
}

dispatch::Reply call(dispatch::Dispatcher& dispatcher, std::string_view name, std::string_view json_args) {
    auto args = base::parse_json_value(json_args.empty() ? std::string_view("{}") : json_args);
    if (!args) return std::unexpected("bad argument JSON: " + args.error());
    return call_body(dispatcher, name, dispatch::CallBody{std::move(*args)});
}

std::string reply_line(const dispatch::Reply& reply) {
    if (reply) return "ok " + *reply;
    std::string out = "error ";
    base::write_string(out, reply.error());
    return out;
}

}  // namespace tools
