/*
 * Answers every GET from a map of files keyed by path: the request is recorded and its entry
 * copied under the mutex, then answer() chooses how the body goes out: as generated zeros, byte by
 * byte, whole, or in pieces with a hold. Content providers run after answer() has returned, so
 * what they use must outlive it. Held and paused transfers sleep on one condition variable, woken
 * by a release or by closing_, which the destructor sets before it stops the server.
 */
#include "update_server.hpp"

#include <algorithm>
#include <memory>

#include "fake_support.hpp"

namespace test_fakes {

FakeUpdateServer::FakeUpdateServer() {
    server_.Get(".*", [this](const httplib::Request& req, httplib::Response& res) { answer(req, res); });
    port_ = serve_on_loopback(server_, thread_);
}

FakeUpdateServer::~FakeUpdateServer() {
    {
        // a held transfer would keep its worker from ending
        std::lock_guard lock(mutex_);
        closing_ = true;
    }
    released_changed_.notify_all();
    stop_serving(server_, thread_);
}

std::string FakeUpdateServer::url(std::string_view path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + std::string(path);
}

void FakeUpdateServer::set_manifest(int status, std::string body) {
    set_file("/latest.json", FakeFile{status, std::move(body)});
}

// Replaces what the path held before. A transfer already under way keeps its own copy.
void FakeUpdateServer::set_file(const std::string& path, FakeFile file) {
    std::lock_guard lock(mutex_);
    files_[path] = std::move(file);
}

std::vector<RecordedRequest> FakeUpdateServer::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

// A count instead of a flag lets later transfers hold again: one that noted 0 goes on when this
// makes it 1, while the next one notes 1 and waits for 2.
void FakeUpdateServer::release_held() {
    {
        std::lock_guard lock(mutex_);
        ++releases_;
    }
    released_changed_.notify_all();
}

std::uint64_t FakeUpdateServer::release_count() const {
    std::lock_guard lock(mutex_);
    return releases_;
}

void FakeUpdateServer::wait_for_release(std::uint64_t seen) {
    std::unique_lock lock(mutex_);
    released_changed_.wait(lock, [this, seen] { return closing_ || releases_ != seen; });
}

// True once the whole time has passed. A release wakes the wait too, but the predicate stays false
// and the sleep goes on.
bool FakeUpdateServer::pause(std::chrono::milliseconds how_long) {
    std::unique_lock lock(mutex_);
    return !released_changed_.wait_for(lock, how_long, [this] { return closing_; });
}

// The order of the branches sets which field wins: `announced` before `trickle`, and `trickle`
// before `chunked` and `hold_at`.
void FakeUpdateServer::answer(const httplib::Request& req, httplib::Response& res) {
    FakeFile file;
    {
        std::lock_guard lock(mutex_);
        // Recorded before the lookup, so requests answered 404 are listed as well.
        requests_.push_back({req.path, req.get_header_value("Accept")});
        auto it = files_.find(req.path);
        if (it == files_.end()) {
            res.status = 404;
            return;
        }
        file = it->second;
    }
    res.status = file.status;
    const std::string type = req.path.ends_with(".json") ? "application/json" : "application/octet-stream";
    // Static, because the providers below still read it after this call has ended.
    static const std::string zeros(65536, '\0');
    if (file.announced && file.chunked) {
        res.set_chunked_content_provider(type, [size = file.announced](std::size_t offset, httplib::DataSink& sink) {
            if (offset >= size) {
                sink.done();
                return true;
            }
            // For a size of 100000 this writes 65536 bytes, then 34464, and the next call finds
            // the offset at the end.
            return sink.write(zeros.data(), static_cast<std::size_t>(std::min<std::uint64_t>(size - offset, zeros.size())));
        });
        return;
    }
    if (file.announced) {
        res.set_content_provider(static_cast<std::size_t>(file.announced), type,
                                 [](std::size_t, std::size_t length, httplib::DataSink& sink) {
                                     return sink.write(zeros.data(), std::min(length, zeros.size()));
                                 });
        return;
    }
    if (file.trickle.count() > 0) {
        // Shared, so that the bytes live as long as the provider and its copies do.
        auto body = std::make_shared<std::string>(std::move(file.body));
        res.set_content_provider(body->size(), type,
                                 [this, body, every = file.trickle](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                     return pause(every) && sink.write(body->data() + offset, 1);
                                 });
        return;
    }
    if (!file.chunked && !file.hold_at) {
        res.set_content(file.body, type);
        return;
    }
    auto body = std::make_shared<std::string>(std::move(file.body));
    // Without chunks the piece is the whole body, so only the hold or the length asked for cuts
    // it.
    const std::size_t piece = file.chunked ? file.piece : body->size();
    const std::size_t hold_at = file.hold_at;
    // The releases counted when the piece that ends at the hold went out:
    // the other side may see those bytes, and release, before this thread
    // comes back for the next piece.
    auto held_since = std::make_shared<std::uint64_t>(0);
    // The next piece from `offset`: up to the hold, then (once released) on.
    auto next_piece = [this, body, piece, hold_at, held_since](std::size_t offset, std::size_t most,
                                                                httplib::DataSink& sink) {
        if (hold_at && offset == hold_at) wait_for_release(*held_since);
        std::size_t n = std::min({piece, most, body->size() - offset});
        // Cuts the piece so that a later offset lands exactly on the hold, which the equality test
        // above relies on. With pieces of 8192 and a hold at 10000, the second piece is 1808
        // bytes. A hold past the end of the body never takes effect.
        if (hold_at && offset < hold_at) n = std::min(n, hold_at - offset);
        if (hold_at && offset + n == hold_at) *held_since = release_count();
        return sink.write(body->data() + offset, n);
    };
    if (!file.chunked) {
        res.set_content_provider(body->size(), type,
                                 [next_piece](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                                     return next_piece(offset, length, sink);
                                 });
        return;
    }
    res.set_chunked_content_provider(type, [body, next_piece](std::size_t offset, httplib::DataSink& sink) {
        // No length was announced, so done() has to mark the end.
        if (offset >= body->size()) {
            sink.done();
            return true;
        }
        return next_piece(offset, body->size() - offset, sink);
    });
}

}  // namespace test_fakes
