#include "platform/headless/deadline_server.hpp"

#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

namespace platform::headless {

namespace {

using Clock = std::chrono::steady_clock;

// How often a connection waiting for its next request looks whether the
// server is stopping.
constexpr auto kStopCheck = std::chrono::milliseconds(100);

// Set by the logger, which the library calls on the connection's own
// worker once a reply is written.
thread_local bool t_reply_closes = false;

// True when `events` are ready by `until` (or the socket has an error or
// hang-up, which the call that follows reports).
bool wait_for(socket_t sock, short events, Clock::time_point until) {
    for (;;) {
        auto left = std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now()).count();
        pollfd p{sock, events, 0};
        int ready = ::poll(&p, 1, static_cast<int>(std::clamp<decltype(left)>(left, 0, INT_MAX)));
        if (ready > 0) return true;
        if (ready == 0 || errno != EINTR) return false;
    }
}

void numeric_address(const sockaddr_storage& addr, socklen_t len, std::string& ip, int& port) {
    char host[NI_MAXHOST], serv[NI_MAXSERV];
    if (::getnameinfo(reinterpret_cast<const sockaddr*>(&addr), len, host, sizeof host, serv, sizeof serv,
                      NI_NUMERICHOST | NI_NUMERICSERV) != 0)
        return;
    ip = host;
    std::from_chars(serv, serv + std::strlen(serv), port);
}

// One connection's socket as the library reads and writes it. Bytes read
// ahead stay here from one request to the next.
class ConnectionStream final : public httplib::Stream {
public:
    // `head`: the connection's first bytes, a whole head among them.
    ConnectionStream(socket_t sock, Clock::duration read_wait, Clock::duration write_wait, std::string_view head)
        : sock_(sock), read_wait_(read_wait), write_wait_(write_wait) {
        std::memcpy(buffer_.get(), head.data(), head.size());
        end_ = head.size();
    }

    // Reads until the buffer holds the next request's whole head, within
    // the bounds and by `until`. Until head_done() the library reads the
    // head from the buffer alone: it never waits on the socket for a head,
    // and never gets more of one than the bounds allow.
    HeadState read_head(Clock::time_point until) {
        if (begin_ > 0) {
            std::memmove(buffer_.get(), buffer_.get() + begin_, end_ - begin_);
            end_ -= begin_;
            begin_ = 0;
        }
        head_pending_ = true;
        HeadScan scan;
        for (;;) {
            scan_head(scan, {buffer_.get(), end_});
            if (scan.state != HeadState::incomplete || !wait_for(sock_, POLLIN, until)) return scan.state;
            const ssize_t n = receive(buffer_.get() + end_, kBufferBytes - end_, 0);
            if (n <= 0) return scan.state;
            end_ += static_cast<std::size_t>(n);
        }
    }
    void head_done() { head_pending_ = false; }
    bool head_unfinished() const { return head_pending_; }

    // The answer, then the peer's further bytes are read and dropped for a
    // while, so that closing does not reset the connection before the
    // answer is read.
    void refuse(std::string_view answer) {
        if (write(answer.data(), answer.size()) != static_cast<ssize_t>(answer.size())) return;
        ::shutdown(sock_, SHUT_WR);
        const auto until = Clock::now() + kDrainWait;
        for (std::size_t dropped = 0; dropped <= kDrainBytes && wait_for(sock_, POLLIN, until);) {
            const ssize_t n = receive(buffer_.get(), kBufferBytes, 0);
            if (n <= 0) break;
            dropped += static_cast<std::size_t>(n);
        }
    }

    // Waits until the next request has begun, in short slices so that a
    // stopping server is seen; false when `until` passes first.
    template <class Stopping>
    bool await_request(Clock::time_point until, const Stopping& stopping) const {
        while (!buffered()) {
            if (stopping()) return false;
            if (wait_for(sock_, POLLIN, std::min(until, Clock::now() + kStopCheck))) return true;
            if (Clock::now() >= until) return false;
        }
        return true;
    }

    bool is_readable() const override {
        return buffered() || (!head_pending_ && wait_for(sock_, POLLIN, Clock::now() + read_wait_));
    }
    // The library asks this of a streamed reply between writes: a page that
    // went away ends the stream here rather than at a write much later.
    bool is_writable() const override { return peer_open() && wait_for(sock_, POLLOUT, Clock::now() + write_wait_); }

    // The library reads a body 4 KiB at a time: what the socket holds is
    // taken in one receive of up to kBufferBytes and handed out from here,
    // and the socket is only waited on when it has nothing, so a file of
    // tens of megabytes costs a few hundred system calls, not tens of
    // thousands.
    ssize_t read(char* ptr, std::size_t size) override {
        if (!buffered()) {
            if (head_pending_) return -1;
            ssize_t n = receive(buffer_.get(), kBufferBytes, MSG_DONTWAIT);
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                if (!wait_for(sock_, POLLIN, Clock::now() + read_wait_)) return -1;
                n = receive(buffer_.get(), kBufferBytes, 0);
            }
            if (n <= 0) return n;
            begin_ = 0;
            end_ = static_cast<std::size_t>(n);
        }
        std::size_t n = std::min(size, end_ - begin_);
        std::memcpy(ptr, buffer_.get() + begin_, n);
        begin_ += n;
        return static_cast<ssize_t>(n);
    }

