#include "platform/headless/accept_stage.hpp"

#include <fcntl.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace platform::headless {

namespace {

// How often the waiting connections' times are looked at; a connection
// is closed at most this much after its time.
constexpr auto kSweep = std::chrono::milliseconds(50);
void set_blocking(int sock, bool blocking) {
    const int flags = ::fcntl(sock, F_GETFL);
    if (flags >= 0) ::fcntl(sock, F_SETFL, blocking ? flags & ~O_NONBLOCK : flags | O_NONBLOCK);
}

}  // namespace

AcceptStage::AcceptStage(std::size_t workers, std::chrono::milliseconds head_limit, Serve serve)
    : head_limit_(head_limit),
      serve_(std::move(serve)),
      workers_(workers),
      epoll_(::epoll_create1(EPOLL_CLOEXEC)),
      wake_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
    epoll_event e{};
    e.events = EPOLLIN;
    e.data.fd = wake_;
    ::epoll_ctl(epoll_, EPOLL_CTL_ADD, wake_, &e);
    thread_ = std::thread([this] { run(); });
}

AcceptStage::~AcceptStage() {
    shutdown();
    ::close(wake_);
    ::close(epoll_);
}

void AcceptStage::admit(int sock) {
    set_blocking(sock, false);
    {
        std::lock_guard lock(admitted_lock_);
        admitted_.emplace_back(sock, Clock::now());
    }
    // Watched after it is listed: the stage takes in the list after each
    // wait, so it knows every socket its wait reports on. One the watch
    // would not take is still listed, and closed at its time like one
    // that said nothing.
    epoll_event e{};
    e.events = EPOLLIN | EPOLLRDHUP;
    e.data.fd = sock;
    ::epoll_ctl(epoll_, EPOLL_CTL_ADD, sock, &e);
}

void AcceptStage::shutdown() {
    if (shut_down_) return;
    shut_down_ = true;
    stopping_ = true;
    const std::uint64_t one = 1;
    [[maybe_unused]] auto n = ::write(wake_, &one, sizeof one);
    thread_.join();
    take_admitted();
    for (auto& [sock, w] : waiting_) ::close(sock);
    waiting_.clear();
    workers_.shutdown();
}

void AcceptStage::run() {
    epoll_event events[256];
    auto next_sweep = Clock::now() + kSweep;
    while (!stopping_) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(next_sweep - Clock::now()).count();
        const int n = ::epoll_wait(epoll_, events, 256, static_cast<int>(std::max<decltype(left)>(left, 0)));
        take_admitted();
        for (int i = 0; i < n; ++i) {
            auto it = waiting_.find(events[i].data.fd);
            if (it != waiting_.end()) on_readable(it->first, it->second);
        }
        const auto now = Clock::now();
        if (now >= next_sweep) {
            expire(now);
            next_sweep = now + kSweep;
        }
    }
}

void AcceptStage::take_admitted() {
    std::vector<std::pair<int, Clock::time_point>> admitted;
    {
        std::lock_guard lock(admitted_lock_);
        admitted.swap(admitted_);
    }
    for (auto [sock, at] : admitted) {
        Waiting& w = waiting_[sock];
        w = Waiting{};
        w.deadline = at + kRequestLineWait;
    }
}

void AcceptStage::on_readable(int sock, Waiting& w) {
    if (w.refused) {
        char dropped[16384];
        for (;;) {
            const ssize_t n = ::recv(sock, dropped, sizeof dropped, 0);
            if (n > 0) {
                w.dropped += static_cast<std::size_t>(n);
                if (w.dropped > kDrainBytes) return close_waiting(sock);
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) close_waiting(sock);
            return;
        }
    }
    // A head within the bounds is never more than kHeadMaxBytes, so no
    // more is read; what follows the head in them goes on with it.
    const std::size_t had = w.bytes.size();
    w.bytes.resize(kHeadMaxBytes);
    ssize_t n;
    do n = ::recv(sock, w.bytes.data() + had, kHeadMaxBytes - had, 0);
    while (n < 0 && errno == EINTR);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        w.bytes.resize(had);
        return;
    }
    if (n <= 0) return close_waiting(sock);
    w.bytes.resize(had + static_cast<std::size_t>(n));
    if (had == 0) w.first_byte = Clock::now();
    const bool had_request_line = w.scan.has_request_line;
    scan_head(w.scan, w.bytes);
    // With its request line in, the head has until its time from its
    // first byte.
    if (w.scan.has_request_line && !had_request_line) w.deadline = w.first_byte + head_limit_;
    if (w.scan.state == HeadState::complete) return hand_on(sock, w);
    if (w.scan.state == HeadState::too_large) return refuse(sock, w, kHeadTooLargeAnswer);
}

void AcceptStage::refuse(int sock, Waiting& w, std::string_view answer) {
    // A few dozen bytes into an empty send buffer: they go whole or not at all.
    [[maybe_unused]] auto n = ::send(sock, answer.data(), answer.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    ::shutdown(sock, SHUT_WR);
    w.refused = true;
    w.deadline = Clock::now() + kDrainWait;
    std::string().swap(w.bytes);
}

void AcceptStage::hand_on(int sock, Waiting& w) {
    ::epoll_ctl(epoll_, EPOLL_CTL_DEL, sock, nullptr);
    std::string head = std::move(w.bytes);
    waiting_.erase(sock);
    if (waiting_for_worker_ >= kMaxWaitingForWorker) {
        ::close(sock);
        return;
    }
    // The worker waits on the socket itself.
    set_blocking(sock, true);
    ++waiting_for_worker_;
    workers_.enqueue([this, sock, head = std::move(head)]() mutable {
        --waiting_for_worker_;
        serve_(sock, std::move(head));
    });
}

void AcceptStage::expire(Clock::time_point now) {
    std::vector<int> due;
    for (auto& [sock, w] : waiting_)
        if (now >= w.deadline) due.push_back(sock);
    for (int sock : due) {
        Waiting& w = waiting_[sock];
        // A request line that came in whole gets the answer a late head
        // always had; a connection that never said what it wants is only
        // closed.
        if (!w.refused && w.scan.has_request_line)
            refuse(sock, w, kHeadTooSlowAnswer);
        else
            close_waiting(sock);
    }
}

void AcceptStage::close_waiting(int sock) {
    ::close(sock);  // which also takes it off the watch
    waiting_.erase(sock);
}

}  // namespace platform::headless
