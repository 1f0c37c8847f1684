// The headless shell as a user of it sees it: the real executable on a free
// port, asked with an ordinary HTTP client.
#include <gtest/gtest.h>

#include <cstdio>
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "headless_process.hpp"
#include "raw_connection.hpp"

namespace {

using test_support::RawConnection;

// Sends the request text as it stands and gives the first bytes answered
// within `wait_ms`; empty when nothing came.
std::string raw_exchange(int port, const std::string& text, int wait_ms) {
    RawConnection c(port);
    return c.send(text) ? c.receive(wait_ms) : std::string();
}

std::string host_line(int port) { return "Host: 127.0.0.1:" + std::to_string(port) + "\r\n"; }

std::string version_call(int port, const std::string& token) {
    return "POST /ipc/app_version HTTP/1.1\r\n" + host_line(port) + "X-Torvanel-Token: " + token +
           "\r\nContent-Type: application/json\r\nContent-Length: 2\r\n\r\n{}";
}

// Far above any answer's time on a busy machine: the tests wait for an
// answer, they do not time it.
constexpr int kPatienceMs = 30000;

class HeadlessServerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        server_ = new test_support::HeadlessProcess;
        auto why = server_->start(TORVANEL_EXE);
        ASSERT_EQ(why, "");
    }
    static void TearDownTestSuite() {
        EXPECT_EQ(server_->stop(), 0);  // SIGTERM is a normal end
        delete server_;
    }
    httplib::Client client() { return httplib::Client("127.0.0.1", server_->port); }
    std::string with_token(const std::string& path) { return path + "?token=" + server_->token; }
    httplib::Headers ipc_headers() { return {{"X-Torvanel-Token", server_->token}}; }

    static test_support::HeadlessProcess* server_;
};
test_support::HeadlessProcess* HeadlessServerTest::server_ = nullptr;

TEST_F(HeadlessServerTest, PagesResolveAndCarryTheBridgeFirst) {
    auto c = client();
    struct Case {
        std::string path;
        std::string marker;  // a text of the file that must answer
    };
    const Case cases[] = {
        {"/", "id=\"app-ver\""},
        {"", "id=\"app-ver\""},
        {"/wrap2", "torvanel_doui_20260827"},
        {"/nope/deeper", "id=\"app-ver\""},
        {"/_shot.html", "torvanel_haishoku"},
    };
    for (const auto& k : cases) {
        auto r = c.Get(with_token(k.path.empty() ? "/" : k.path));
        ASSERT_TRUE(r) << k.path;
        EXPECT_EQ(r->status, 200) << k.path;
        EXPECT_EQ(r->get_header_value("Content-Type"), "text/html; charset=utf-8");
        EXPECT_NE(r->body.find(k.marker), std::string::npos) << k.path;
        auto bridge = r->body.find("window.__TORVANEL__");
        auto first_other_script = r->body.find("<script", r->body.find("</script>"));
        EXPECT_NE(bridge, std::string::npos);
        EXPECT_LT(bridge, first_other_script) << k.path;
        EXPECT_TRUE(r->get_header_value("Access-Control-Allow-Origin").empty());
        EXPECT_EQ(r->get_header_value("X-Frame-Options"), "DENY") << k.path;
        EXPECT_EQ(r->get_header_value("Content-Security-Policy"), "frame-ancestors 'none'") << k.path;
    }
    auto png = c.Get(with_token("/img/kavo.png"));
    ASSERT_TRUE(png);
    EXPECT_EQ(png->get_header_value("Content-Type"), "image/png");
    EXPECT_EQ(png->body.substr(1, 3), "PNG");
}

TEST_F(HeadlessServerTest, TheCookieSetByTheAddressOpensTheOtherFiles) {
    auto c = client();
    auto first = c.Get(with_token("/"));
    ASSERT_TRUE(first);
    auto cookie = first->get_header_value("Set-Cookie");
    EXPECT_NE(cookie.find("HttpOnly"), std::string::npos);
    EXPECT_NE(cookie.find("SameSite=Strict"), std::string::npos);
    auto image = c.Get("/img/kavo.png", {{"Cookie", cookie.substr(0, cookie.find(';'))}});
    ASSERT_TRUE(image);
    EXPECT_EQ(image->status, 200);
    EXPECT_EQ(image->get_header_value("Content-Type"), "image/png");
    EXPECT_EQ(c.Get("/img/kavo.png")->status, 403);
}

