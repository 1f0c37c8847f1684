// A loopback port that refuses every connection for the life of the object:
// the port is bound by the test and never listened on, so no other program
// can take it and answer there.
#pragma once

#include <cstdint>

namespace test_support {

// A stream socket bound to a free port of 127.0.0.1, not yet listening;
// `port` receives the port. Throws when none can be bound.
int bind_free_loopback_port(std::uint16_t& port);

class RefusingPort {
public:
    RefusingPort();
    ~RefusingPort();
    RefusingPort(const RefusingPort&) = delete;
    RefusingPort& operator=(const RefusingPort&) = delete;

    std::uint16_t port() const { return port_; }

private:
    int fd_ = -1;
    std::uint16_t port_ = 0;
};

}  // namespace test_support
