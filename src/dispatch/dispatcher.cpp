/*
 * Turns a named call into a task on one of three queues and sees that its reply function is
 * called. A call goes from `invoke` through `find` to `invoke_handler`, which posts a closure that
 * runs the handler and another that answers if the queue gives the call up. Work that is no
 * command takes the same path through `run_on_workers`. Exceptions become error replies before
 * they can reach the queue's thread.
 */
#include "dispatch/dispatcher.hpp"

#include <exception>

#include "base/logging.hpp"

namespace dispatch {

namespace {

// A handler that throws has a fault of its own; its call still gets one
// reply, and the command thread lives on for the next call.
// The work's answer, or the internal-error reply when it throws.
template <class Work>
Reply guarded(std::string_view name, const Work& work) {
    // TaskQueue catches nothing around a task, so an exception let through here would end the
    // process. The reply function is called outside this guard and must not throw.
    try {
        return work();
    } catch (const std::exception& e) {
        return std::unexpected(internal_error_text(name, e.what()));
    } catch (...) {
        return std::unexpected(internal_error_text(name, "unknown exception"));
    }
}

Reply run_guarded(const Command& cmd, const Context& ctx, const CallBody& body) {
    return guarded(cmd.name, [&] { return cmd.run(cmd, ctx, body); });
}

}  // namespace

std::string not_found_text(std::string_view name) { return "Command " + std::string(name) + " not found"; }

std::string internal_error_text(std::string_view name, std::string_view what) {
    return "内部エラーのため " + std::string(name) + " を完了できませんでした: " + std::string(what);
}

std::string abandoned_text(std::string_view name) {
    return "アプリを終了するため " + std::string(name) + " を実行しませんでした";
}

Dispatcher::Dispatcher(std::span<const Command> table, Context context, std::size_t workers,
                       std::size_t service_workers)
    : context_(context), workers_(workers), service_workers_(1, service_workers) {
    // Keys and pointers refer into `table`, which must outlive the dispatcher. Of two rows with
    // one name, `emplace` keeps the first.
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
    // Both closures share the one reply; exactly one of them runs.
    auto shared_reply = std::make_shared<ReplyFn>(std::move(reply));
    // The closures are stored in std::function, which needs them copyable, so the reply sits
    // behind a shared pointer. `ctx` copies only the two pointers; what they point to must outlive
    // the task.
    Task task{
        [cmd, ctx = context_, body = std::move(body), shared_reply] {
            Reply r = run_guarded(*cmd, ctx, body);
            // names only: arguments and results may hold secrets
            base::log_debug("dispatch", {cmd->name, r ? " answered" : " failed"});
            (*shared_reply)(std::move(r));
        },
        [cmd, shared_reply] { (*shared_reply)(std::unexpected(abandoned_text(cmd->name))); },
    };
    (cmd->kind == Kind::Sync ? command_thread_ : service_workers_).post(std::move(task));
    // True means only that the call was posted; the handler may not have started yet.
    return true;
}

void Dispatcher::run_on_workers(std::string name, std::function<Reply()> work, ReplyFn reply) {
    auto shared_reply = std::make_shared<ReplyFn>(std::move(reply));
    // A command's name lives in the table, but this one belongs to the caller, so both closures
    // share an owned copy.
    auto shared_name = std::make_shared<const std::string>(std::move(name));
    workers_.post(Task{
        [work = std::move(work), shared_reply, shared_name] {
            (*shared_reply)(guarded(*shared_name, work));
        },
        [shared_reply, shared_name] { (*shared_reply)(std::unexpected(abandoned_text(*shared_name))); },
    });
}

// A task that has already passed its queue's check does not wait, so call this before posting work
// that needs `ready`.
void Dispatcher::hold_until(const std::shared_future<bool>& ready) {
    workers_.hold_until(ready);
    service_workers_.hold_until(ready);
    command_thread_.hold_until(ready);
}

void Dispatcher::invoke(std::string_view name, CallBody body, ReplyFn reply) {
    // The name is looked up before `reply` is moved away, since it could not be used after a
    // refusal by `invoke_handler`. The map never changes after construction, so the second lookup
    // finds the name too.
    if (!find(name)) {
        reply(std::unexpected(not_found_text(name)));
        return;
    }
    invoke_handler(name, std::move(body), std::move(reply));
}

}  // namespace dispatch
