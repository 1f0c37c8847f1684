#include "desktop_session.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace bench {

namespace {

struct Started {
    pid_t pid = -1;
    std::string line;
};

// The first line written to `fd`, without its newline, within `wait`;
// nothing when the writer ended or took too long.
std::optional<std::string> read_line(int fd, std::chrono::seconds wait) {
    std::string line;
    auto until = std::chrono::steady_clock::now() + wait;
    while (std::chrono::steady_clock::now() < until) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 100) <= 0) continue;
        char c = 0;
        if (read(fd, &c, 1) != 1) return std::nullopt;
        if (c == '\n') return line;
        line += c;
    }
    return std::nullopt;
}

void end(pid_t pid) {
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
}

// Starts a helper that tells on a descriptor of ours (its number given by
// `args`) that it is ready, with one line. Its own output goes nowhere.
std::optional<Started> start_helper(const std::function<std::vector<std::string>(const std::string& fd)>& args) {
    int pipe_fds[2];
    if (pipe2(pipe_fds, O_CLOEXEC) != 0) return std::nullopt;
    std::vector<std::string> words = args(std::to_string(pipe_fds[1]));
    std::vector<char*> argv;
    for (auto& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        fcntl(pipe_fds[1], F_SETFD, 0);  // the one descriptor the helper keeps
        int quiet = open("/dev/null", O_RDWR);
        dup2(quiet, STDIN_FILENO);
        dup2(quiet, STDOUT_FILENO);
        dup2(quiet, STDERR_FILENO);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    close(pipe_fds[1]);
    auto line = pid > 0 ? read_line(pipe_fds[0], std::chrono::seconds(20)) : std::nullopt;
    close(pipe_fds[0]);
    if (!line || line->empty()) {
        end(pid);
        return std::nullopt;
    }
    return Started{pid, *line};
}

}  // namespace

std::string DesktopSession::start() {
    auto x = start_helper([](const std::string& fd) {
        return std::vector<std::string>{"Xvfb", "-displayfd", fd, "-screen", "0", "1600x1000x24", "-nolisten", "tcp"};
    });
    if (!x) return "Xvfb did not start";
    x_server_ = x->pid;
    std::string display = ":" + x->line;
    setenv("DISPLAY", display.c_str(), 1);
    // Only our own X server, which asks for no cookie.
    unsetenv("WAYLAND_DISPLAY");
    unsetenv("XAUTHORITY");

    auto bus = start_helper([](const std::string& fd) {
        return std::vector<std::string>{"dbus-daemon", "--session", "--nofork", "--print-address=" + fd};
    });
    if (!bus) return "dbus-daemon did not start";
    bus_ = bus->pid;
    setenv("DBUS_SESSION_BUS_ADDRESS", bus->line.c_str(), 1);
    return {};
}

DesktopSession::~DesktopSession() {
    end(bus_);
    end(x_server_);
}

}  // namespace bench
