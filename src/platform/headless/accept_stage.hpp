// Where a new connection waits until its request's head is in: one thread
// watches every such socket at once, and only a connection with a whole
// head takes a worker. A socket that says nothing, or sends a head without
// end, costs a file descriptor and a second, never a worker's wait.
//
// It is the server's task queue: the library's accepting loop hands each
// new socket to enqueue() as a job that calls process_and_close_socket,
// the job runs there and then, and that call only admits the socket here.
#pragma once

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "platform/headless/request_head.hpp"

namespace platform::headless {

// After a refusal the peer's further bytes are read and dropped for this
// long, up to this many, so that closing does not reset the connection
// before the answer is read; a peer that sends on past them is only
// closed.
inline constexpr auto kDrainWait = std::chrono::seconds(1);
inline constexpr std::size_t kDrainBytes = std::size_t{64} << 10;
// A connection whose request line has not come in whole this long after it
// was accepted is closed.
inline constexpr auto kRequestLineWait = std::chrono::seconds(1);
// At most this many connections with a whole head wait for a worker; one
// more is closed at once.
inline constexpr std::size_t kMaxWaitingForWorker = 64;

class AcceptStage final : public httplib::TaskQueue {
public:
    // Runs on a worker with a connection and the bytes read from it so far:
    // a whole head, and perhaps the start of what follows. It closes the
    // socket.
    using Serve = std::function<void(int sock, std::string head)>;

    // `head_limit`: the time a head has from its first byte to its end.
    AcceptStage(std::size_t workers, std::chrono::milliseconds head_limit, Serve serve);
    ~AcceptStage() override;

    // From the accepting thread.
    void admit(int sock);

    void enqueue(std::function<void()> job) override { job(); }
    void shutdown() override;

private:
    using Clock = std::chrono::steady_clock;
    struct Waiting {
        Clock::time_point deadline;
        std::string bytes;
        HeadScan scan;
        Clock::time_point first_byte;
        bool refused = false;  // answered; what the peer still sends is read and dropped
        std::size_t dropped = 0;
    };

    void run();
    void take_admitted();
    void on_readable(int sock, Waiting& w);
    void refuse(int sock, Waiting& w, std::string_view answer);
    void hand_on(int sock, Waiting& w);
    void expire(Clock::time_point now);
    void close_waiting(int sock);

    std::chrono::milliseconds head_limit_;
    Serve serve_;
    httplib::ThreadPool workers_;
    std::atomic<std::size_t> waiting_for_worker_{0};

    int epoll_ = -1;
    int wake_ = -1;  // an eventfd that ends run()
    std::mutex admitted_lock_;
    std::vector<std::pair<int, Clock::time_point>> admitted_;
    std::unordered_map<int, Waiting> waiting_;  // the stage thread's own
    std::atomic<bool> stopping_{false};
    bool shut_down_ = false;
    std::thread thread_;
};

}  // namespace platform::headless
