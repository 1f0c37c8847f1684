/*
 * Shared helpers for fake servers: running an HTTP server on a background thread, building
 * replies, reading headers and JSON members, and waiting for a stop signal. The signal helpers
 * work as a pair, with block_stop_signals called before any thread starts.
 */
#include "fake_support.hpp"

#include <openssl/evp.h>
#include <strings.h>

namespace test_fakes {

int serve_on_loopback(httplib::Server& server, std::thread& thread) {
    // Binding comes before the thread, so the port is known on return. The thread refers to the
    // server, which must outlive it.
    int port = server.bind_to_any_port("127.0.0.1");
    thread = std::thread([&server] { server.listen_after_bind(); });
    return port;
}

// Waits for the server to run first, since a stop before that would have no effect and join would
// never return.
void stop_serving(httplib::Server& server, std::thread& thread) {
    while (!server.is_running()) std::this_thread::yield();
    server.stop();
    if (thread.joinable()) thread.join();
}

void json_reply(httplib::Response& res, int status, const std::string& body) {
    res.status = status;
    res.set_content(body, "application/json");
}

std::string base64(std::string_view bytes) {
    // Four characters per started group of three bytes: 5 bytes give 8. EVP_EncodeBlock also
    // writes a closing zero, which lands on the string's own terminator.
    std::string out(4 * ((bytes.size() + 2) / 3), '\0');
    int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                            reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
    out.resize(static_cast<std::size_t>(n));
    return out;
}

std::optional<std::string> header_in(const HeaderList& headers, std::string_view name) {
    // Lengths are compared first, so a longer name that merely starts alike does not match; the
    // first match wins.
    for (const auto& [key, value] : headers)
        if (key.size() == name.size() && ::strncasecmp(key.data(), name.data(), name.size()) == 0) return value;
    return std::nullopt;
}

std::optional<std::string> text_member(const base::Json& object, std::string_view key) {
    const base::Json* v = object.find(key);
    if (!v || !v->is_string()) return std::nullopt;
    return v->as_string();
}

std::optional<std::int64_t> int_member(const base::Json& object, std::string_view key) {
    const base::Json* v = object.find(key);
    if (!v) return std::nullopt;
    if (v->is_i64()) return std::get<std::int64_t>(v->value);
    if (v->is_u64()) return static_cast<std::int64_t>(std::get<std::uint64_t>(v->value));
    return std::nullopt;
}

sigset_t block_stop_signals() {
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGINT);
    sigaddset(&stop, SIGTERM);
    // Threads started later inherit this mask, so the signals stay pending for sigwait instead of
    // ending the process.
    pthread_sigmask(SIG_BLOCK, &stop, nullptr);
    return stop;
}

void wait_for_stop(const sigset_t& stop) {
    int received = 0;
    sigwait(&stop, &received);
}

}  // namespace test_fakes
