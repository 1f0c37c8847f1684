// The one door from the page to the back end: finds a command by its name,
// runs it (synchronous commands one at a time on the command thread, the
// ones that call an outside service on the service workers) and sends
// exactly one reply.
#pragma once

#include <functional>
#include <future>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>

#include "dispatch/command.hpp"
#include "dispatch/task_queue.hpp"

namespace dispatch {

// Called once per call, from the thread that ran it.
using ReplyFn = std::function<void(Reply)>;

// "Command " + name + " not found"
std::string not_found_text(std::string_view name);
// The reply of a call whose handler threw.
std::string internal_error_text(std::string_view name, std::string_view what);
// The reply of a call still queued when the program ends.
std::string abandoned_text(std::string_view name);

class Dispatcher {
public:
    // `workers` serve run_on_workers. The service workers grow to one for
    // each service call under way, up to `service_workers`: a call that
    // waits on a slow service, or on a slow read of its own, never keeps
    // another from its service.
    Dispatcher(std::span<const Command> table, Context context, std::size_t workers = 4,
               std::size_t service_workers = 32);

    // The entry of this exact name, or nullptr. Names outside 8..31
    // characters are refused before any comparison.
    const Command* find(std::string_view name) const;

    // False when the name is no command (nothing is replied then); otherwise
    // the reply follows from the command thread or the worker pool.
    bool invoke_handler(std::string_view name, CallBody body, ReplyFn reply);

    // invoke_handler, replying the not-found text for an unknown name.
    void invoke(std::string_view name, CallBody body, ReplyFn reply);

    // Runs `work` on the worker pool and replies its answer: for calls that
    // are no command but may wait on the system (a file manager, start at
    // login), so that the calling thread, the window's among them, never
    // waits. A call still queued at the end hears abandoned_text(name); one
    // that throws, internal_error_text.
    void run_on_workers(std::string name, std::function<Reply()> work, ReplyFn reply);

    // The calls run once `ready` holds true, on every queue: the ones that
    // come before wait, in their order, and when it holds false they hear
    // abandoned_text. For what the handlers need that is still being made
    // (the data store at start), so that nothing else has to wait for it.
    void hold_until(const std::shared_future<bool>& ready);

private:
    std::unordered_map<std::string_view, const Command*> by_name_;
    Context context_;
    // Declared last: destroyed first, so running calls end (and queued ones
    // are abandoned) while the table and context still exist.
    TaskQueue workers_;
    TaskQueue service_workers_;
    TaskQueue command_thread_{1};
};

}  // namespace dispatch
