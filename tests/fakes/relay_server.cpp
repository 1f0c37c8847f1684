/*
 * Answers GET and POST requests on any path from a queue of scripted answers, recording each
 * request before its answer is chosen. One mutex guards the record, the queue, the release count
 * and the closing flag. One condition variable serves both sides: tests waiting for requests to
 * arrive, and handlers holding an answer back.
 */
#include "relay_server.hpp"

#include "fake_support.hpp"

namespace test_fakes {

std::string RelayRequest::header(std::string_view name) const { return header_in(headers, name).value_or(""); }

bool RelayRequest::has_header(std::string_view name) const { return header_in(headers, name).has_value(); }

FakeRelay::FakeRelay() {
    server_.Post(".*", [this](const httplib::Request& req, httplib::Response& res) { answer(req, res); });
    server_.Get(".*", [this](const httplib::Request& req, httplib::Response& res) { answer(req, res); });
    port_ = serve_on_loopback(server_, thread_);
}

FakeRelay::~FakeRelay() {
    {
        // The flag goes up before the server is stopped, because a handler waiting on a held
        // answer would otherwise not return.
        std::lock_guard lock(mutex_);
        closing_ = true;
    }
    changed_.notify_all();
    stop_serving(server_, thread_);
}

std::string FakeRelay::base() const { return "http://127.0.0.1:" + std::to_string(port_); }

void FakeRelay::script(std::vector<RelayAnswer> answers) {
    std::lock_guard lock(mutex_);
    answers_.assign(answers.begin(), answers.end());
    // answer() reads the front without a check and leaves the last entry in place, so the queue
    // must hold at least one.
    if (answers_.empty()) answers_.push_back(RelayAnswer{});
}

std::vector<RelayRequest> FakeRelay::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

bool FakeRelay::wait_for_requests(std::size_t count, std::chrono::milliseconds limit) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] { return requests_.size() >= count; });
}

void FakeRelay::release_held() {
    {
        std::lock_guard lock(mutex_);
        ++releases_;
    }
    changed_.notify_all();
}

void FakeRelay::answer(const httplib::Request& req, httplib::Response& res) {
    RelayAnswer answer;
    std::uint64_t seen = 0;
    {
        std::lock_guard lock(mutex_);
        RelayRequest recorded{req.method, req.path, {}, req.body};
        for (const auto& [key, value] : req.headers) recorded.headers.emplace_back(key, value);
        requests_.push_back(std::move(recorded));
        answer = answers_.front();
        if (answers_.size() > 1) answers_.pop_front();
        // Read under the lock that records the request, so a release made once the request is
        // visible counts for it. If seen is 4, the wait ends at 5, and a request arriving later
        // starts from 5 and is held anew.
        seen = releases_;
    }
    changed_.notify_all();
    if (answer.hold) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return closing_ || releases_ != seen; });
    }
    if (answer.delay.count() > 0) std::this_thread::sleep_for(answer.delay);
    res.status = answer.status;
    res.set_content(answer.body, "application/json");
}

}  // namespace test_fakes
