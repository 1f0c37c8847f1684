#include "app/quit.hpp"

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <mutex>
#include <thread>

#include "net/http_client.hpp"
#include "store/open_connections.hpp"

namespace app {

namespace {

void exit_now(int status) {
    std::fflush(nullptr);
    ::_exit(status);
}

std::atomic<QuitEnd> g_end{exit_now};

}  // namespace

void set_quit_end(QuitEnd end) { g_end.store(end ? end : exit_now); }

void begin_quit() {
    static std::once_flag once;
    std::call_once(once, [] {
        store::stop_all_work();
        net::abort_requests(true);
        // The data on disk is safe at any moment: what a transaction had not
        // committed is rolled back by the next open.
        std::thread([] {
            std::this_thread::sleep_for(kQuitBound);
            g_end.load()(0);
        }).detach();
    });
}

}  // namespace app
