// Where a start spends its time: with TORVANEL_START_TRACE naming a file,
// each mark appends one line "<ms since the process started> <name>" to it;
// without it, a mark does nothing. Only the first mark of each name is
// written, so a mark may sit on a path that runs many times.
#pragma once

#include <sys/types.h>

#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace base::start_trace {

// The marks written to one file.
class Trace {
public:
    // An empty name (or a process start that cannot be read) marks nothing.
    explicit Trace(std::string file);
    bool on() const { return !file_.empty(); }
    void mark(std::string_view name);
    // A mark the page took with its own clock: "<ms since the epoch> <name>",
    // as `Date.now() + ' ' + name` gives it; anything else is ignored.
    void mark_page(std::string_view message);

private:
    void append(double ms, std::string_view name);

    std::string file_;
    double started_ms_ = 0;  // since boot, CLOCK_BOOTTIME's count
    std::mutex mutex_;
    std::set<std::string, std::less<>> marked_;
};

// The process's own trace, from TORVANEL_START_TRACE as the first mark finds it.
Trace& process_trace();
inline bool on() { return process_trace().on(); }
inline void mark(std::string_view name) { process_trace().mark(name); }
inline void mark_page(std::string_view message) { process_trace().mark_page(message); }

// When the process `pid` started, in ms since boot, from /proc/PID/stat (to
// the kernel's clock tick, 10 ms as a rule).
std::optional<double> process_started_ms(pid_t pid);

// /proc/PID/FILE whole, read with plain reads: nothing once the process has
// ended (its files then fail with ESRCH, which a stream would throw).
std::optional<std::string> read_proc_file(pid_t pid, std::string_view file);

}  // namespace base::start_trace
