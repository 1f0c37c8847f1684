#include "platform/headless/server.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fcntl.h>
#include <httplib.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdint>

#include <future>
#include <limits>
#include <memory>
#include <thread>

#include "app/bridge.hpp"
#include "platform/headless/deadline_server.hpp"
#include "platform/headless/event_hub.hpp"
#include "shell/assets.hpp"
#include "platform/bridge_script.hpp"
#include "platform/headless/guard.hpp"
#include "platform/headless/page_files.hpp"
#include "platform/linux/memory_release.hpp"
#include "base/json.hpp"

namespace platform::headless {

constexpr std::size_t kMaxBodyBytes = std::size_t{256} << 20;  // 256 MiB

namespace {

// The Content-Length a request announces; 0 when it gives none or none that
// reads as a number (the library then refuses it itself).
std::uint64_t declared_length(const httplib::Request& req) {
    const std::string text = req.get_header_value("Content-Length");
    std::uint64_t n = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
    return ec == std::errc() && end == text.data() + text.size() ? n : 0;
}

}  // namespace

namespace {

// The one caller the headless shell has: its own page, counted as the main
// window.
constexpr app::CallSite kPageSite{"main", "main", true};

// The connection goes too: a stranger's request costs no worker's wait.
void forbid(httplib::Response& res) {
    res.status = 403;
    res.set_header("Connection", "close");
    res.set_content("forbidden", "text/plain");
}

std::string_view path_of_target(std::string_view target) { return target.substr(0, target.find('?')); }

// The page asked for without the run's token (a bookmark, the address copied
// without its end) is still refused, with a word on what to open instead.
constexpr std::string_view kNoTokenPage =
    "<!doctype html><html lang=\"ja\"><head><meta charset=\"utf-8\"><title>アドレスが足りません</title></head>"
    "<body style=\"font-family:sans-serif;margin:3em;line-height:1.7\"><h1 style=\"font-size:1.3em\">このアドレスでは開けません</h1>"
    "<p>プログラムを起動した端末に表示された「http://127.0.0.1:…/?token=…」のアドレスを、最後まで全部そのまま開いてください。</p>"
    "<p>アドレスは起動のたびに変わります。前に保存したアドレスでは開けません。</p></body></html>";

bool is_page_request(const httplib::Request& req) {
    const std::string_view path = path_of_target(req.target);
    return req.method == "GET" && (path == "/" || path == "/index.html");
}

void forbid_without_token(const httplib::Request& req, httplib::Response& res) {
    forbid(res);
    if (is_page_request(req)) res.set_content(std::string(kNoTokenPage), "text/html; charset=utf-8");
}

std::string_view header_or_empty(const httplib::Request& req, const char* name) {
    auto it = req.headers.find(name);
    return it == req.headers.end() ? std::string_view() : std::string_view(it->second);
}

bool get_has_token(const httplib::Request& req, const std::string& token) {
    if (req.has_param("token") && token_matches(req.get_param_value("token"), token)) return true;
    return token_matches(cookie_value(header_or_empty(req, "Cookie"), kTokenCookie), token);
}

// A JSON body is only checked here and goes on as text: the command reads
// its arguments from it.
dispatch::CallBody body_of(const httplib::Request& req, std::string body, std::string& error) {
    std::string_view type = header_or_empty(req, "Content-Type");
    if (type.starts_with("application/octet-stream"))
        return dispatch::RawBytes{std::vector<std::uint8_t>(body.begin(), body.end())};
    if (body.empty()) return base::Json(base::JsonObject{});
    auto checked = dispatch::json_text_body(std::move(body));
    if (!checked) {
        error = checked.error();
        return base::Json();
    }
    return std::move(*checked);
}

// The body as it arrives, in one buffer of its declared length: a file's
// bytes are tens of megabytes of text, which the library would gather in
// a string grown step by step and then hand over only to be copied.
// A body that announces no length (a chunked one) is counted as it
// arrives, since the library holds it to no limit: once it passes the
// limit the reading stops and the answer is the one an announced length
// over the limit gets, 413 with the connection closed, so the rest is
// never read. None when the body did not arrive whole (that, or the page
// went away): the answer's status is set then, or the request is answered
// as malformed.
std::optional<std::string> read_body(const httplib::Request& req, const httplib::ContentReader& read,
                                     httplib::Response& res) {
    std::string body;
    body.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(declared_length(req), kMaxBodyBytes)));
    bool too_large = false;
    const bool whole = read([&body, &too_large](const char* data, std::size_t length) {
        too_large = length > kMaxBodyBytes - body.size();
        if (!too_large) body.append(data, length);
        return !too_large;
    });
    if (whole) return body;
    if (too_large)
        res.status = 413;
    else if (res.status < 400)
        res.status = 400;
    res.set_header("Connection", "close");
    return std::nullopt;
}

