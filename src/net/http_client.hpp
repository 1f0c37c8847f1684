// The program's one HTTP client, through libcurl. Every address must pass
// the address rule (https, plain http only for loopback hosts) and every
// certificate is checked. Two kinds of transfer:
// - requests (get, post, post_form): one at a time on the client's handle,
//   each bounded by the client's time-out (30 s unless built with its own)
//   and by the client's answer bounds, no redirects followed, the body
//   collected as text;
// - download: one GET on a handle of its own, HTTP/1.1 (so that every
//   answer has its reason phrase), redirects followed to https only, the
//   body of a success handed over piece by piece, with a deadline.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace net {

// Every request is bounded by this.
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

// While any caller holds it on, every request under way stops within a
// second, every one started fails at once with "aborted", and a connection
// attempt stops waiting for its callback: the program is ending and must
// not wait for the network. Each `true` is undone by one `false`.
// Downloads end by their own deadline.
void abort_requests(bool on);
bool requests_aborted();

// A Content-Length value that is a plain unsigned decimal number; none for
// anything else.
std::optional<std::uint64_t> plain_length(std::string_view value);

struct Download {
    std::string url;
    std::string accept;  // the Accept header
    // Called for every piece of a success (2xx) answer's body as it arrives,
    // with the announced length when there is one; a text stops the transfer
    // and becomes the failure.
    std::function<std::optional<std::string>(std::string_view piece, std::optional<std::uint64_t> announced)>
        on_piece;
    long connect_timeout_seconds = 30;
    // The longest the whole download may take, connecting included (0:
    // no limit); past it the transfer stops and fails with `past_deadline`.
    std::chrono::seconds deadline{0};
    std::string past_deadline;
};

struct HttpStatus {
    long code = 0;
    std::string reason;  // the status line's reason phrase
};

template <class T>
using HttpResult = std::expected<T, std::string>;

// The most of an answer any request reads; a peer that sends more is
// stopped there, whatever its headers announce.
inline constexpr std::size_t kMaxAnswerBody = std::size_t{8} << 20;
inline constexpr std::size_t kMaxAnswerHeaders = std::size_t{64} << 10;

// What a client's requests read of an answer before they give up on it,
// and the peer's name in the failure: "{service}の返事が大きすぎます（{bound}
// MB を超えました）". A bound above the most any request reads counts as
// that most.
struct AnswerBounds {
    std::string service;
    std::size_t body_bytes = kMaxAnswerBody;
    std::size_t header_bytes = kMaxAnswerHeaders;
};

class HttpClient {
public:
    // "could not start an HTTP client" when the client cannot be built.
    static HttpResult<HttpClient> build(AnswerBounds bounds);
    // A client whose requests are bounded by `timeout` instead.
    static HttpResult<HttpClient> build(AnswerBounds bounds, std::chrono::milliseconds timeout);

    HttpClient(HttpClient&&) noexcept;
    HttpClient& operator=(HttpClient&&) noexcept;
    ~HttpClient();

    // Headers are whole lines ("Accept: application/json"). A request that
    // cannot be sent, or that has no status within the time-out, fails with
    // libcurl's reason and the address; one whose answer passes a bound
    // fails with the bounds' text, before the rest of it is read.
    HttpResult<HttpReply> get(const std::string& url, const std::vector<std::string>& headers);
    // POST of an application/x-www-form-urlencoded body.
    HttpResult<HttpReply> post_form(const std::string& url, const std::vector<std::string>& headers,
                                    const std::string& body);
    // POST of a body whose type one of the header lines names
    // ("Content-Type: application/json").
    HttpResult<HttpReply> post(const std::string& url, const std::vector<std::string>& headers,
                               const std::string& body);

    // The final answer's status; the failure text when no answer came, a
    // piece was refused, or the address is not allowed.
    static HttpResult<HttpStatus> download(const Download& request);

private:
    struct Handle;
    explicit HttpClient(std::unique_ptr<Handle> handle);
    HttpResult<HttpReply> perform(const std::string& url, const std::vector<std::string>& headers,
                                  const std::string* form_body);
    std::unique_ptr<Handle> handle_;
};

}  // namespace net
