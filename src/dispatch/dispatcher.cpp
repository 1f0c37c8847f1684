#include "dispatch/dispatcher.hpp"

#include "base/logging.hpp"

namespace dispatch {

std::string not_found_text(std::string_view name) { return "Command " + std::string(name) + " not found"; }

Dispatcher::Dispatcher(std::span<const Command> table, Context context, std::size_t workers)
    : context_(context), workers_(workers) {
    for (const auto& c : table) by_name_.emplace(c.name, &c);
}

const Command* Dispatcher::find(std::string_view name) const {
    if (name.size() < 8 || name.size() > 31) return nullptr;
    auto it = by_name_.find(name);
    return it == by_name_.end() ? nullptr : it->second;
}

bool Dispatcher::invoke_handler(std::string_view name, CallBody body, ReplyFn reply) {
    const Command* cmd = find(name);
    if (!cmd) return false;
    auto task = [cmd, ctx = context_, body = std::move(body), reply = std::move(reply)] {
        Reply r = cmd->run(*cmd, ctx, body);
        // names only: arguments and results may hold secrets
        base::log_debug("dispatch", {cmd->name, r ? " answered" : " failed"});
        reply(std::move(r));
    };
    (cmd->kind == Kind::Sync ? command_thread_ : workers_).post(std::move(task));
    return true;
}

void Dispatcher::invoke(std::string_view name, CallBody body, ReplyFn reply) {
    if (!find(name)) {
        reply(std::unexpected(not_found_text(name)));
        return;
    }
    invoke_handler(name, std::move(body), std::move(reply));
}

}  // namespace dispatch
