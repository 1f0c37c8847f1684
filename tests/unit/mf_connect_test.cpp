// mf_connect end to end: the consent page "opened" into the opener's file,
// a test browser following it through the fake service's redirect to the
// loopback listener on port 27851, and the code exchanged for tokens. Every
// suite here holds the fixed port: CTest runs them one at a time.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <httplib.h>
#include <signal.h>

#include <algorithm>
#include <cerrno>
#include <future>
#include <regex>
#include <thread>

#include "app/command_table.hpp"
#include "dispatch/command.hpp"
#include "captured_log.hpp"
#include "headless_process.hpp"
#include "mf_link_fixture.hpp"
#include "mflink/mf_callback.hpp"
#include "net/http_client.hpp"
#include "mflink/mf_oauth.hpp"
#include "test_browser.hpp"

namespace {

using test_fakes::MfAuthorize;

// A listening socket on 127.0.0.1:27851 as a server would open it, or -1
// when the port is taken.
int listen_on_callback_port() {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    // Connections of an earlier listener may linger in TIME_WAIT.
    int yes = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(money::kCallbackPort);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 4) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}


class MfConnectFixedPort : public mf_test::MfLinkTest {
protected:
    void TearDown() override {
        money::set_callback_wait(money::kCallbackWait);
        MfLinkTest::TearDown();
    }
    // The connection with a browser that follows what the program opens.
    std::expected<void, std::string> connect(std::vector<std::string> first_fetch = {}) {
        test_fakes::TestBrowser browser(opener_log_, std::move(first_fetch));
        auto result = money::mf_connect(app_);
        browser.wait_until_followed();
        hops_ = browser.hops();
        return result;
    }
    shell::AppHandle app_;
    std::vector<test_fakes::BrowserHop> hops_;
};

TEST_F(MfConnectFixedPort, TheFlowEndsWithTheTokensStored) {
    fake_.script([](test_fakes::MfScript& s) {
        s.client_id = "client:一号";
        s.client_secret = "秘密:s";
    });
    save_client_keys();
    test_support::CapturedLog log("commands");
    // Through the command table, as the page calls it.
    const dispatch::Command* command = nullptr;
    for (const auto& c : app::command_table())
        if (c.name == "mf_connect") command = &c;
    ASSERT_NE(command, nullptr);
    EXPECT_EQ(command->kind, dispatch::Kind::Service);
    dispatch::Reply reply;
    {
        test_fakes::TestBrowser browser(opener_log_);
        reply = command->run(*command, dispatch::Context{&state_, &app_}, dispatch::CallBody{base::Json(base::JsonObject{})});
        hops_ = browser.hops();
    }
    ASSERT_TRUE(reply) << reply.error();
    EXPECT_EQ(*reply, "null");

    // The consent address, with the browser's trip: the fake's redirect, then
    // the completion page from the loopback listener.
    ASSERT_EQ(hops_.size(), 2u);
    std::smatch m;
    ASSERT_TRUE(std::regex_match(hops_[0].url, m,
                                 std::regex(R"(http://127\.0\.0\.1:\d+/authorize\?response_type=code)"
                                            R"(&client_id=client%3A%E4%B8%80%E5%8F%B7)"
                                            R"(&scope=mfc%2Faccounting%2Freport\.read\+mfc%2Faccounting%2Faccounts\.read)"
                                            R"(\+mfc%2Faccounting%2Foffices\.read)"
                                            R"(&redirect_uri=http%3A%2F%2Flocalhost%3A27851%2Fcallback)"
                                            R"(&state=([0-9a-f]{32}))")))
        << hops_[0].url;
    const std::string state = m[1];
    EXPECT_EQ(hops_[0].status, 302);
    EXPECT_EQ(hops_[1].url, "http://localhost:27851/callback?code=code-1&state=" + state);
    EXPECT_EQ(hops_[1].status, 200);
    EXPECT_EQ(hops_[1].body, money::kCallbackPage);
    EXPECT_NE(hops_[1].body.find("<title>連携完了</title>"), std::string::npos);

    // The exchange: Basic client authentication and exactly this form.
    auto exchanges = fake_.requests_to("/token");
    ASSERT_EQ(exchanges.size(), 1u);
    EXPECT_EQ(exchanges[0].header("Authorization"), "Basic Y2xpZW50OuS4gOWPtzrnp5jlr4Y6cw==");
    EXPECT_EQ(exchanges[0].body,
              "grant_type=authorization_code&code=code-1&redirect_uri=http%3A%2F%2Flocalhost%3A27851%2Fcallback");
    EXPECT_EQ(exchanges[0].header("Content-Type"), "application/x-www-form-urlencoded");

    // Stored: the tokens as sent, the expiry now + 3600 - 60.
    auto tokens = fake_.current_tokens();
    EXPECT_EQ(stored(money::kAccessTokenKey), tokens.access);
    EXPECT_EQ(stored(money::kRefreshTokenKey), tokens.refresh);
    EXPECT_EQ(stored(money::kAccessExpiresAtKey), std::to_string(mf_test::kNowSeconds + 3540));

    // The log line names the address without the state, and nothing secret.
    const std::string text = log.text();
    EXPECT_NE(text.find("info mf_connect open: url=http://127.0.0.1:"), std::string::npos) << text;
    EXPECT_NE(text.find("&state=…"), std::string::npos) << text;
    for (const std::string& secret : {state, std::string("code-1"), tokens.access, tokens.refresh,
                                      std::string("秘密:s")})
        EXPECT_EQ(text.find(secret), std::string::npos) << secret;
}

