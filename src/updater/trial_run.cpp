#include "updater/trial_run.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>
#include <vector>

extern char** environ;

namespace updater {

namespace fs = std::filesystem;

namespace {

// More than any version line; the rest of the answer is dropped.
constexpr std::size_t kMostAnswer = 4096;

// A folder of its own for the run's HOME and configuration, gone with it.
class Scratch {
public:
    Scratch() {
        std::error_code ec;
        std::string pattern = (fs::temp_directory_path(ec) / "torvanel-trial-XXXXXX").string();
        if (!ec && ::mkdtemp(pattern.data())) path_ = pattern;
    }
    ~Scratch() {
        std::error_code ec;
        if (!path_.empty()) fs::remove_all(path_, ec);
    }
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    void reset(int fd = -1) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = fd;
    }

private:
    int fd_;
};

// This process's environment with the scratch HOME and configuration
// folder and without a display.
std::vector<std::string> trial_environment(const fs::path& scratch) {
    std::vector<std::string> env{"HOME=" + scratch.string(), "TORVANEL_CONFIG_DIR=" + (scratch / "config").string()};
    for (char** e = environ; *e; ++e) {
        std::string_view v = *e;
        if (v.starts_with("HOME=") || v.starts_with("TORVANEL_CONFIG_DIR=") || v.starts_with("DISPLAY=") ||
            v.starts_with("WAYLAND_DISPLAY="))
            continue;
        env.emplace_back(v);
    }
    return env;
}

std::vector<char*> pointers_to(std::vector<std::string>& texts) {
    std::vector<char*> out;
    for (auto& t : texts) out.push_back(t.data());
    out.push_back(nullptr);
    return out;
}

// The child of `spawn`: its own process group, the signals as a fresh
// program has them, input closed, output into `out`, errors dropped.
int spawn(pid_t& pid, const fs::path& program, int out, std::vector<std::string> argv, std::vector<std::string> env) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addclose(&actions, STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out, STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t none, defaults;
    sigemptyset(&none);
    sigfillset(&defaults);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setpgroup(&attr, 0);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    auto args = pointers_to(argv);
    auto envp = pointers_to(env);
    int rc = posix_spawn(&pid, program.c_str(), &actions, &attr, args.data(), envp.data());
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
    return rc;
}

// Reads what is there without waiting, up to the bound.
void read_rest(int fd, std::string& answer) {
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    char piece[1024];
    while (answer.size() < kMostAnswer) {
        ssize_t n = ::read(fd, piece, sizeof piece);
        if (n <= 0) return;
        answer.append(piece, static_cast<std::size_t>(n));
    }
}

}  // namespace

bool answers_version(const fs::path& program, std::string_view version, std::chrono::milliseconds limit) {
    Scratch scratch;
    if (scratch.path().empty()) return false;
    int pipe_fds[2];
    if (::pipe2(pipe_fds, O_CLOEXEC) != 0) return false;
    Fd in(pipe_fds[0]), out(pipe_fds[1]);
    pid_t pid = -1;
    if (spawn(pid, program, out.get(), {program.string(), "--version"}, trial_environment(scratch.path())) != 0)
        return false;
    out.reset();
    // Its end, as a descriptor poll can wait on beside the output (the
    // header of this libc declares pidfd_open for C only).
    Fd exited(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));

    // Until it has ended or the limit has passed, whichever is first.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    std::string answer;
    bool ended = false, closed = false;
    while (!ended && exited.get() >= 0) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        pollfd fds[2] = {{exited.get(), POLLIN, 0}, {in.get(), POLLIN, 0}};
        int ready = ::poll(fds, closed ? 1 : 2, static_cast<int>(left.count()) + 1);
        if (ready < 0 && errno != EINTR) break;
        if (fds[0].revents) ended = true;
        if (!closed && fds[1].revents) {
            char piece[1024];
            ssize_t n = ::read(in.get(), piece, sizeof piece);
            if (n <= 0)
                closed = true;
            else if (answer.size() < kMostAnswer)
                answer.append(piece, static_cast<std::size_t>(n));
        }
    }
    if (ended && !closed) read_rest(in.get(), answer);
    // Whatever is left of its group goes with it.
    ::kill(-pid, SIGKILL);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (!ended || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return false;
    return std::string_view(answer).substr(0, answer.find('\n')) == version;
}

}  // namespace updater
