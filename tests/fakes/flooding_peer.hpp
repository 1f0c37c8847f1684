// A peer on a free port of 127.0.0.1 that answers every request with more
// than any client should read: a chunked body without end, a length of
// 3 GiB announced and then a byte now and then, or header lines without
// end. Each answer stops at 256 MiB, so that a client without bounds fails
// its test instead of taking the machine's memory.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace test_fakes {

enum class Flood { EndlessChunks, AnnouncedHugeTrickle, EndlessHeaders };

class FloodingPeer {
public:
    explicit FloodingPeer(Flood flood);
    ~FloodingPeer();
    FloodingPeer(const FloodingPeer&) = delete;
    FloodingPeer& operator=(const FloodingPeer&) = delete;

    // "http://127.0.0.1:PORT"
    std::string base() const;
    // How many requests were read whole and answered.
    std::size_t requests() const { return requests_.load(); }

private:
    void accept_loop();
    void answer(int fd);

    Flood flood_;
    int listener_ = -1;
    std::uint16_t port_ = 0;
    std::atomic<bool> stopping_{false};
    std::atomic<std::size_t> requests_{0};
    std::mutex mutex_;
    std::vector<int> connections_;
    std::vector<std::thread> threads_;
    std::thread acceptor_;
};

}  // namespace test_fakes
