// A connection of the test's own to 127.0.0.1, for what an HTTP client
// would not send: half a head, a stream left unread, many requests on one
// connection, a crowd that says nothing.
#pragma once

#include <string>
#include <string_view>

namespace test_support {

class RawConnection {
public:
    explicit RawConnection(int port);
    RawConnection(const RawConnection&) = delete;
    RawConnection& operator=(const RawConnection&) = delete;
    ~RawConnection();

    bool connected() const { return fd_ >= 0; }
    bool send(std::string_view text);
    // A send that the server neither takes nor refuses fails after `ms`.
    void limit_sends(int ms);
    // The bytes read until `marker` is among them (or, with no marker, the
    // first bytes that come), the server closes, or `wait_ms` passes.
    std::string receive(int wait_ms, std::string_view marker = {});
    // True once the server has ended the connection (closed or reset it)
    // within `wait_ms`; what it sent before goes to `answer`.
    bool ended_within(int wait_ms, std::string& answer);
    void close();

private:
    int fd_;
};

}  // namespace test_support