void serve_ipc(const app::Bridge& bridge, const std::string& token, const httplib::Request& req,
               const httplib::ContentReader& read, httplib::Response& res) {
    if (!token_matches(header_or_empty(req, kTokenHeader.data()), token)) return forbid(res);
    auto raw = read_body(req, read, res);
    if (!raw) return;
    const std::size_t body_bytes = raw->size();
    std::string key = req.matches[1];
    std::string error;
    dispatch::CallBody body = body_of(req, std::move(*raw), error);
    dispatch::Reply reply;
    if (!error.empty()) {
        reply = std::unexpected(error);
    } else {
        std::promise<dispatch::Reply> done;
        auto answer = done.get_future();
        app::route_call(bridge, key, kPageSite, std::move(body),
                        [&done](dispatch::Reply r) { done.set_value(std::move(r)); });
        reply = answer.get();
    }
    // The memory of a large call is kept for the next one; it goes back to
    // the system once the large calls are over.
    using platform::linux_desktop::kLargeCallBytes;
    if (body_bytes >= kLargeCallBytes || (reply ? *reply : reply.error()).size() >= kLargeCallBytes)
        platform::linux_desktop::release_memory_when_quiet();
    if (reply) {
        res.status = 200;
        res.set_content(*reply, "application/json");
    } else {
        std::string text;
        base::write_string(text, reply.error());
        res.status = 400;
        res.set_content(text, "application/json");
    }
}

// A listener's wait for events goes in slices this short, so that a page
// that went away gives its place back soon; a comment between events keeps
// the connection from looking dead.
constexpr int kEventSliceMs = 250;
constexpr auto kKeepAliveComment = std::chrono::seconds(15);

void serve_events(EventHub& events, const std::string& token, const httplib::Request& req, httplib::Response& res) {
    if (!get_has_token(req, token)) return forbid(res);
    auto place = events.take_stream_place();
    if (!place) {
        res.status = 503;
        res.set_header("Connection", "close");
        res.set_content("too many event streams", "text/plain");
        return;
    }
    res.set_header("Cache-Control", "no-store");
    struct Listener {
        std::shared_ptr<void> place;  // given back with the reply
        std::uint64_t cursor = 0;
        std::chrono::steady_clock::time_point last_sent = std::chrono::steady_clock::now();
    };
    auto listener = std::make_shared<Listener>(Listener{std::move(place)});
    res.set_chunked_content_provider("text/event-stream", [&events, listener](std::size_t, httplib::DataSink& sink) {
        if (events.is_closed() || !sink.is_writable()) return false;
        auto frame = events.next(listener->cursor, kEventSliceMs);
        const auto now = std::chrono::steady_clock::now();
        if (!frame && now - listener->last_sent < kKeepAliveComment) return true;  // asked again at once
        listener->last_sent = now;
        std::string out = frame ? *frame : std::string(": keep-alive\n\n");
        return sink.write(out.data(), out.size());
    });
}

