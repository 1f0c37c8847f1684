#include "platform/linux/memory_release.hpp"

#include <malloc.h>

#include <condition_variable>
#include <mutex>
#include <stop_token>
#include <thread>

namespace platform::linux_desktop {

namespace {

// One thread, started by the first large call, waits for the quiet moment;
// each later call moves the moment on.
class Releaser {
public:
    void note_call() {
        {
            std::lock_guard lock(mutex_);
            due_ = std::chrono::steady_clock::now() + kQuietBeforeRelease;
            pending_ = true;
        }
        woken_.notify_one();
    }

private:
    void run(std::stop_token stop) {
        std::unique_lock lock(mutex_);
        while (!stop.stop_requested()) {
            if (!pending_) {
                woken_.wait(lock, stop, [&] { return pending_; });
                continue;
            }
            auto due = due_;
            if (woken_.wait_until(lock, stop, due, [&] { return due_ != due; })) continue;  // a later call came
            if (stop.stop_requested()) break;
            pending_ = false;
            lock.unlock();
            malloc_trim(0);
            lock.lock();
        }
    }

    std::mutex mutex_;
    std::condition_variable_any woken_;
    std::chrono::steady_clock::time_point due_;
    bool pending_ = false;
    std::jthread thread_{[this](std::stop_token stop) { run(stop); }};  // last: the members it uses exist first
};

}  // namespace

void keep_large_blocks_in_one_arena() {
    mallopt(M_ARENA_MAX, 1);
    mallopt(M_MMAP_THRESHOLD, static_cast<int>(kKeptBlockBytes));
    mallopt(M_TRIM_THRESHOLD, static_cast<int>(kKeptBlockBytes));
}

void release_memory_when_quiet() {
    static Releaser releaser;
    releaser.note_call();
}

}  // namespace platform::linux_desktop
