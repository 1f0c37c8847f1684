/*
 * A background thread rereads the log file about every 20 ms and, for a new line, fetches the
 * fixed first addresses, then the line's own address with its redirects. Results gather in two
 * lists that the accessors copy out under a mutex, which is never held while a request is running.
 * One condition variable serves both the stop signal and the news that a line has been followed.
 */
#include "test_browser.hpp"

#include <httplib.h>

#include <fstream>
#include <optional>

namespace test_fakes {

namespace {

struct Address {
    std::string origin;  // "http://host:port"
    std::string target;  // path and query
};

std::optional<Address> split(const std::string& url) {
    if (!url.starts_with("http://")) return std::nullopt;
    auto slash = url.find('/', 7);
    if (slash == std::string::npos) return Address{url, "/"};
    return Address{url.substr(0, slash), url.substr(slash)};
}

// A file that cannot be opened gives no lines, so the log need not exist yet when the browser
// starts.
std::vector<std::string> lines_of(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

}  // namespace

TestBrowser::TestBrowser(std::filesystem::path opener_log, std::vector<std::string> first)
    : log_(std::move(opener_log)),
      first_(std::move(first)),
      // What was opened before this browser started is not its business.
      skipped_(lines_of(log_).size()),
      thread_([this] { run(); }) {}

TestBrowser::~TestBrowser() {
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    stop_cv_.notify_all();
    thread_.join();
}

std::vector<BrowserHop> TestBrowser::hops() const {
    std::lock_guard lock(mutex_);
    return hops_;
}

// Call this once opened() shows the address: before that following_ is still false and it returns
// at once. Running out of time is not reported.
void TestBrowser::wait_until_followed() {
    std::unique_lock lock(mutex_);
    stop_cv_.wait_for(lock, std::chrono::seconds(10), [this] { return !following_; });
}

std::vector<std::string> TestBrowser::opened() const {
    std::lock_guard lock(mutex_);
    return opened_;
}

void TestBrowser::run() {
    std::size_t lines_seen = skipped_;
    for (;;) {
        {
            std::unique_lock lock(mutex_);
            if (stop_cv_.wait_for(lock, std::chrono::milliseconds(20), [this] { return stop_; })) return;
        }
        const auto lines = lines_of(log_);
        for (; lines_seen < lines.size(); ++lines_seen) {
            {
                std::lock_guard lock(mutex_);
                // Both change under one lock, so whoever sees the address in opened() can already
                // wait for its end.
                opened_.push_back(lines[lines_seen]);
                following_ = true;
            }
            for (const auto& url : first_) {
                auto hop = get(url);
                // Locked only after get() has returned, since get() takes the same non-recursive
                // mutex between tries.
                std::lock_guard lock(mutex_);
                hops_.push_back(std::move(hop));
            }
            follow(lines[lines_seen]);
            {
                std::lock_guard lock(mutex_);
                following_ = false;
            }
            stop_cv_.notify_all();
        }
    }
}

void TestBrowser::follow(std::string url) {
    // Ten requests at most, so that a redirect loop ends.
    for (int redirects = 0; redirects < 10; ++redirects) {
        BrowserHop hop = get(url);
        std::string next;
        if (hop.status >= 300 && hop.status < 400) next = hop.body;  // get() leaves the Location there
        {
            std::lock_guard lock(mutex_);
            hops_.push_back(hop);
        }
        if (next.empty()) return;
        url = next;
    }
}

BrowserHop TestBrowser::get(const std::string& url) {
    BrowserHop hop{url, 0, ""};
    auto address = split(url);
    if (!address) return hop;
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    for (;;) {
        httplib::Client client(address->origin);
        client.set_connection_timeout(std::chrono::seconds(2));
        client.set_read_timeout(std::chrono::seconds(10));
        auto res = client.Get(address->target);
        // Any answer ends the tries, an error status included; only a request without one is
        // repeated.
        if (res) {
            hop.status = res->status;
            hop.body = res->status >= 300 && res->status < 400 ? res->get_header_value("Location") : res->body;
            return hop;
        }
        {
            std::unique_lock lock(mutex_);
            if (stop_ || std::chrono::steady_clock::now() > give_up) return hop;
            stop_cv_.wait_for(lock, std::chrono::milliseconds(50));
        }
    }
}

}  // namespace test_fakes
