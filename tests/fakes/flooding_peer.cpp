/*
 * Plays an HTTP server whose answers outgrow what a client should read. The constructor opens the
 * listener and starts the accepting thread, which hands each accepted socket to a thread of its
 * own; that thread reads one request, counts it and sends the chosen flood. The atomic stopping_
 * ends the loops early, connections_ and threads_ grow under mutex_, and the destructor depends on
 * its order of stopping, joining and closing.
 */
#include "flooding_peer.hpp"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>
#include <string_view>

#include "refusing_port.hpp"

namespace test_fakes {

namespace {

// Counted in payload and checked before each send: 268435456 bytes are 4096 chunks of 65536.
constexpr std::size_t kStopAfter = std::size_t{256} << 20;

bool send_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        // send may take only part of the bytes, hence the loop; MSG_NOSIGNAL makes a closed peer
        // an error return instead of a SIGPIPE that could end the test program.
        ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// The request's head and as much of its body as its Content-Length names;
// false when the client went away first.
bool read_request(int fd) {
    std::string got;
    char buffer[4096];
    std::size_t head_end = std::string::npos;
    std::size_t wanted = 0;
    for (;;) {
        if (head_end == std::string::npos) {
            head_end = got.find("\r\n\r\n");
            if (head_end != std::string::npos) {
                std::string head = got.substr(0, head_end);
                for (auto& c : head) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
                // The line break in front keeps X-Content-Length from matching; the pattern is 17
                // characters long. With the head ending at 100 and a length of 20, wanted is 100 +
                // 4 + 20 = 124.
                const auto at = head.find("\r\ncontent-length:");
                wanted = head_end + 4 + (at == std::string::npos ? 0 : std::strtoull(head.c_str() + at + 17, nullptr, 10));
            }
        }
        if (head_end != std::string::npos && got.size() >= wanted) return true;
        ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) return false;
        got.append(buffer, static_cast<std::size_t>(n));
    }
}

// Whether the client closed its end, waiting at most `ms` for it.
bool client_left(int fd, int ms) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, ms) <= 0) return false;
    char c;
    // A closed end polls as readable and recv gives 0; a byte of further input gives 1 and is
    // dropped.
    return ::recv(fd, &c, 1, MSG_DONTWAIT) <= 0;
}

void endless_chunks(int fd, const std::atomic<bool>& stopping) {
    const std::string data(64 << 10, 'x');
    // 10000 is hexadecimal for the 65536 bytes of data; the two must change together.
    const std::string chunk = "10000\r\n" + data + "\r\n";
    if (!send_all(fd, "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nTransfer-Encoding: chunked\r\n\r\n")) return;
    for (std::size_t sent = 0; sent < kStopAfter && !stopping; sent += data.size())
        if (!send_all(fd, chunk)) return;
    send_all(fd, "0\r\n\r\n");
}

void announced_huge_trickle(int fd, const std::atomic<bool>& stopping) {
    if (!send_all(fd, "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 3221225472\r\n\r\n")) return;
    while (!stopping && !client_left(fd, 50))
        if (!send_all(fd, " ")) return;
}

void endless_headers(int fd, const std::atomic<bool>& stopping) {
    if (!send_all(fd, "HTTP/1.1 200 OK\r\n")) return;
    const std::string line = "X-Filler: " + std::string(100, 'h') + "\r\n";
    for (std::size_t sent = 0; sent < kStopAfter && !stopping; sent += line.size())
        if (!send_all(fd, line)) return;
    send_all(fd, "Content-Length: 2\r\n\r\n{}");
}

}  // namespace

FloodingPeer::FloodingPeer(Flood flood) : flood_(flood) {
    listener_ = test_support::bind_free_loopback_port(port_);
    if (::listen(listener_, 16) != 0) throw std::runtime_error("the loopback port could not listen");
    acceptor_ = std::thread([this] { accept_loop(); });
}

FloodingPeer::~FloodingPeer() {
    stopping_ = true;
    ::shutdown(listener_, SHUT_RDWR);
    // Once the acceptor is joined, neither vector grows any more, so threads_ can be walked
    // without the lock.
    acceptor_.join();
    {
        std::lock_guard lock(mutex_);
        for (int fd : connections_) ::shutdown(fd, SHUT_RDWR);
    }
    for (auto& t : threads_) t.join();
    // Closed only after the joins, or a number could be reused while an answering thread still
    // holds it.
    for (int fd : connections_) ::close(fd);
    ::close(listener_);
}

std::string FloodingPeer::base() const { return "http://127.0.0.1:" + std::to_string(port_); }

void FloodingPeer::accept_loop() {
    for (;;) {
        int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0 || stopping_) {
            if (fd >= 0) ::close(fd);
            return;
        }
        std::lock_guard lock(mutex_);
        connections_.push_back(fd);
        threads_.emplace_back([this, fd] { answer(fd); });
    }
}

void FloodingPeer::answer(int fd) {
    // One answer per connection: a client that asks again connects again.
    if (!read_request(fd)) return;
    ++requests_;
    switch (flood_) {
        case Flood::EndlessChunks: endless_chunks(fd, stopping_); break;
        case Flood::AnnouncedHugeTrickle: announced_huge_trickle(fd, stopping_); break;
        case Flood::EndlessHeaders: endless_headers(fd, stopping_); break;
    }
    ::shutdown(fd, SHUT_WR);
}

}  // namespace test_fakes