// A file goes out as it is kept: the image in its stored Brotli to a client
// that takes it, plain to one that does not; a page (with the run's bridge
// in it) always plain, never compressed anew for the request.
TEST_F(HeadlessServerTest, FilesGoOutAsTheyAreKept) {
    auto c = client();
    c.set_decompress(false);
    struct Case {
        const char* path;
        const char* accepts;
        const char* encoding;
    };
    const Case cases[] = {
        {"/img/kavo.png", "gzip, deflate, br, zstd", "br"},
        {"/img/kavo.png", "br;q=0.5", "br"},
        {"/img/kavo.png", "gzip, deflate", ""},
        {"/img/kavo.png", "br;q=0", ""},
        {"/img/kavo.png", "", ""},
        {"/", "gzip, deflate, br, zstd", ""},
        {"/", "gzip", ""},
        {"/_shot.html", "br", ""},
    };
    std::string plain_png;
    for (const auto& k : cases) {
        auto r = c.Get(with_token(k.path), {{"Accept-Encoding", k.accepts}});
        ASSERT_TRUE(r) << k.path << " " << k.accepts;
        EXPECT_EQ(r->status, 200);
        EXPECT_EQ(r->get_header_value("Content-Encoding"), k.encoding) << k.path << " " << k.accepts;
        EXPECT_EQ(r->get_header_value("Content-Length"), std::to_string(r->body.size()));
        if (std::string_view(k.path) == "/") {
            EXPECT_NE(r->body.find("window.__TORVANEL__"), std::string::npos);
        } else if (std::string_view(k.encoding).empty() && std::string_view(k.path) == "/img/kavo.png") {
            EXPECT_EQ(r->body.substr(1, 3), "PNG");
            plain_png = r->body;
        }
    }
    // the stored Brotli is the same picture
    c.set_decompress(true);
    auto decoded = c.Get(with_token("/img/kavo.png"), {{"Accept-Encoding", "br"}});
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->get_header_value("Content-Encoding"), "br");
    EXPECT_EQ(decoded->body, plain_png);
}

