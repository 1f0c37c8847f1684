// A fake of the advisor's chat relay on 127.0.0.1 (a free port). Every
// request is recorded; each answer is scripted: status, body, a delay, or a
// hold until the test releases it. Scripted answers are used in order, and
// the last one goes on answering once the others are spent.
#pragma once

#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace test_fakes {

struct RelayRequest {
    std::string method;
    std::string path;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    // The first value of a header (names compared without case), or "".
    std::string header(std::string_view name) const;
    bool has_header(std::string_view name) const;
};

struct RelayAnswer {
    int status = 200;
    std::string body = R"({"answer":"はい"})";
    std::chrono::milliseconds delay{0};
    bool hold = false;  // no answer until release_held() (or the fake stops)
};

class FakeRelay {
public:
    FakeRelay();
    ~FakeRelay();
    FakeRelay(const FakeRelay&) = delete;
    FakeRelay& operator=(const FakeRelay&) = delete;

    // "http://127.0.0.1:PORT", the relay's base address.
    std::string base() const;
    void script(std::vector<RelayAnswer> answers);
    std::vector<RelayRequest> requests() const;
    // Waits (at most `limit`) until `count` requests have arrived.
    bool wait_for_requests(std::size_t count, std::chrono::milliseconds limit) const;
    void release_held();

private:
    void answer(const httplib::Request& req, httplib::Response& res);

    httplib::Server server_;
    int port_ = 0;
    std::thread thread_;
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::deque<RelayAnswer> answers_{RelayAnswer{}};
    std::vector<RelayRequest> requests_;
    std::uint64_t releases_ = 0;
    bool closing_ = false;
};

}  // namespace test_fakes