// The file's bytes go out as they are kept, through a provider: the library
// would compress a text body anew for every request (at its slowest
// setting), and a page is over half a megabyte. A client that takes Brotli
// gets the stored bytes of a file that has them.
void serve_asset(const PageFiles& files, const std::string& token, const httplib::Request& req,
                 httplib::Response& res) {
    if (!get_has_token(req, token)) return forbid(res);
    const PageFile* file = files.find(path_of_target(req.target));
    if (!file) {
        res.status = 500;
        res.set_content("asset unreadable", "text/plain");
        return;
    }
    // The address printed at start carries the token; the page's own later
    // requests (images, events) carry it as a same-site cookie.
    if (req.has_param("token"))
        res.set_header("Set-Cookie", std::string(kTokenCookie) + "=" + token + "; Path=/; HttpOnly; SameSite=Strict");
    res.set_header("Cache-Control", "no-store");
    if (file->content_type.starts_with("text/html")) {
        // Another local page must not frame ours and steer its clicks.
        res.set_header("X-Frame-Options", "DENY");
        res.set_header("Content-Security-Policy", "frame-ancestors 'none'");
    }
    std::string_view body(file->plain);
    if (!file->brotli.empty()) {
        res.set_header("Vary", "Accept-Encoding");
        if (accepts_brotli(header_or_empty(req, "Accept-Encoding"))) {
            res.set_header("Content-Encoding", "br");
            body = {reinterpret_cast<const char*>(file->brotli.data()), file->brotli.size()};
        }
    }
    res.set_content_provider(body.size(), file->content_type,
                             [body](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                                 return sink.write(body.data() + offset, length);
                             });
}

}  // namespace

namespace {

// SIGINT and SIGTERM only write a byte here; the stopper thread reads it.
// A handler, unlike a blocked mask, holds in every thread, also in those
// that libraries start before main.
int g_stop_pipe[2] = {-1, -1};

// Each connection is a file descriptor, and a crowd of strangers' sockets
// would use up the usual soft limit of 1024, leaving the page's own
// connections unaccepted: the soft limit goes up to the hard one. Nothing
// in the program waits with select(), which cannot watch a descriptor
// above 1023.
void raise_descriptor_limit() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= limit.rlim_max) return;
    limit.rlim_cur = limit.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &limit);
}

void on_stop_signal(int) {
    char b = 1;
    [[maybe_unused]] auto n = ::write(g_stop_pipe[1], &b, 1);
}

}  // namespace

void install_stop_handler() {
    if (g_stop_pipe[0] >= 0) return;
    if (::pipe2(g_stop_pipe, O_CLOEXEC) != 0) return;
    struct sigaction sa {};
    sa.sa_handler = on_stop_signal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
}

std::string inject_bridge(std::string html, std::string_view script) {
    std::string tag = "<script>" + std::string(script) + "</script>";
    std::size_t at = 0;
    auto head = html.find("<head");
    if (head != std::string::npos) {
        auto close = html.find('>', head);
        if (close != std::string::npos) at = close + 1;
    }
    // Never behind a script that comes before the head (or without one).
    auto first_script = html.find("<script");
    if (first_script != std::string::npos && first_script < at) at = first_script;
    html.insert(at, tag);
    return html;
}