TEST_F(MfConnectFixedPort, FailuresEndTheConnectionWithTheirText) {
    struct Case {
        const char* what;
        std::function<void(test_fakes::MfScript&)> script;
        const char* error;
    };
    const Case cases[] = {
        {"wrong state", [](auto& s) { s.authorize = MfAuthorize::WrongState; }, "state 検証に失敗（CSRF ガード）"},
        {"no state", [](auto& s) { s.authorize = MfAuthorize::NoState; }, "state 検証に失敗（CSRF ガード）"},
        {"consent refused", [](auto& s) { s.authorize = MfAuthorize::Error; }, "その他: 認可エラー: access_denied"},
        {"no code", [](auto& s) { s.authorize = MfAuthorize::NoCode; }, "その他: 認可コードが返って来ませんでした"},
        {"token refused",
         [](auto& s) {
             s.token_status = 400;
             s.token_error_body = R"({"error":"invalid_grant","error_description":"コードが古い"})";
         },
         R"(MF からエラー応答: HTTP 400 {"error":"invalid_grant","error_description":"コードが古い"})"},
        {"no refresh token", [](auto& s) { s.token_without_refresh = true; },
         "その他: MF から refresh_token が返っていません（scope 設定を確認）"},
    };
    save_client_keys();
    // An earlier link whose tokens must survive every failure.
    put(money::kAccessTokenKey, "old-access");
    put(money::kRefreshTokenKey, "old-refresh");
    put(money::kAccessExpiresAtKey, "42");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fake_.set_script({});
        fake_.script(c.script);
        auto result = connect();
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error(), c.error);
        // Every redirect still got the completion page.
        ASSERT_FALSE(hops_.empty());
        EXPECT_EQ(hops_.back().status, 200);
        EXPECT_EQ(hops_.back().body, money::kCallbackPage);
        EXPECT_EQ(stored(money::kAccessTokenKey), "old-access");
        EXPECT_EQ(stored(money::kRefreshTokenKey), "old-refresh");
        EXPECT_EQ(stored(money::kAccessExpiresAtKey), "42");
    }
}

// Whether the system has the IPv6 loopback address.
bool has_ipv6_loopback() {
    int fd = ::socket(AF_INET6, SOCK_STREAM, 0);
    if (fd < 0) return false;
    sockaddr_in6 addr{};
    addr.sin6_family = AF_INET6;
    addr.sin6_addr = in6addr_loopback;
    bool ok = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    ::close(fd);
    return ok;
}

TEST_F(MfConnectFixedPort, OtherPathsGet404AndTheWaitGoesOn) {
    save_client_keys();
    std::vector<std::string> first{"http://127.0.0.1:27851/favicon.ico", "http://127.0.0.1:27851/callback/"};
    // "localhost" may reach the listener over IPv6 as well.
    if (has_ipv6_loopback()) first.push_back("http://[::1]:27851/favicon.ico");
    auto result = connect(first);
    ASSERT_TRUE(result) << result.error();
    ASSERT_EQ(hops_.size(), first.size() + 2);
    for (std::size_t i = 0; i < first.size(); ++i) {
        EXPECT_EQ(hops_[i].status, 404) << hops_[i].url;
        EXPECT_EQ(hops_[i].body, "");
    }
    EXPECT_EQ(hops_.back().status, 200);
    EXPECT_TRUE(stored(money::kRefreshTokenKey).has_value());
}

