#include "platform/linux/single_instance.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <system_error>

namespace platform::linux_desktop {
namespace {

using Clock = std::chrono::steady_clock;
// How long the listener waits for a hand-over text to arrive.
constexpr auto kTextWait = std::chrono::seconds(2);
// How long a later start waits in silence before it says what it waits for.
constexpr auto kQuietWait = std::chrono::seconds(3);
// How often a waiting start looks at the lock, and how long it rests when
// there is nobody to connect to.
constexpr auto kStep = std::chrono::milliseconds(100);
constexpr auto kRetryPause = std::chrono::milliseconds(25);
constexpr std::size_t kMaxText = 4 << 20;
constexpr char kAck = 0x06;

struct Fd {
    int fd;
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
};

int make_folders(const std::string& dir) {
    for (std::size_t at = 1; at <= dir.size(); ++at) {
        if (at < dir.size() && dir[at] != '/') continue;
        if (::mkdir(dir.substr(0, at).c_str(), 0700) != 0 && errno != EEXIST) return errno;
    }
    return 0;
}

bool make_address(const std::string& path, sockaddr_un& addr) {
    addr = {};
    addr.sun_family = AF_UNIX;
    if (path.size() >= sizeof addr.sun_path) return false;
    std::memcpy(addr.sun_path, path.data(), path.size());
    return true;
}

long long millis_left(Clock::time_point deadline) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
}

// Carries one hand-over text to the lock holder, a step at a time, for as
// long as it takes. It keeps one connection while the holder keeps it, so a
// holder that is only slow (paused, busy) gets the text once, and answers it
// when it goes on; a connection the holder refused or closed unanswered is
// made again, and the text sent again.
class Courier {
public:
    Courier(const sockaddr_un& address, std::string_view text) : address_(address), message_(text) { message_ += '\0'; }
    Courier(const Courier&) = delete;
    Courier& operator=(const Courier&) = delete;
    ~Courier() { drop(); }

    // Takes at most about `slice`; true once the holder acknowledged.
    bool step(std::chrono::milliseconds slice) {
        if (sock_ < 0 && !connect()) {
            std::this_thread::sleep_for(kRetryPause);
            return false;
        }
        const bool sending = sent_ < message_.size();
        pollfd fd{sock_, static_cast<short>(sending ? POLLOUT : POLLIN), 0};
        int ready = ::poll(&fd, 1, static_cast<int>(slice.count()));
        if (ready <= 0) return false;  // still waiting (or a signal came)
        if (sending) {
            ssize_t n = ::send(sock_, message_.data() + sent_, message_.size() - sent_, MSG_NOSIGNAL);
            if (n > 0) sent_ += static_cast<std::size_t>(n);
            else if (n < 0 && errno != EAGAIN && errno != EINTR) drop();
            return false;
        }
        char ack = 0;
        ssize_t n = ::recv(sock_, &ack, 1, 0);
        if (n == 1 && ack == kAck) return true;
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) return false;
        drop();  // closed or garbled without an answer: the text did not count
        return false;
    }

private:
    bool connect() {
        sock_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (sock_ < 0) return false;
        // No socket yet, or nobody listening on it: the holder is still
        // starting, or has just ended and the lock is about to be free.
        if (::connect(sock_, reinterpret_cast<const sockaddr*>(&address_), sizeof address_) != 0) {
            drop();
            return false;
        }
        return true;
    }
    void drop() {
        if (sock_ >= 0) ::close(sock_);
        sock_ = -1;
        sent_ = 0;
    }

    sockaddr_un address_;
    std::string message_;
    int sock_ = -1;
    std::size_t sent_ = 0;
};

enum class WaitEnd { Acknowledged, LockTaken, Failed };

// A later start: hands the text over to the holder of `lock`, however long
// that takes, or takes the lock itself when the holder ends first. It never
// goes on beside a holder that lives.
WaitEnd wait_for_holder(int lock, const sockaddr_un& address, std::string_view text, int& err) {
    Courier courier(address, text);
    const auto began = Clock::now();
    bool said = false;
    for (;;) {
        if (::flock(lock, LOCK_EX | LOCK_NB) == 0) return WaitEnd::LockTaken;
        if (errno != EWOULDBLOCK && errno != EINTR) {
            err = errno;
            return WaitEnd::Failed;
        }
        if (courier.step(kStep)) return WaitEnd::Acknowledged;
        if (!said && Clock::now() - began >= kQuietWait) {
            std::fputs("torvanel: 起動中の torvanel の応答を待っています\n", stderr);
            std::fflush(stderr);
            said = true;
        }
    }
}

}  // namespace

std::string instance_folder(const std::string& config_dir) {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    struct stat st{};
    if (runtime && runtime[0] == '/' && ::stat(runtime, &st) == 0 && S_ISDIR(st.st_mode) &&
        st.st_uid == ::geteuid() && (st.st_mode & 077) == 0 && ::access(runtime, W_OK | X_OK) == 0)
        return runtime;
    return config_dir;
}

std::string handover_text(std::string_view working_dir, const std::vector<std::string>& args) {
    std::string text(working_dir);
    for (const auto& arg : args) text.append("|").append(arg);
    return text;
}

