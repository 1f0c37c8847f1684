#include "update_server.hpp"

#include <algorithm>
#include <memory>

namespace test_fakes {

FakeUpdateServer::FakeUpdateServer() {
    server_.Get(".*", [this](const httplib::Request& req, httplib::Response& res) { answer(req, res); });
    // Bound and listening from here on: requests wait in the queue until
    // the thread takes them.
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
}

FakeUpdateServer::~FakeUpdateServer() {
    // A stop before the thread runs is ignored by the library.
    while (!server_.is_running()) std::this_thread::yield();
    server_.stop();
    thread_.join();
}

std::string FakeUpdateServer::url(std::string_view path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + std::string(path);
}

void FakeUpdateServer::set_manifest(int status, std::string body) {
    set_file("/latest.json", FakeFile{status, std::move(body)});
}

void FakeUpdateServer::set_file(const std::string& path, FakeFile file) {
    std::lock_guard lock(mutex_);
    files_[path] = std::move(file);
}

std::vector<RecordedRequest> FakeUpdateServer::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

void FakeUpdateServer::answer(const httplib::Request& req, httplib::Response& res) {
    FakeFile file;
    {
        std::lock_guard lock(mutex_);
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
    if (file.announced) {
        res.set_content_provider(static_cast<std::size_t>(file.announced), type,
                                 [](std::size_t, std::size_t length, httplib::DataSink& sink) {
                                     static const std::string zeros(65536, '\0');
                                     return sink.write(zeros.data(), std::min(length, zeros.size()));
                                 });
        return;
    }
    if (!file.chunked) {
        res.set_content(file.body, type);
        return;
    }
    auto body = std::make_shared<std::string>(std::move(file.body));
    const std::size_t piece = file.piece;
    res.set_chunked_content_provider(type, [body, piece](std::size_t offset, httplib::DataSink& sink) {
        if (offset >= body->size()) {
            sink.done();
            return true;
        }
        const std::size_t n = std::min(piece, body->size() - offset);
        return sink.write(body->data() + offset, n);
    });
}

}  // namespace test_fakes
