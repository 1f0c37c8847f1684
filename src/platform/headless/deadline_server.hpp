// A cpp-httplib server whose connections a slow or silent client cannot keep.
// The library gives a worker to each connection and waits on every read
// afresh, so a client that sends its head a byte at a time holds a worker
// for ever. Here a request's head must be complete within a fixed time of
// its first byte, a kept-alive connection waits for its next request for
// the keep-alive time only, and asking whether the connection takes a write
// also asks whether the peer is still there, so a streamed reply whose page
// went away ends at its next such check.
#pragma once

#include <httplib.h>

#include <chrono>
#include <functional>

namespace platform::headless {

class DeadlineServer : public httplib::Server {
public:
    explicit DeadlineServer(std::chrono::milliseconds head_limit);

    // After binding: the library listens with a queue of 5 connections, and
    // the kernel drops the connection attempts of a crowd beyond it (each
    // client tries again only a second later, the page's calls too).
    bool deepen_backlog();

    // Called with each request once its head is read, before it is routed.
    void on_head(std::function<void(httplib::Request&)> hook) { head_hook_ = std::move(hook); }

private:
    // The connection loop. A reply that says "Connection: close" ends its
    // connection (this version of the library keeps it open), so the
    // server's logger is its own.
    bool process_and_close_socket(socket_t sock) override;

    std::chrono::milliseconds head_limit_;
    std::function<void(httplib::Request&)> head_hook_;
};

}  // namespace platform::headless
