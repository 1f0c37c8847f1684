// A fake update host on 127.0.0.1 (a free port): the manifest at
// /latest.json and installer files at paths of the test's choosing, each
// with the status and delivery the test sets. Every request is recorded.
#pragma once

#include <httplib.h>

#include <chrono>
#include <cstddef>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace test_fakes {

struct FakeFile {
    int status = 200;
    std::string body;
    // Chunked transfer: no Content-Length, the body in pieces of `piece`
    // bytes.
    bool chunked = false;
    std::size_t piece = 8192;
    // When set, `body` is ignored: a Content-Length of this many bytes is
    // announced and zero bytes follow, made as they are sent. With
    // `chunked`, the same bytes without a Content-Length.
    std::uint64_t announced = 0;
    // When set, `body` goes out one byte at a time, this long apart.
    std::chrono::milliseconds trickle{0};
    // When set, the transfer stops after this many bytes of `body` and goes
    // on once `release_held` is called.
    std::size_t hold_at = 0;
};

struct RecordedRequest {
    std::string path;
    std::string accept;
};

class FakeUpdateServer {
public:
    FakeUpdateServer();
    ~FakeUpdateServer();
    FakeUpdateServer(const FakeUpdateServer&) = delete;
    FakeUpdateServer& operator=(const FakeUpdateServer&) = delete;

    // "http://127.0.0.1:PORT" + path.
    std::string url(std::string_view path) const;
    void set_manifest(int status, std::string body);
    void set_file(const std::string& path, FakeFile file);
    std::vector<RecordedRequest> requests() const;
    // Lets the transfers held now run to their end, and those whose bytes up
    // to the hold have gone out already; later ones hold again.
    void release_held();

private:
    void answer(const httplib::Request& req, httplib::Response& res);
    std::uint64_t release_count() const;
    // Until a release after the `seen`-th.
    void wait_for_release(std::uint64_t seen);
    // False when the server closes first.
    bool pause(std::chrono::milliseconds how_long);

    httplib::Server server_;
    int port_ = 0;
    std::thread thread_;
    mutable std::mutex mutex_;
    std::map<std::string, FakeFile, std::less<>> files_;
    std::vector<RecordedRequest> requests_;
    std::condition_variable released_changed_;
    std::uint64_t releases_ = 0;
    bool closing_ = false;
};

}  // namespace test_fakes
