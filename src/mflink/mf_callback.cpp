#include "mflink/mf_callback.hpp"

#include <httplib.h>
#include <sys/socket.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "net/http_client.hpp"
#include "net/url_form.hpp"
#include "net/url_parts.hpp"

namespace money {

const std::string_view kCallbackPage =
    "<!doctype html><html lang=\"ja\"><head><meta charset=\"utf-8\"><title>連携完了</title></head>"
    "<body style=\"font-family:sans-serif;padding:32px\"><h2>連携が完了しました。</h2>"
    "<p>このウィンドウは閉じて構いません。トルヴァネルに戻ってください。</p></body></html>";

namespace {

std::atomic<std::int64_t> g_wait_ms{kCallbackWait.count()};

struct CallbackQuery {
    std::optional<std::string> code, state, error;
};

// The path and query of a request target, read as the URL
// "http://127.0.0.1" + target; the parser's reason when it is none.
struct Target {
    std::string path;
    std::string query;
};
std::expected<Target, std::string> parse_target(const std::string& target) {
    auto parts = net::parse_url("http://127.0.0.1" + target);
    if (!parts) return std::unexpected(std::move(parts.error()));
    return Target{std::move(parts->path), std::move(parts->query)};
}

CallbackQuery read_query(std::string_view query) {
    CallbackQuery out;
    for (auto& [name, value] : net::form_parse(query)) {  // the last of a name wins
        if (name == "code") out.code = std::move(value);
        else if (name == "state") out.state = std::move(value);
        else if (name == "error") out.error = std::move(value);
    }
    return out;
}

// Only SO_REUSEADDR: the library's default adds SO_REUSEPORT, with which a
// second listener could share the port instead of failing to bind.
void reuse_address_only(socket_t sock) {
    int yes = 1;
    setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
}

// One listening address with its thread.
class Listener {
public:
    explicit Listener(const httplib::Server::Handler& handler) {
        server_.set_socket_options(reuse_address_only);
        server_.set_keep_alive_max_count(1);
        server_.set_read_timeout(std::chrono::seconds(2));
        server_.new_task_queue = [] { return new httplib::ThreadPool(2); };
        // Any method counts; only the path decides. A request that declares
        // no body is answered before the library looks for one: it would
        // wait for the end of a body that never comes and answer 400.
        server_.set_pre_routing_handler([handler](const httplib::Request& req, httplib::Response& res) {
            if (req.has_header("Content-Length") || req.has_header("Transfer-Encoding"))
                return httplib::Server::HandlerResponse::Unhandled;
            handler(req, res);
            return httplib::Server::HandlerResponse::Handled;
        });
        server_.Get(".*", handler).Post(".*", handler).Put(".*", handler);
        server_.Patch(".*", handler).Delete(".*", handler).Options(".*", handler);
    }
    ~Listener() { stop(); }
    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;

    // The reason when the address cannot be bound.
    std::optional<std::string> bind(const std::string& host) {
        errno = 0;
        if (!server_.bind_to_port(host, kCallbackPort, 0)) {
            int err = errno;
            return err != 0 ? std::string(std::strerror(err)) : std::string("the address cannot be bound");
        }
        thread_ = std::thread([this] {
            server_.listen_after_bind();
            ended_ = true;
        });
        return std::nullopt;
    }
    bool ended() const { return ended_; }
    void stop() {
        if (!thread_.joinable()) return;
        // A stop before the loop runs would be lost.
        while (!server_.is_running() && !ended_) std::this_thread::yield();
        server_.stop();
        thread_.join();
    }

private:
    httplib::Server server_;
    std::thread thread_;
    std::atomic<bool> ended_{false};
};

}  // namespace

LinkError auth_code_missing_error() { return LinkError::other("認可コードが返って来ませんでした"); }

std::chrono::milliseconds set_callback_wait(std::chrono::milliseconds wait) {
    return std::chrono::milliseconds(g_wait_ms.exchange(wait.count()));
}

MfResult<std::string> wait_for_oauth_callback(const std::string& expected_state) {
    std::mutex mutex;
    std::condition_variable arrived;
    std::optional<MfResult<CallbackQuery>> outcome;  // the first callback, or a target that does not parse
    auto settle = [&](MfResult<CallbackQuery> value) {
        std::lock_guard lock(mutex);
        if (!outcome) outcome = std::move(value);
        arrived.notify_all();
    };
    httplib::Server::Handler handler = [&](const httplib::Request& req, httplib::Response& res) {
        auto target = parse_target(req.target);
        if (!target) {
            res.status = 400;
            settle(std::unexpected(LinkError::other("callback URL parse: " + target.error())));
            return;
        }
        if (target->path != kCallbackPath) {
            res.status = 404;
            return;
        }
        res.status = 200;
        res.set_content(std::string(kCallbackPage), "text/html; charset=utf-8");
        settle(read_query(target->query));
    };

    const std::string address = "127.0.0.1:" + std::to_string(kCallbackPort);
    Listener v4(handler);
    if (auto reason = v4.bind("127.0.0.1"))
        return std::unexpected(LinkError::other("callback listener bind 失敗 " + address + ": " + *reason));
    // A browser may resolve "localhost" to ::1 first; a system without IPv6
    // loopback still has the IPv4 listener.
    Listener v6(handler);
    (void)v6.bind("::1");

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(g_wait_ms.load());
    std::optional<MfResult<CallbackQuery>> got;
    {
        std::unique_lock lock(mutex);
        // A listener that ends on its own does not notify: look again now and then.
        for (auto now = std::chrono::steady_clock::now();
             !outcome && !v4.ended() && !net::requests_aborted() && now < deadline; now = std::chrono::steady_clock::now())
            arrived.wait_until(lock, std::min(deadline, now + std::chrono::milliseconds(250)));
        got = std::move(outcome);
    }
    // The page goes out before the listener closes.
    v4.stop();
    v6.stop();
    if (!got) {
        if (net::requests_aborted()) return std::unexpected(LinkError::other("callback wait aborted: the program is ending"));
        if (v4.ended() && std::chrono::steady_clock::now() < deadline)
            return std::unexpected(LinkError::other("callback listener stopped"));
        return std::unexpected(LinkError::of(LinkError::Kind::CallbackTimeout));
    }
    if (!*got) return std::unexpected(got->error());
    const CallbackQuery& query = **got;
    if (query.error) return std::unexpected(LinkError::other("認可エラー: " + *query.error));
    if (!query.state || *query.state != expected_state)
        return std::unexpected(LinkError::of(LinkError::Kind::StateMismatch));
    if (!query.code) return std::unexpected(auth_code_missing_error());
    return *query.code;
}

}  // namespace money