// A request written by hand on a socket to the callback port, kept open
// after it (no half close: the listener must not wait for the end of the
// stream); the status line of the answer, or empty.
std::string status_line_of(const std::string& request) {
    int fd = -1;
    // The listener binds on its own thread: connect once it listens.
    for (int i = 0; i < 3000 && fd < 0; ++i) {
        fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(money::kCallbackPort);
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
            ::close(fd);
            fd = -1;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    if (fd < 0) return "";
    (void)::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    std::string answer;
    char buf[4096];
    while (answer.find("\r\n") == std::string::npos) {
        ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0) break;
        answer.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return answer.substr(0, answer.find("\r\n"));
}

// The redirect counts whatever its method, with or without a body.
TEST_F(MfConnectFixedPort, ACallbackOfAnyMethodEndsTheWait) {
    const std::string head = " /callback?code=A&state=S HTTP/1.1\r\nHost: localhost:27851\r\n";
    const std::string cases[] = {
        "POST" + head + "\r\n",
        "PUT" + head + "\r\n",
        "DELETE" + head + "\r\n",
        "PATCH" + head + "\r\n",
        "OPTIONS" + head + "\r\n",
        "GET" + head + "\r\n",
        "POST" + head + "Content-Length: 3\r\n\r\nabc",
        "POST" + head + "Transfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n0\r\n\r\n",
    };
    // Long enough for a loaded machine, short enough that a request left
    // unanswered shows as a failure here rather than as a hung test.
    money::set_callback_wait(std::chrono::seconds(30));
    for (const auto& request : cases) {
        SCOPED_TRACE(request);
        auto waiting = std::async(std::launch::async, [] { return money::wait_for_oauth_callback("S"); });
        EXPECT_EQ(status_line_of(request), "HTTP/1.1 200 OK");
        auto code = waiting.get();
        ASSERT_TRUE(code) << message(code.error());
        EXPECT_EQ(*code, "A");
    }
}

TEST_F(MfConnectFixedPort, ATakenPortIsNamedInTheFailure) {
    save_client_keys();
    int held = listen_on_callback_port();
    ASSERT_GE(held, 0) << "port 27851 is in use by another program";
    auto result = connect();
    ::close(held);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "その他: callback listener bind 失敗 127.0.0.1:27851: " + std::string(std::strerror(EADDRINUSE)));
    // The browser had been asked to open the page by then.
    EXPECT_NE(test_support::slurp(opener_log_).find("/authorize?response_type=code"), std::string::npos);
}

TEST_F(MfConnectFixedPort, NoRedirectWithinTheWaitIsATimeOutAndFreesThePort) {
    save_client_keys();
    money::set_callback_wait(std::chrono::milliseconds(600));
    // No browser: nothing follows the opened address.
    auto result = money::mf_connect(app_);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "認可コード待受のタイムアウト（5分）");
    int again = listen_on_callback_port();
    EXPECT_GE(again, 0) << "the port is still taken";
    if (again >= 0) ::close(again);
    EXPECT_TRUE(fake_.requests_to("/token").empty());
}

// The program ending does not wait out the five minutes.
TEST_F(MfConnectFixedPort, AnEndingProgramStopsTheWait) {
    save_client_keys();
    std::expected<void, std::string> result;
    std::thread waiting([&] { result = money::mf_connect(app_); });
    for (int i = 0; i < 200 && !std::filesystem::exists(opener_log_); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const auto asked = std::chrono::steady_clock::now();
    net::abort_requests(true);
    waiting.join();
    net::abort_requests(false);
    EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::seconds(3));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "その他: callback wait aborted: the program is ending");
    int again = listen_on_callback_port();
    EXPECT_GE(again, 0);
    if (again >= 0) ::close(again);
}

// The headless program asked to stop while a connection waits for its
// callback ends at once, not when the five-minute wait is over.
TEST_F(MfConnectFixedPort, TheHeadlessProgramEndsWhileAConnectionWaits) {
    test_support::TempFolder opened("headless-opener");
    test_support::EnvVar opener_log("TORVANEL_OPENER_LOG", (opened / "opened.txt").c_str());
    test_support::HeadlessProcess program;
    ASSERT_EQ(program.start(TORVANEL_EXE), "");
    const httplib::Headers headers{{"X-Torvanel-Token", program.token}};
    httplib::Client keys("127.0.0.1", program.port);
    auto saved = keys.Post("/ipc/mf_save_credentials", headers, R"({"clientId":"id-1","clientSecret":"secret-1"})",
                           "application/json");
    ASSERT_TRUE(saved);
    ASSERT_EQ(saved->status, 200) << saved->body;

    std::thread waiting([&] {
        httplib::Client c("127.0.0.1", program.port);
        c.set_read_timeout(std::chrono::seconds(600));
        c.Post("/ipc/mf_connect", headers, "{}", "application/json");
    });
    for (int i = 0; i < 500 && !std::filesystem::exists(opened / "opened.txt"); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(std::filesystem::exists(opened / "opened.txt"));

    auto stopped = std::async(std::launch::async, [&] { return program.stop(); });
    const bool ended = stopped.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
    if (!ended) ::kill(program.pid, SIGKILL);
    EXPECT_TRUE(ended) << "the program was still waiting for the callback";
    EXPECT_EQ(stopped.get(), 0);
    waiting.join();
}

TEST_F(MfConnectFixedPort, WithoutClientKeysNothingOpensAndNothingListens) {
    put(money::kClientIdKey, "only-the-id");
    auto result = money::mf_connect(app_);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "鍵が未設定です（連携用の鍵2つを入れてください）");
    EXPECT_FALSE(std::filesystem::exists(opener_log_));
    EXPECT_TRUE(fake_.requests().empty());
}

}  // namespace