    ssize_t write(const char* ptr, std::size_t size) override {
        if (!wait_for(sock_, POLLOUT, Clock::now() + write_wait_)) return -1;
        ssize_t n;
        do n = ::send(sock_, ptr, size, MSG_NOSIGNAL);
        while (n < 0 && errno == EINTR);
        return n;
    }

    void get_remote_ip_and_port(std::string& ip, int& port) const override {
        sockaddr_storage addr{};
        socklen_t len = sizeof addr;
        if (::getpeername(sock_, reinterpret_cast<sockaddr*>(&addr), &len) == 0) numeric_address(addr, len, ip, port);
    }
    void get_local_ip_and_port(std::string& ip, int& port) const override {
        sockaddr_storage addr{};
        socklen_t len = sizeof addr;
        if (::getsockname(sock_, reinterpret_cast<sockaddr*>(&addr), &len) == 0) numeric_address(addr, len, ip, port);
    }
    socket_t socket() const override { return sock_; }

private:
    bool buffered() const { return begin_ < end_; }

    ssize_t receive(char* ptr, std::size_t size, int flags) const {
        ssize_t n;
        do n = ::recv(sock_, ptr, size, flags);
        while (n < 0 && errno == EINTR);
        return n;
    }

    // False once the peer has closed or reset the connection; bytes it sent
    // and nobody read yet do not count as closing.
    bool peer_open() const {
        if (buffered()) return true;
        pollfd p{sock_, POLLIN, 0};
        if (::poll(&p, 1, 0) <= 0) return true;
        char byte;
        ssize_t n = ::recv(sock_, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
        return n > 0 || (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR));
    }

    socket_t sock_;
    Clock::duration read_wait_;
    Clock::duration write_wait_;
    bool head_pending_ = true;
    static constexpr std::size_t kBufferBytes = std::size_t{256} << 10;
    std::unique_ptr<char[]> buffer_ = std::make_unique_for_overwrite<char[]>(kBufferBytes);
    std::size_t begin_ = 0;
    std::size_t end_ = 0;
};

}  // namespace

DeadlineServer::DeadlineServer(std::chrono::milliseconds head_limit, std::size_t workers) : head_limit_(head_limit) {
    set_logger([](const httplib::Request&, const httplib::Response& res) {
        if (res.get_header_value("Connection") == "close") t_reply_closes = true;
    });
    new_task_queue = [this, workers] {
        stage_ = new AcceptStage(workers, head_limit_, [this](int sock, std::string head) {
            serve_connection(sock, std::move(head));
        });
        return stage_;
    };
}

bool DeadlineServer::deepen_backlog() { return ::listen(svr_sock_, SOMAXCONN) == 0; }

bool DeadlineServer::process_and_close_socket(socket_t sock) {
    stage_->admit(sock);
    return true;
}

void DeadlineServer::serve_connection(socket_t sock, std::string head) {
    using std::chrono::microseconds;
    using std::chrono::seconds;
    ConnectionStream connection(sock, seconds(read_timeout_sec_) + microseconds(read_timeout_usec_),
                                seconds(write_timeout_sec_) + microseconds(write_timeout_usec_), head);
    std::string().swap(head);
    const auto stopping = [this] { return svr_sock_ == INVALID_SOCKET; };
    for (std::size_t left = keep_alive_max_count_; left > 0 && !stopping(); --left) {
        // The first head came whole from the accepting stage.
        if (left != keep_alive_max_count_) {
            if (!connection.await_request(Clock::now() + seconds(keep_alive_timeout_sec_), stopping)) break;
            const HeadState state = connection.read_head(Clock::now() + head_limit_);
            if (state != HeadState::complete) {
                connection.refuse(state == HeadState::too_large ? kHeadTooLargeAnswer : kHeadTooSlowAnswer);
                break;
            }
        }
        bool client_closes = false;
        t_reply_closes = false;
        const bool ok = process_request(connection, left == 1, client_closes,
                                        [this, &connection](httplib::Request& req) {
                                            connection.head_done();
                                            if (head_hook_) head_hook_(req);
                                        });
        // A head the library refused was answered 400; what follows it on
        // the connection cannot be trusted to be a request.
        if (!ok || client_closes || t_reply_closes || connection.head_unfinished()) break;
    }
    ::shutdown(sock, SHUT_RDWR);
    ::close(sock);
}

}  // namespace platform::headless