TEST_F(HeadlessServerTest, CallsAndRefusals) {
    auto c = client();
    std::string byte_array = R"({"bytes":[)";
    for (int i = 0; i < (1 << 20); ++i) byte_array += (i ? "," : "") + std::to_string(i % 256);
    byte_array += "]}";
    struct Case {
        std::string name;  // as it stands in the address
        std::string body;
        int status;
        std::string answer;
    };
    const Case cases[] = {
        {"app_version", "{}", 200, "\"1.73.28\""},
        {"app_version", "", 200, "\"1.73.28\""},
        {"appkind", "{}", 400, "\"Command appkind not found\""},
        {"plugin%3Aupdater%7Ccheck", "{}", 400, "\"Command plugin:updater|check not allowed by ACL\""},
        {"plugin%3Asql%7Cexecute", "{}", 400, "\"Command execute not found\""},
        {"plugin%3Asql%7Cload", "{}", 400, "\"Command load not found\""},
        {"plugin%3Aevent%7Clisten", R"({"event":"update://phase"})", 200, ""},
        {"app_version", "{\"a\":", 400, "\"EOF while parsing a value at line 1 column 5\""},
        {"app_version", "{\"bytes\":[1,01]}", 400, "\"expected `,` or `]` at line 1 column 14\""},
        {"app_version", byte_array, 200, "\"1.73.28\""},
        // arguments are read from the body's text as they come
        {"plugin%3Aopener%7Copen_url", R"({"url":5})", 400,
         R"("invalid args `url` for command `open_url`: invalid type: integer `5`, expected a string")"},
        {"open_moshikizu", R"({"id":["x"]})", 400,
         R"("invalid args `id` for command `open_moshikizu`: invalid type: sequence, expected a string")"},
        {"open_moshikizu", R"({"id":"abc","id":7})", 400,
         R"("invalid args `id` for command `open_moshikizu`: invalid type: integer `7`, expected a string")"},
        {"open_moshikizu", "{\"id\":\"" + std::string(1 << 20, 'x') + "\"}", 400, "\"その動画は一覧にありません\""},
    };
    for (const auto& k : cases) {
        auto r = c.Post("/ipc/" + k.name, ipc_headers(), k.body, "application/json");
        ASSERT_TRUE(r) << k.name;
        EXPECT_EQ(r->status, k.status) << k.name;
        if (!k.answer.empty()) {
            EXPECT_EQ(r->body, k.answer) << k.name;
        }
        EXPECT_EQ(r->get_header_value("Content-Type"), "application/json");
    }
}

// Answers and error texts go out as the command gave them, whatever the
// page's browser says it could decode.
TEST_F(HeadlessServerTest, CallAnswersGoOutUncompressed) {
    auto c = client();
    c.set_decompress(false);
    struct Case {
        const char* body;
        int status;
        const char* answer;
    };
    const Case cases[] = {
        {"{}", 200, "\"1.73.28\""},
        {"{\"x\":", 400, nullptr},
    };
    for (const auto& k : cases)
        for (const char* accepts : {"gzip, deflate, br, zstd", "gzip", "br"}) {
            auto r = c.Post("/ipc/app_version", {{"X-Torvanel-Token", server_->token}, {"Accept-Encoding", accepts}},
                            k.body, "application/json");
            ASSERT_TRUE(r) << accepts;
            EXPECT_EQ(r->status, k.status) << accepts;
            EXPECT_EQ(r->get_header_value("Content-Encoding"), "") << accepts;
            EXPECT_EQ(r->get_header_value("Content-Type"), "application/json");
            if (k.answer) {
                EXPECT_EQ(r->body, k.answer) << accepts;
            } else {
                EXPECT_EQ(r->body.front(), '"') << accepts << " " << r->body;
            }
        }
}

TEST_F(HeadlessServerTest, ForeignRequestsReachNothing) {
    auto c = client();
    const std::string host = "127.0.0.1:" + std::to_string(server_->port);
    struct Case {
        const char* why;
        httplib::Headers headers;
    };
    const Case cases[] = {
        {"no token", {}},
        {"wrong token", {{"X-Torvanel-Token", std::string(64, '0')}}},
        {"foreign host", {{"X-Torvanel-Token", server_->token}, {"Host", "evil.example:" + std::to_string(server_->port)}}},
        {"foreign origin", {{"X-Torvanel-Token", server_->token}, {"Origin", "http://evil.example"}}},
        {"token only as cookie", {{"Cookie", "torvanel_token=" + server_->token}}},
    };
    for (const auto& k : cases) {
        auto r = c.Post("/ipc/app_version", k.headers, "{}", "application/json");
        ASSERT_TRUE(r) << k.why;
        EXPECT_EQ(r->status, 403) << k.why;
        EXPECT_EQ(r->body.find("1.73.28"), std::string::npos) << k.why;
        EXPECT_TRUE(r->get_header_value("Access-Control-Allow-Origin").empty()) << k.why;
    }
    for (const char* page : {"/", "/index.html"}) {
        auto r = c.Get(page);
        EXPECT_EQ(r->status, 403) << page;
        EXPECT_EQ(r->get_header_value("Content-Type"), "text/html; charset=utf-8") << page;
        EXPECT_NE(r->body.find("?token="), std::string::npos) << "it says which address to open";
    }
    EXPECT_EQ(c.Get("/mihon.js")->body, "forbidden");
    EXPECT_EQ(c.Get("/events")->status, 403);
    // A foreign host gets nothing but the refusal, the page's word included.
    EXPECT_EQ(c.Get("/", {{"Host", "evil.example"}})->body, "forbidden");
    EXPECT_EQ(c.Get(with_token("/"), {{"Host", "evil.example"}})->status, 403);
    // The server's own origin is fine.
    auto own = c.Post("/ipc/app_version", {{"X-Torvanel-Token", server_->token}, {"Origin", "http://" + host}}, "{}",
                      "application/json");
    ASSERT_TRUE(own);
    EXPECT_EQ(own->status, 200);
}

TEST_F(HeadlessServerTest, RawBytesBodiesHaveNoKeys) {
    auto c = client();
    auto r = c.Post("/ipc/app_version", ipc_headers(), std::string("\x01\x02", 2), "application/octet-stream");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->body, "\"1.73.28\"");
}

TEST_F(HeadlessServerTest, APortInUseEndsTheSecondStart) {
    test_support::HeadlessProcess second;
    std::string why = second.start(TORVANEL_EXE, server_->port);
    EXPECT_FALSE(why.empty()) << "a second server listens on port " << server_->port;
    EXPECT_EQ(second.stop(), 101);
    // The first one still answers alone.
    auto r = client().Get(with_token("/"));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);
}

