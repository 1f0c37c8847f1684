/*
 * Spawns the program with its standard output on a pipe and takes port and token from the address
 * line it prints. start() and read_next_address() both get their lines from next_line(), which
 * keeps surplus bytes in unread_ for the following call, and hand them to take_address(). Failures
 * come back as text, with an empty string for success. stop() closes the pipe, then ends and reaps
 * the child.
 */
#include "headless_process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <utility>
#include <vector>

extern char** environ;

namespace test_support {

namespace {

constexpr std::string_view kAddressStart = "torvanel: serving http://127.0.0.1:";

}  // namespace

// Set working_dir before this call. A relative `exe` is then looked up from that folder, since the
// change of folder comes before the exec.
std::string HeadlessProcess::start(const std::string& exe, int wanted_port, const std::string& on_folder) {
    if (on_folder.empty()) {
        folder_.emplace("torvanel-test");
        config_dir = folder_->path().string();
    } else {
        config_dir = on_folder;
    }

    // Close-on-exec, so that no other child of this process holds its end
    // open; the program gets its own copy as standard output.
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) return "pipe failed";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    if (!working_dir.empty()) posix_spawn_file_actions_addchdir_np(&actions, working_dir.c_str());

    // The inherited values of these three are left out below, so no name appears twice in the
    // child's environment.
    std::vector<std::string> env_text{"TORVANEL_CONFIG_DIR=" + config_dir, "HOME=" + config_dir, "TZ=Asia/Tokyo"};
    for (char** e = environ; *e; ++e) {
        std::string v = *e;
        if (!v.starts_with("TORVANEL_CONFIG_DIR=") && !v.starts_with("HOME=") && !v.starts_with("TZ="))
            env_text.push_back(v);
    }
    std::vector<char*> env;
    // Pointers are taken only once env_text is complete, as its growth could move the strings.
    for (auto& v : env_text) env.push_back(v.data());
    env.push_back(nullptr);
    std::string a0 = exe, a1 = "--headless", a2 = "--port", a3 = std::to_string(wanted_port);
    char* argv[] = {a0.data(), a1.data(), a2.data(), a3.data(), nullptr};
    int rc = posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv, env.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    // With the write end closed here, the child's exit shows as end of file. The read end is
    // stored even after a failed spawn, so stop() still closes it.
    out_ = out[0];
    if (rc != 0) return "spawn failed";

    std::string why;
    // A negative limit means no time limit: this waits for a line or the end of the output.
    auto line = next_line(std::chrono::milliseconds(-1), why);
    if (!line) return why;
    return take_address(*line);
}

std::string HeadlessProcess::read_next_address(std::chrono::milliseconds limit) {
    const auto give_up = std::chrono::steady_clock::now() + limit;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(give_up - std::chrono::steady_clock::now());
        // Also keeps a negative rest from reaching next_line(), where it would mean waiting
        // without limit.
        if (left.count() <= 0) return "no new address line in time";
        std::string why;
        auto line = next_line(left, why);
        if (!line) return why;
        // The lines for the person at the terminal come between.
        if (line->starts_with(kAddressStart)) return take_address(*line);
    }
}

std::optional<std::string> HeadlessProcess::next_line(std::chrono::milliseconds limit, std::string& why) {
    const auto give_up = std::chrono::steady_clock::now() + limit;
    for (;;) {
        // Buffered text comes before the poll, which would otherwise wait for output already read.
        // After a read of "a\nb\nc", "a" is returned and "b\nc" stays.
        if (auto end = unread_.find('\n'); end != std::string::npos) {
            std::string line = unread_.substr(0, end);
            unread_.erase(0, end + 1);
            return line;
        }
        int wait = -1;
        if (limit.count() >= 0) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(give_up - std::chrono::steady_clock::now());
            if (left.count() <= 0) {
                why = "no address line in time";
                return std::nullopt;
            }
            wait = static_cast<int>(left.count());
        }
        pollfd p{out_, POLLIN, 0};
        int ready = ::poll(&p, 1, wait);
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) continue;  // the time left is looked at again
        char piece[512];
        ssize_t n = ::read(out_, piece, sizeof piece);
        if (n < 0 && errno == EINTR) continue;
        // At end of file an unfinished last line stays in unread_ and is not returned.
        if (n <= 0) {
            why = "no address line";
            return std::nullopt;
        }
        unread_.append(piece, static_cast<std::size_t>(n));
    }
}

std::string HeadlessProcess::take_address(const std::string& line) {
    if (!line.starts_with(kAddressStart)) return "unexpected first line: " + line;
    port = std::atoi(line.c_str() + kAddressStart.size());
    auto t = line.find("?token=");
    if (t == std::string::npos) return "no token in: " + line;
    token = line.substr(t + 7);
    while (!token.empty() && token.back() == '\r') token.pop_back();
    return "";
}

int HeadlessProcess::stop() {
    if (out_ >= 0) ::close(std::exchange(out_, -1));
    // Makes a second call harmless, and keeps -1 from kill(), which would signal every process it
    // may reach.
    if (pid <= 0) return -1;
    kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
    pid = -1;
    // A child ended by the signal itself, without exiting, gives -1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The process ends before its folder goes.
HeadlessProcess::~HeadlessProcess() { stop(); }

}  // namespace test_support