int serve(const Options& options, const app::Bridge& bridge, EventHub& events,
          const std::function<void(const std::string&)>& started, std::string& error) {
    const std::string token = new_token();
    // Made before the server, so that it outlives every answer that sends from it.
    const PageFiles files(headless_bridge_script(token));
    raise_descriptor_limit();
    // A client gets a second for its request line, a couple of seconds for
    // a request's head and as long between requests on a kept connection;
    // the page sends each request at once, and opens a new connection when
    // it has waited longer.
    DeadlineServer svr(std::chrono::seconds(2), 32);
    // A call's answer goes out as the command gave it: for a client that
    // takes Brotli the library would compress a whole body at its slowest
    // setting, the better part of a minute on an answer of megabytes, and
    // on the loopback the bytes cost next to nothing.
    svr.on_head([](httplib::Request& req) {
        if (req.path.starts_with("/ipc/")) req.headers.erase("Accept-Encoding");
    });
    svr.set_keep_alive_timeout(2);
    int port = options.port;

    // Checked on the headers alone, before any body is read: a stranger's
    // request costs nothing however large it claims to be.
    svr.set_pre_routing_handler([&port, &token](const httplib::Request& req, httplib::Response& res) {
        std::optional<std::string_view> origin;
        if (req.has_header("Origin")) origin = header_or_empty(req, "Origin");
        const bool token_ok = req.method == "POST" ? token_matches(header_or_empty(req, kTokenHeader.data()), token)
                                                   : get_has_token(req, token);
        if (!host_allowed(header_or_empty(req, "Host"), port) || !origin_allowed(origin, port)) {
            forbid(res);
            return httplib::Server::HandlerResponse::Handled;
        }
        if (!token_ok) {
            forbid_without_token(req, res);
            return httplib::Server::HandlerResponse::Handled;
        }
        // The library would read a body over its limit to the end before it
        // answers; the page is told at once, and the connection closed.
        if (declared_length(req) > kMaxBodyBytes) {
            res.status = 413;
            res.set_header("Connection", "close");
            return httplib::Server::HandlerResponse::Handled;
        }
        return httplib::Server::HandlerResponse::Unhandled;
    });
    svr.Post(R"(/ipc/(.+))", [&](const httplib::Request& req, httplib::Response& res,
                                 const httplib::ContentReader& read) { serve_ipc(bridge, token, req, read, res); });
    svr.Get("/events", [&](const httplib::Request& req, httplib::Response& res) {
        serve_events(events, token, req, res);
    });
    svr.Get(R"(.*)", [&](const httplib::Request& req, httplib::Response& res) {
        serve_asset(files, token, req, res);
    });

    // The library's default lets a second process listen on the same port
    // (SO_REUSEPORT), and requests would land on either; plain address reuse
    // binds exclusively.
    // Small answers go out at once: with Nagle's algorithm on, an answer
    // written in two pieces waits for the page's delayed acknowledgement.
    svr.set_tcp_nodelay(true);
    // The largest body the page sends is a file's bytes; above this the
    // request is answered 413, before its body is read when it announces
    // its length, as soon as it passes the limit when it comes in chunks.
    svr.set_payload_max_length(kMaxBodyBytes);
    // The page's connection stays open for as many calls as it makes.
    svr.set_keep_alive_max_count(std::numeric_limits<std::size_t>::max());
    svr.set_socket_options([](socket_t sock) {
        int yes = 1;
        ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
    if (port == 0) {
        port = svr.bind_to_any_port("127.0.0.1");
        if (port < 0) {
            error = "could not bind 127.0.0.1";
            return 101;
        }
    } else if (!svr.bind_to_port("127.0.0.1", port)) {
        error = "could not bind 127.0.0.1:" + std::to_string(port);
        return 101;
    }
    if (!svr.deepen_backlog()) {
        error = "could not listen on 127.0.0.1:" + std::to_string(port);
        return 101;
    }

    install_stop_handler();
    std::atomic<bool> listen_ended{false};
    std::thread stopper([&] {
        char b;
        while (::read(g_stop_pipe[0], &b, 1) < 0 && errno == EINTR) {
        }
        events.close();
        if (options.on_stopping) options.on_stopping();
        // The server ignores a stop that comes before it runs (a signal right
        // after the start line): wait until it runs, or has ended by itself.
        while (!svr.is_running() && !listen_ended) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        svr.stop();
    });
    started("http://127.0.0.1:" + std::to_string(port) + "/?token=" + token);
    bool ok = svr.listen_after_bind();
    listen_ended = true;
    if (!ok && svr.is_running()) error = "the server stopped unexpectedly";
    // Wake the stopper if the server ended on its own.
    if (!ok) on_stop_signal(0);
    stopper.join();
    return ok ? 0 : 101;
}

}  // namespace platform::headless