TEST_F(HeadlessServerTest, BodiesAreNotReadBeforeTheTokenAndAreCapped) {
    const std::string host = "Host: 127.0.0.1:" + std::to_string(server_->port) + "\r\n";
    // A stranger announces a gigabyte and sends one byte: refused at once.
    std::string stranger = "POST /ipc/app_version HTTP/1.1\r\n" + host +
                           "Content-Type: application/json\r\nContent-Length: 1000000000\r\n\r\n{";
    EXPECT_TRUE(raw_exchange(server_->port, stranger, 3000).starts_with("HTTP/1.1 403")) << "the body was waited for";
    // The page itself may send up to 256 MiB; above that it is told so.
    std::string too_big = "POST /ipc/app_version HTTP/1.1\r\n" + host + "X-Torvanel-Token: " + server_->token +
                          "\r\nContent-Type: application/json\r\nContent-Length: 268435457\r\n\r\n{";
    EXPECT_TRUE(raw_exchange(server_->port, too_big, 3000).starts_with("HTTP/1.1 413"));
    // And the server goes on answering.
    auto r = client().Post("/ipc/app_version", ipc_headers(), "{}", "application/json");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);
}

// A body sent in chunks, without a length announced, is gathered whole
// before the command reads it.
TEST_F(HeadlessServerTest, AChunkedBodyIsReadWhole) {
    auto chunked = [&](const std::string& first, const std::string& second) {
        auto chunk = [](const std::string& part) {
            char size[16];
            std::snprintf(size, sizeof size, "%zx\r\n", part.size());
            return size + part + "\r\n";
        };
        return "POST /ipc/app_version HTTP/1.1\r\n" + host_line(server_->port) + "X-Torvanel-Token: " + server_->token +
               "\r\nContent-Type: application/json\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n" +
               chunk(first) + chunk(second) + "0\r\n\r\n";
    };
    EXPECT_TRUE(raw_exchange(server_->port, chunked("{\"a\":", "[1,2]}"), kPatienceMs).starts_with("HTTP/1.1 200"));
    // the second half missing its end is no JSON: the reader's own text
    RawConnection page(server_->port);
    ASSERT_TRUE(page.send(chunked("{\"a\":", "[1,2")));
    auto cut = page.receive(kPatienceMs, "EOF while parsing");
    EXPECT_TRUE(cut.starts_with("HTTP/1.1 400")) << cut;
    EXPECT_NE(cut.find("EOF while parsing"), std::string::npos) << cut;
}

// The page's limit holds for a body in chunks too, counted as it arrives:
// the server stops reading once the body passes 256 MiB, answers as for an
// announced length above it and ends the connection, so a sender of a
// gigabyte finds its sends refused soon after the limit.
TEST_F(HeadlessServerTest, AChunkedBodyPastTheLimitIsRefusedAsItArrives) {
    constexpr std::size_t kLimit = std::size_t{256} << 20;
    constexpr std::size_t kChunk = std::size_t{1} << 20;
    RawConnection page(server_->port);
    page.limit_sends(kPatienceMs);
    ASSERT_TRUE(page.send("POST /ipc/app_version HTTP/1.1\r\n" + host_line(server_->port) + "X-Torvanel-Token: " +
                          server_->token + "\r\nContent-Type: application/json\r\nTransfer-Encoding: chunked\r\n\r\n"));
    char size[16];
    std::snprintf(size, sizeof size, "%zx\r\n", kChunk);
    const std::string chunk = size + std::string(kChunk, ' ') + "\r\n";
    std::size_t sent = 0;
    while (sent < 4 * kLimit && page.send(chunk)) sent += kChunk;
    // Some megabytes wait in the two sockets' buffers when the server stops.
    EXPECT_LT(sent, kLimit + (std::size_t{64} << 20)) << "the server read on past the limit";
    EXPECT_GE(sent, kLimit - (std::size_t{1} << 20)) << "refused before the limit";
    auto answer = page.receive(kPatienceMs, "\r\n\r\n");
    EXPECT_TRUE(answer.starts_with("HTTP/1.1 413")) << answer;
    // The server goes on answering.
    auto r = client().Post("/ipc/app_version", ipc_headers(), "{}", "application/json");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);
}

