#include "process_tree.hpp"

#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <limits>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

#include "base/start_trace.hpp"

namespace bench {

namespace {

struct StatLine {
    char state = '?';
    pid_t parent = 0;
};

// /proc/PID/stat: "pid (name) state ppid ..."; the name may hold spaces and
// parentheses, so the fields are read after its last ')'.
std::optional<StatLine> read_stat(pid_t pid) {
    auto text = base::start_trace::read_proc_file(pid, "stat");
    auto close = text ? text->rfind(')') : std::string::npos;
    if (close == std::string::npos) return std::nullopt;
    std::istringstream rest(text->substr(close + 1));
    StatLine line;
    rest >> line.state >> line.parent;
    if (!rest) return std::nullopt;
    return line;
}

std::multimap<pid_t, pid_t> children_by_parent() {
    std::multimap<pid_t, pid_t> children;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
        std::string name = entry.path().filename().string();
        pid_t pid = 0;
        auto [end, err] = std::from_chars(name.data(), name.data() + name.size(), pid);
        if (err != std::errc() || end != name.data() + name.size()) continue;
        if (auto stat = read_stat(pid)) children.emplace(stat->parent, pid);
    }
    return children;
}

// A zombie has ended; it waits only for its parent to read its status.
bool running(pid_t pid) {
    auto stat = read_stat(pid);
    return stat && stat->state != 'Z';
}

// Those of `pids` that are the caller's children (the root, and the orphans
// it took in as a subreaper); waiting on any other pid does nothing.
void reap(const std::vector<pid_t>& pids) {
    for (pid_t pid : pids) waitpid(pid, nullptr, WNOHANG);
}

// True when none of `pids` runs any more within `wait`.
bool all_gone_within(const std::vector<pid_t>& pids, std::chrono::milliseconds wait) {
    auto until = std::chrono::steady_clock::now() + wait;
    for (;;) {
        reap(pids);
        if (std::none_of(pids.begin(), pids.end(), running)) {
            reap(pids);  // those that ended since the last pass
            return true;
        }
        if (std::chrono::steady_clock::now() >= until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

void signal_running(const std::vector<pid_t>& pids, int sig) {
    for (pid_t pid : pids)
        if (running(pid)) kill(pid, sig);
}

}  // namespace

std::vector<pid_t> process_tree(pid_t root) {
    if (!running(root)) return {};
    auto children = children_by_parent();
    std::vector<pid_t> tree{root};
    for (std::size_t i = 0; i < tree.size(); ++i) {
        auto [first, last] = children.equal_range(tree[i]);
        for (auto it = first; it != last; ++it) tree.push_back(it->second);
    }
    return tree;
}

TreeMemory tree_memory(const std::vector<pid_t>& pids) {
    TreeMemory sum;
    for (pid_t pid : pids) {
        // A process that has ended reads as nothing (a zombie too: it has no
        // memory left to show).
        std::istringstream in(base::start_trace::read_proc_file(pid, "smaps_rollup").value_or(""));
        std::string key;
        double kib = 0;
        std::string unit;
        bool seen = false;
        while (in >> key) {
            double* field = key == "Pss:"             ? &sum.pss_kib
                            : key == "Rss:"           ? &sum.rss_kib
                            : key == "Private_Clean:" ? &sum.private_kib
                            : key == "Private_Dirty:" ? &sum.private_kib
                                                      : nullptr;
            if (field) {
                in >> kib >> unit;
                *field += kib;
                seen = true;
            } else {
                in.ignore(std::numeric_limits<std::streamsize>::max(), '\n');
            }
        }
        if (seen)
            ++sum.processes;
        else
            ++sum.left_out;
    }
    return sum;
}

void end_tree(pid_t root, std::chrono::milliseconds grace) {
    auto tree = process_tree(root);
    if (tree.empty()) tree.push_back(root);
    kill(root, SIGTERM);
    if (all_gone_within(tree, grace)) return;
    signal_running(tree, SIGTERM);
    if (all_gone_within(tree, grace)) return;
    signal_running(tree, SIGKILL);
    all_gone_within(tree, std::chrono::seconds(30));
}

}  // namespace bench
