// The HTTP client of the accounting link (and of the advisor's relay call),
// through libcurl: one request at a time, each bounded by the request
// time-out (30 s unless the client is built with its own), certificate
// checks on, plain http only for loopback hosts, no redirects followed.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "money/link_keys.hpp"

namespace money {

// Every request of the link is bounded by this.
inline constexpr std::chrono::milliseconds kRequestTimeout{30000};
// The bound of the clients built from now on; answers the one it replaced
// (tests of a failing network shorten it).
std::chrono::milliseconds set_request_timeout(std::chrono::milliseconds timeout);

// A status and the body as text. A body whose transfer broke off after the
// status came is the empty text; bytes that are not UTF-8 read as U+FFFD.
struct HttpReply {
    std::uint16_t status = 0;
    std::string body;
    // The answer's header lines as (name, value), names as sent.
    std::vector<std::pair<std::string, std::string>> headers;
};

inline bool is_success(std::uint16_t status) { return status >= 200 && status < 300; }

// While any caller holds it on, every transfer under way stops within a
// second, every one started fails at once with the Http kind "aborted", and
// a connection attempt stops waiting for its callback: the program is ending
// and must not wait for the network. Each `true` is undone by one `false`.
void abort_requests(bool on);
bool requests_aborted();

class MfHttp {
public:
    // The Http kind when the client cannot be built.
    static MfResult<MfHttp> build();
    // A client whose requests are bounded by `timeout` instead.
    static MfResult<MfHttp> build(std::chrono::milliseconds timeout);

    MfHttp(MfHttp&&) noexcept;
    MfHttp& operator=(MfHttp&&) noexcept;
    ~MfHttp();

    // Headers are whole lines ("Accept: application/json"). A request that
    // cannot be sent, or that has no status within the time-out, is the
    // Http kind with libcurl's reason.
    MfResult<HttpReply> get(const std::string& url, const std::vector<std::string>& headers);
    // POST of an application/x-www-form-urlencoded body.
    MfResult<HttpReply> post_form(const std::string& url, const std::vector<std::string>& headers,
                                  const std::string& body);
    // POST of a body whose type one of the header lines names
    // ("Content-Type: application/json").
    MfResult<HttpReply> post(const std::string& url, const std::vector<std::string>& headers, const std::string& body);

private:
    struct Handle;
    explicit MfHttp(std::unique_ptr<Handle> handle);
    MfResult<HttpReply> perform(const std::string& url, const std::vector<std::string>& headers,
                                const std::string* form_body);
    std::unique_ptr<Handle> handle_;
};

}  // namespace money
