/*
 * Drives one blocking loopback TCP socket, with poll keeping the waits for answers within their
 * time. The descriptor is the whole state: -1 means not connected, and a failed connect, close()
 * and the destructor all lead there. Both ways of reading share one loop and differ in when they
 * stop and which result they use.
 */
#include "raw_connection.hpp"

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>

namespace test_support {

RawConnection::RawConnection(int port) : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd_ >= 0 && ::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) close();
}

RawConnection::~RawConnection() { close(); }

bool RawConnection::send(std::string_view text) {
    // MSG_NOSIGNAL turns a write to a closed peer into an error instead of a SIGPIPE that would
    // end the test program. A partial write counts as failure and is not continued.
    return fd_ >= 0 && ::send(fd_, text.data(), text.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(text.size());
}

void RawConnection::limit_sends(int ms) {
    // 1500 ms becomes 1 s and 500000 µs.
    timeval limit{ms / 1000, (ms % 1000) * 1000};
    ::setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
}

namespace {

// Reads until `done` says so, the peer ends the connection (true) or the
// time passes (false).
template <class Done>
bool read_until(int fd, int wait_ms, std::string& answer, const Done& done) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait_ms);
    while (fd >= 0) {
        // Worked out again on each turn, so a peer that sends a little at a time cannot stretch
        // the total wait.
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(std::max<long long>(left.count(), 0))) <= 0) return false;
        char buf[4096];
        ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        // 0 is an orderly close and a negative result an error such as a reset; both count as
        // ended.
        if (n <= 0) return true;
        answer.append(buf, static_cast<std::size_t>(n));
        if (done(answer)) return false;
    }
    return true;
}

}  // namespace

std::string RawConnection::receive(int wait_ms, std::string_view marker) {
    std::string answer;
    // An empty marker is found at position 0 of whatever came, so the first read ends the wait.
    read_until(fd_, wait_ms, answer,
               [marker](const std::string& got) { return got.find(marker) != std::string::npos; });
    return answer;
}

bool RawConnection::ended_within(int wait_ms, std::string& answer) {
    return read_until(fd_, wait_ms, answer, [](const std::string&) { return false; });
}

void RawConnection::close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

}  // namespace test_support