std::pair<std::string, std::vector<std::string>> split_handover(std::string_view text) {
    std::size_t bar = text.find('|');
    std::pair<std::string, std::vector<std::string>> out{std::string(text.substr(0, bar)), {}};
    while (bar != std::string_view::npos) {
        text.remove_prefix(bar + 1);
        bar = text.find('|');
        out.second.emplace_back(text.substr(0, bar));
    }
    return out;
}

std::expected<std::unique_ptr<SingleInstance>, std::string> SingleInstance::start(
    const std::string& runtime_dir, std::string_view identifier, const std::string& working_dir,
    const std::vector<std::string>& args, SecondInstanceHandler on_second_instance, InstanceOutcome& outcome) {
    outcome = InstanceOutcome::First;
    if (int err = make_folders(runtime_dir)) return std::unexpected(std::strerror(err));
    std::string base = runtime_dir + "/" + std::string(identifier);
    sockaddr_un address;
    if (!make_address(base + "-sic", address)) return std::unexpected(std::strerror(ENAMETOOLONG));
    int lock = ::open((base + "-sim").c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (lock < 0) return std::unexpected(std::strerror(errno));
    std::unique_ptr<SingleInstance> self(new SingleInstance);
    self->lock_fd_ = lock;  // closed with `self`, which lets the lock go
    if (::flock(lock, LOCK_EX | LOCK_NB) != 0) {
        if (errno != EWOULDBLOCK && errno != EINTR) return std::unexpected(std::strerror(errno));
        int err = 0;
        switch (wait_for_holder(lock, address, handover_text(working_dir, args), err)) {
        case WaitEnd::Acknowledged:
            outcome = InstanceOutcome::HandedOver;
            return nullptr;
        case WaitEnd::Failed:
            return std::unexpected(std::strerror(err));
        case WaitEnd::LockTaken:
            break;  // the holder ended unanswered: this start is the first now
        }
    }
    ::fchmod(lock, 0600);
    self->on_second_ = std::move(on_second_instance);
    if (auto listening = self->listen(base + "-sic"); !listening) return std::unexpected(listening.error());
    return self;
}

std::expected<void, std::string> SingleInstance::listen(const std::string& socket_path) {
    sockaddr_un addr;
    if (!make_address(socket_path, addr)) return std::unexpected(std::strerror(ENAMETOOLONG));
    // Whatever sits there was left by a process that no longer holds the lock.
    if (::unlink(socket_path.c_str()) != 0 && errno != ENOENT) return std::unexpected(std::strerror(errno));
    listen_fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listen_fd_ < 0) return std::unexpected(std::strerror(errno));
    if (::bind(listen_fd_, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0)
        return std::unexpected(std::strerror(errno));
    socket_path_ = socket_path;
    if (::chmod(socket_path.c_str(), 0600) != 0 || ::listen(listen_fd_, 16) != 0)
        return std::unexpected(std::strerror(errno));
    wake_fd_ = ::eventfd(0, EFD_CLOEXEC);
    if (wake_fd_ < 0) return std::unexpected(std::strerror(errno));
    try {
        listener_ = std::thread([this] { serve(); });
    } catch (const std::system_error& e) {
        return std::unexpected(std::strerror(e.code().value()));
    }
    return {};
}

void SingleInstance::serve() {
    for (;;) {
        pollfd fds[2] = {{listen_fd_, POLLIN, 0}, {wake_fd_, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        if (fds[1].revents != 0) return;
        int client = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) {
            ::poll(&fds[1], 1, 100);  // out of descriptors and the like: breathe
            continue;
        }
        Fd closer{client};
        answer(client);
    }
}

void SingleInstance::answer(int client) {
    ucred peer{};
    socklen_t size = sizeof peer;
    if (::getsockopt(client, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 || peer.uid != ::geteuid()) return;
    auto deadline = Clock::now() + kTextWait;
    std::string text;
    std::size_t end, scanned = 0;
    while ((end = text.find('\0', scanned)) == std::string::npos) {
        scanned = text.size();
        long long left = millis_left(deadline);
        if (left <= 0 || text.size() > kMaxText) return;
        pollfd fds[2] = {{client, POLLIN, 0}, {wake_fd_, POLLIN, 0}};
        int ready = ::poll(fds, 2, static_cast<int>(left));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0 || fds[1].revents != 0) return;
        char buffer[4096];
        ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        text.append(buffer, static_cast<std::size_t>(n));
    }
    text.resize(end);
    auto [working_dir, args] = split_handover(text);
    if (on_second_) {
        try {
            on_second_(std::move(working_dir), std::move(args));
        } catch (...) {
            // The callback's failure is its own; the sender still gets its answer.
        }
    }
    ::send(client, &kAck, 1, MSG_NOSIGNAL);
}

SingleInstance::~SingleInstance() {
    if (listener_.joinable()) {
        std::uint64_t one = 1;
        if (::write(wake_fd_, &one, sizeof one) < 0) {
        }
        listener_.join();
    }
    if (listen_fd_ >= 0) ::close(listen_fd_);
    if (!socket_path_.empty()) ::unlink(socket_path_.c_str());
    if (wake_fd_ >= 0) ::close(wake_fd_);
    if (lock_fd_ >= 0) ::close(lock_fd_);
}

}  // namespace platform::linux_desktop
