// A fake of the accounting service on 127.0.0.1 (a free port), serving both
// its origins: "/authorize" and "/token" of the authorisation origin, and
// the API's term settings, reports, office and accounts from the fixture
// files in mf_fixtures/. Each test scripts it (in-process, or through its
// control paths under "/_fake/" when it runs as its own program), and it
// records every request.
//
// Tokens: the authorisation code, access and refresh tokens it issues are
// "code-N", "at-N" and "rt-N". Only the newest access token is accepted; any
// other Bearer token, or none, gets 401. With rotation on (the default) a
// refresh spends the refresh token: using it again gets 400.
#pragma once

#include <httplib.h>

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace test_fakes {

struct MfRecordedRequest {
    std::string method;
    std::string path;
    std::string query;  // the raw query, in the order sent
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    // The first value of a header (names compared without case), or "".
    std::string header(std::string_view name) const;
};

// One scripted answer: the first route whose path matches (and whose
// `query_has` occurs in the raw query) and that has uses left answers.
struct MfRoute {
    std::string path;
    std::string query_has;
    int status = 200;
    std::optional<std::string> body;  // none: the fixture's (or an empty body)
    // No answer until release_hangs() (then the route's status and body), the
    // fake stops or 20 s have passed; a client with a shorter time-out gives up.
    // A script sent to "/_fake/script" makes its hanging routes hang again
    // after an earlier release.
    bool hang = false;
    bool break_body = false;  // a longer body announced, a few bytes sent, the connection closed
    int times = -1;           // uses; -1: every time
};

// A route answering `status` with `body`; one that never answers; one whose
// body breaks off.
MfRoute route_answer(std::string path, int status, std::string body, std::string query_has = "");
MfRoute route_hang(std::string path);
MfRoute route_broken_body(std::string path);

// How /authorize redirects back.
enum class MfAuthorize { Code, Error, WrongState, NoState, NoCode };

struct MfScript {
    std::string client_id = "fake-client";
    std::string client_secret = "fake-secret";
    MfAuthorize authorize = MfAuthorize::Code;
    int token_status = 200;  // another status: /token answers it with token_error_body
    std::string token_error_body = R"({"error":"invalid_request"})";
    bool token_without_refresh = false;
    bool token_not_json = false;
    bool rotate_refresh = true;
    std::int64_t expires_in = 3600;
    std::string accounts_shape = "data";  // "data", "accounts" or "bare"
    std::vector<MfRoute> routes;
};

struct MfTokens {
    std::string access;
    std::string refresh;
};

class FakeMfService {
public:
    explicit FakeMfService(std::string fixture_dir = MF_FIXTURE_DIR);
    ~FakeMfService();
    FakeMfService(const FakeMfService&) = delete;
    FakeMfService& operator=(const FakeMfService&) = delete;

    // "http://127.0.0.1:PORT", the value of both origin settings.
    std::string base() const;

    void set_script(MfScript script);
    void script(const std::function<void(MfScript&)>& change);

    // Tokens as a finished connection leaves them; they become the current ones.
    MfTokens issue_tokens();
    // The service stops accepting the current access token (it expired on its side).
    void expire_access_token();
    // Lets every hanging request (and every later one) answer.
    void release_hangs();
    MfTokens current_tokens() const;

    std::vector<MfRecordedRequest> requests() const;
    std::vector<MfRecordedRequest> requests_to(std::string_view path) const;

    // The fixture file's text.
    std::string fixture(std::string_view name) const;

private:
    void record(const httplib::Request& req);
    void authorize(const httplib::Request& req, httplib::Response& res);
    void token(const httplib::Request& req, httplib::Response& res);
    void api(const httplib::Request& req, httplib::Response& res);
    void control(const httplib::Request& req, httplib::Response& res);
    std::optional<MfRoute> take_route(const std::string& path, const std::string& query);
    std::string api_body(const std::string& path, const std::string& query) const;
    void answer_route(const MfRoute& route, std::string body, httplib::Response& res);

    std::string fixture_dir_;
    httplib::Server server_;
    int port_ = 0;
    std::thread thread_;

    mutable std::mutex mutex_;
    std::condition_variable stopping_cv_;
    bool stopping_ = false;
    bool released_ = false;
    MfScript script_;
    std::vector<MfRecordedRequest> requests_;
    int serial_ = 0;
    std::vector<std::pair<std::string, std::string>> codes_;  // issued code, its redirect_uri
    std::string access_;
    std::string refresh_;
    bool access_expired_ = false;
};

}  // namespace test_fakes
