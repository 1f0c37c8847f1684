// The headless shell as a user of it sees it: the real executable on a free
// port, asked with an ordinary HTTP client.
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <string>

#include "headless_process.hpp"

namespace {

// Sends the request text as it stands and gives the first bytes answered
// within `wait_ms`; empty when nothing came.
std::string raw_exchange(int port, const std::string& text, int wait_ms) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return "";
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    timeval tv{wait_ms / 1000, (wait_ms % 1000) * 1000};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    std::string answer;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
        ::send(fd, text.data(), text.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(text.size())) {
        char buf[512];
        ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n > 0) answer.assign(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return answer;
}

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
    auto script = c.Get("/mihon.js", {{"Cookie", cookie.substr(0, cookie.find(';'))}});
    ASSERT_TRUE(script);
    EXPECT_EQ(script->status, 200);
    EXPECT_EQ(script->get_header_value("Content-Type"), "text/javascript");
    EXPECT_EQ(c.Get("/mihon.js")->status, 403);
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
    EXPECT_EQ(c.Get("/")->status, 403);
    EXPECT_EQ(c.Get("/events")->status, 403);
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

}  // namespace
