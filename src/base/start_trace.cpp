/*
 * Times a process against its own start and appends named marks to a file. The start comes from
 * /proc in milliseconds since boot, which is why marks are taken on CLOCK_BOOTTIME: the difference
 * of the two is the age of the process. mark and mark_page differ in how they find that age and
 * meet in append, which drops repeats and writes the line under a mutex. A trace without a file
 * name stays off, and its marks return early.
 */
#include "base/start_trace.hpp"

#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>

namespace base::start_trace {

namespace {

double clock_ms(clockid_t clock) {
    timespec t{};
    clock_gettime(clock, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

}  // namespace

std::optional<std::string> read_proc_file(pid_t pid, std::string_view file) {
    std::string path = "/proc/" + std::to_string(pid) + "/" + std::string(file);
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    std::string text;
    char buffer[1024];
    ssize_t got = 0;
    while ((got = read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<std::size_t>(got));
    close(fd);
    // A read that fails part-way discards what was gathered, so a caller gets the whole text or
    // nothing.
    if (got < 0) return std::nullopt;
    return text;
}

std::optional<double> process_started_ms(pid_t pid) {
    auto text = read_proc_file(pid, "stat");
    if (!text) return std::nullopt;
    // "pid (name) state ..." with starttime the 22nd field; the name may hold
    // spaces and parentheses, so the count starts after its last ')', at field 3.
    auto name_end = text->rfind(')');
    if (name_end == std::string::npos) return std::nullopt;
    std::string_view rest = std::string_view(*text).substr(name_end + 1);
    // Nineteen passes skip fields 3 to 21. Where a search finds nothing, std::min limits the cut
    // to what is left, so a short text runs empty and from_chars then fails.
    for (int field = 3; field < 22; ++field) {
        rest.remove_prefix(std::min(rest.find_first_not_of(' '), rest.size()));
        rest.remove_prefix(std::min(rest.find(' '), rest.size()));
    }
    rest.remove_prefix(std::min(rest.find_first_not_of(' '), rest.size()));
    unsigned long long ticks = 0;
    auto [end, err] = std::from_chars(rest.data(), rest.data() + rest.size(), ticks);
    if (err != std::errc() || end == rest.data()) return std::nullopt;
    // Ticks to milliseconds: at 100 ticks a second, 123456 ticks are 1234560 ms.
    return static_cast<double>(ticks) * 1e3 / static_cast<double>(sysconf(_SC_CLK_TCK));
}

Trace::Trace(std::string file) {
    // An empty name skips the /proc read. In both failing cases file_ stays empty, which is what
    // on() tests.
    auto started = file.empty() ? std::nullopt : process_started_ms(getpid());
    if (!started) return;
    file_ = std::move(file);
    started_ms_ = *started;
}

void Trace::mark(std::string_view name) {
    if (on()) append(clock_ms(CLOCK_BOOTTIME) - started_ms_, name);
}

void Trace::mark_page(std::string_view message) {
    if (!on()) return;
    double at = 0;
    auto [end, err] = std::from_chars(message.data(), message.data() + message.size(), at);
    // The number must be followed directly by a space; the name is all that comes after it.
    if (err != std::errc() || end == message.data() || end == message.data() + message.size() || *end != ' ') return;
    // The page's wall-clock moment, as far from now as it is on the boot clock.
    double since_start = clock_ms(CLOCK_BOOTTIME) - started_ms_ - (clock_ms(CLOCK_REALTIME) - at);
    // A process started at 48000 on the boot clock, now at 50000, is 2000 ms old; a page moment
    // 500 ms before the present wall clock is therefore written as 1500.0.
    append(since_start, message.substr(static_cast<std::size_t>(end - message.data()) + 1));
}

void Trace::append(double ms, std::string_view name) {
    std::lock_guard lock(mutex_);
    // A newline would split the entry over two lines. The lock is taken first because marked_ is
    // shared between threads.
    if (name.empty() || name.find('\n') != std::string_view::npos || marked_.contains(name)) return;
    // Recorded before the file is opened, so a mark whose open fails is not tried again.
    marked_.emplace(name);
    char number[32];
    int n = std::snprintf(number, sizeof number, "%.1f ", ms);
    std::string line = std::string(number, static_cast<std::size_t>(n)) + std::string(name) + "\n";
    // Opened for each mark, with O_APPEND placing the line at the current end; lines from earlier
    // runs stay.
    int fd = open(file_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return;
    (void)!write(fd, line.data(), line.size());
    close(fd);
}

Trace& process_trace() {
    // Built on the first call, safely even when threads race to it. The environment is read just
    // that once, so a later change to the variable has no effect.
    static Trace trace([] {
        const char* file = std::getenv("TORVANEL_START_TRACE");
        return std::string(file ? file : "");
    }());
    return trace;
}

}  // namespace base::start_trace
