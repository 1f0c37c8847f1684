// A cpp-httplib server whose connections a slow or silent client cannot keep.
// The library gives a worker to each connection and waits on every read
// afresh, so a client that sends its head a byte at a time holds a worker
// for ever, and it takes a head of any number of lines. Here a new
// connection waits for its whole head in the accepting stage
// (accept_stage.hpp), without a worker; a kept-alive connection waits for
// its next request for the keep-alive time only, and its next head is read
// within the same bounds before the library sees a byte of it. Asking
// whether the connection takes a write also asks whether the peer is still
// there, so a streamed reply whose page went away ends at its next such
// check.
#pragma once

#include <httplib.h>

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>

#include "platform/headless/accept_stage.hpp"

namespace platform::headless {

class DeadlineServer : public httplib::Server {
public:
    // `head_limit`: the time a head has from its first byte to its end.
    DeadlineServer(std::chrono::milliseconds head_limit, std::size_t workers);

    // After binding: the library listens with a queue of 5 connections, and
    // the kernel drops the connection attempts of a crowd beyond it (each
    // client tries again only a second later, the page's calls too).
    bool deepen_backlog();

    // Called with each request once its head is read, before it is routed.
    void on_head(std::function<void(httplib::Request&)> hook) { head_hook_ = std::move(hook); }

private:
    // Called by the library's accepting loop for each new socket: it goes
    // to the accepting stage.
    bool process_and_close_socket(socket_t sock) override;
    // The connection loop, on a worker, from a whole first head on. A reply
    // that says "Connection: close" ends its connection (this version of
    // the library keeps it open), so the server's logger is its own.
    void serve_connection(socket_t sock, std::string head);

    std::chrono::milliseconds head_limit_;
    AcceptStage* stage_ = nullptr;  // made by the library's listen, as its task queue
    std::function<void(httplib::Request&)> head_hook_;
};

}  // namespace platform::headless
