// Stands in for the system browser: watches the opener's log file (the one
// TORVANEL_OPENER_LOG names) and follows every address written there with
// an HTTP GET, redirects included, as a browser would after the program
// opened it. A loopback address that refuses the connection is tried again
// for a few seconds, since the program may open the page a moment before
// its listener is up. Lines already in the file when it starts are skipped.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace test_fakes {

struct BrowserHop {
    std::string url;
    int status = 0;  // 0: no answer
    std::string body;
};

class TestBrowser {
public:
    // `first` are fetched before each logged address (a browser asking for
    // an icon, say), each with its own answer recorded.
    explicit TestBrowser(std::filesystem::path opener_log, std::vector<std::string> first = {});
    ~TestBrowser();
    TestBrowser(const TestBrowser&) = delete;
    TestBrowser& operator=(const TestBrowser&) = delete;

    // Every request made so far, in order.
    std::vector<BrowserHop> hops() const;
    // Waits (a few seconds at most) until an address being followed has had
    // its last answer: the program may end its wait for the callback a
    // moment before its answer reaches the browser.
    void wait_until_followed();
    // The addresses read from the log.
    std::vector<std::string> opened() const;

private:
    void run();
    void follow(std::string url);
    BrowserHop get(const std::string& url);

    std::filesystem::path log_;
    std::vector<std::string> first_;
    std::size_t skipped_ = 0;
    mutable std::mutex mutex_;
    std::condition_variable stop_cv_;
    bool stop_ = false;
    bool following_ = false;
    std::vector<BrowserHop> hops_;
    std::vector<std::string> opened_;
    std::thread thread_;
};

}  // namespace test_fakes