TEST_F(HeadlessServerTest, OneKeptAliveConnectionCarriesCallAfterCall) {
    RawConnection page(server_->port);
    const std::string call = version_call(server_->port, server_->token);
    for (int i = 0; i < 200; ++i) {
        ASSERT_TRUE(page.send(call)) << "call " << i;
        EXPECT_TRUE(page.receive(kPatienceMs, "\"1.73.28\"").starts_with("HTTP/1.1 200")) << "call " << i;
    }
}

// Each test on a program of its own: the crowds it sends leave nothing
// behind for the next.
class HeadlessLoadTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(server_.start(TORVANEL_EXE), ""); }
    void TearDown() override { EXPECT_EQ(server_.stop(), 0); }

    // More than the server has workers.
    static constexpr int kCrowd = 40;

    httplib::Result patient_call() {
        httplib::Client c("127.0.0.1", server_.port);
        c.set_connection_timeout(kPatienceMs / 1000);
        c.set_read_timeout(kPatienceMs / 1000);
        c.set_write_timeout(kPatienceMs / 1000);
        return c.Post("/ipc/app_version", {{"X-Torvanel-Token", server_.token}}, "{}", "application/json");
    }
    std::unique_ptr<RawConnection> open_listener() {
        auto c = std::make_unique<RawConnection>(server_.port);
        c->send("GET /events?token=" + server_.token + " HTTP/1.1\r\n" + host_line(server_.port) + "\r\n");
        return c;
    }

    test_support::HeadlessProcess server_;
};

TEST_F(HeadlessLoadTest, CallsAreAnsweredWhileSlowClientsHoldConnections) {
    std::vector<std::unique_ptr<RawConnection>> slow;
    for (int i = 0; i < kCrowd; ++i) {
        slow.push_back(std::make_unique<RawConnection>(server_.port));
        slow.back()->send("GET / HTTP/1.1\r\n" + host_line(server_.port) + "X-Slow: ");
    }
    // Each sends a byte of its head now and then and never ends it: a wait
    // on each read alone would keep them all.
    std::atomic<bool> answered{false};
    std::thread trickle([&] {
        while (!answered) {
            for (auto& c : slow) c->send("a");
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
        }
    });
    auto r = patient_call();
    answered = true;
    trickle.join();
    ASSERT_TRUE(r) << "no answer while " << kCrowd << " slow clients were connected";
    EXPECT_EQ(r->status, 200);
    EXPECT_EQ(r->body, "\"1.73.28\"");
}

TEST_F(HeadlessLoadTest, CallsAreAnsweredWhileListenersCrowdIn) {
    std::vector<std::unique_ptr<RawConnection>> listeners;
    for (int i = 0; i < kCrowd; ++i) listeners.push_back(open_listener());
    auto r = patient_call();
    ASSERT_TRUE(r) << "no answer while " << kCrowd << " listeners were connecting";
    EXPECT_EQ(r->status, 200);
    // A few are admitted; the others are told so at once.
    int admitted = 0, refused = 0;
    for (auto& l : listeners) {
        std::string head = l->receive(kPatienceMs);
        admitted += head.starts_with("HTTP/1.1 200");
        refused += head.starts_with("HTTP/1.1 503");
    }
    EXPECT_GE(admitted, 1);
    EXPECT_LE(admitted, 8);
    EXPECT_EQ(admitted + refused, kCrowd);
}

TEST_F(HeadlessLoadTest, AClosedListenersPlaceIsSoonFreeAgain) {
    std::vector<std::unique_ptr<RawConnection>> admitted;
    std::string refusal;
    while (refusal.empty() && admitted.size() < 16) {
        auto l = open_listener();
        std::string head = l->receive(kPatienceMs);
        if (head.starts_with("HTTP/1.1 200"))
            admitted.push_back(std::move(l));
        else
            refusal = head;
    }
    ASSERT_TRUE(refusal.starts_with("HTTP/1.1 503")) << admitted.size() << " listeners admitted, then: " << refusal;
    ASSERT_FALSE(admitted.empty());
    admitted.back()->close();  // the page went away
    // Its place is given back within a second or so; a stream that waited
    // out its 15 s between keep-alive comments would still hold it.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(6);
    bool again = false;
    while (!again && std::chrono::steady_clock::now() < until) {
        again = open_listener()->receive(kPatienceMs).starts_with("HTTP/1.1 200");
        if (!again) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_TRUE(again) << "the closed listener's place was not given back";
}

}  // namespace
