/*
 * Runs bounded GET and POST requests on one reusable libcurl handle. build caps the bounds and
 * takes the time-out; get, post and post_form all end in perform, which checks the address and the
 * abort count, sets the options afresh and runs the transfer. Meanwhile libcurl feeds on_header
 * and on_body, which fill an Answer on perform's stack, and calls on_progress, which watches the
 * abort count. perform then turns the Answer, the result code and the status into a reply or a
 * failure text.
 */
#include "net/http_client.hpp"

#include <algorithm>
#include <atomic>
#include <charconv>

#include "net/address_rule.hpp"
#include "net/curl_easy.hpp"
#include "net/url_form.hpp"

namespace net {

namespace {

std::atomic<std::int64_t> g_timeout_ms{kRequestTimeout.count()};
// A count rather than a flag: with two holders, one release leaves 1 and requests stay aborted.
std::atomic<int> g_abort_holds{0};

using ReplyHeaders = std::vector<std::pair<std::string, std::string>>;

// What one request gathers of its answer, and whether the answer passed a
// bound on the way.
struct Answer {
    const AnswerBounds* bounds;
    std::string body;
    ReplyHeaders headers;
    std::size_t header_bytes = 0;
    std::optional<std::size_t> passed;  // the bound it passed
};

// A chunked or unannounced body is only known too large as it comes.
std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
    auto* answer = static_cast<Answer*>(user);
    const std::size_t n = size * count;
    // The kept body never exceeds the bound, so the subtraction cannot wrap. With a bound of 100
    // and 90 kept, a piece of 10 fits and one of 11 is refused.
    if (n > answer->bounds->body_bytes - answer->body.size()) {
        answer->passed = answer->bounds->body_bytes;
        // Any count other than n makes libcurl end the transfer with a write error.
        return 0;
    }
    answer->body.append(data, n);
    return n;
}

// One header line of the answer; the status line and the blank end line
// are not headers. A redirect's headers are dropped when the next answer
// starts; their bytes still count towards the bound.
std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
    auto* answer = static_cast<Answer*>(user);
    const std::size_t n = size * count;
    answer->header_bytes += n;
    if (answer->header_bytes > answer->bounds->header_bytes) {
        answer->passed = answer->bounds->header_bytes;
        return 0;
    }
    auto& headers = answer->headers;
    std::string_view line(data, n);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    // An interim answer such as 100 Continue also has a status line, so only the last answer's
    // headers remain.
    if (line.starts_with("HTTP/")) headers.clear();
    auto colon = line.find(':');
    if (colon != std::string_view::npos && !line.starts_with("HTTP/")) {
        std::string_view value = line.substr(colon + 1);
        while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
        headers.emplace_back(std::string(line.substr(0, colon)), std::string(value));
    }
    return n;
}

// "8" for 8 MiB, "0.0625" for 64 KiB.
std::string megabytes(std::size_t bytes) {
    char text[32];
    auto [end, ec] = std::to_chars(text, text + sizeof text, static_cast<double>(bytes) / (1 << 20));
    return ec == std::errc() ? std::string(text, end) : std::to_string(bytes >> 20);
}

std::string too_large_text(const AnswerBounds& bounds, std::size_t passed) {
    return bounds.service + "の返事が大きすぎます（" + megabytes(passed) + " MB を超えました）";
}

// Called at least once a second while a transfer runs.
int on_progress(void*, curl_off_t, curl_off_t, curl_off_t, curl_off_t) { return requests_aborted() ? 1 : 0; }

// Failures that strike while the body is read: the status stands.
bool body_failure(CURLcode code) {
    // perform asks this only after its check of `passed`, so a write error here is not a bound
    // being hit.
    return code == CURLE_PARTIAL_FILE || code == CURLE_RECV_ERROR || code == CURLE_OPERATION_TIMEDOUT ||
           code == CURLE_GOT_NOTHING || code == CURLE_BAD_CONTENT_ENCODING || code == CURLE_WRITE_ERROR;
}

}  // namespace

struct HttpClient::Handle {
    EasyHandle curl{nullptr, &curl_easy_cleanup};
    std::chrono::milliseconds timeout{kRequestTimeout};
    AnswerBounds bounds;
};

std::chrono::milliseconds set_request_timeout(std::chrono::milliseconds timeout) {
    return std::chrono::milliseconds(g_timeout_ms.exchange(timeout.count()));
}

void abort_requests(bool on) { g_abort_holds += on ? 1 : -1; }

bool requests_aborted() { return g_abort_holds.load() > 0; }

HttpResult<HttpClient> HttpClient::build(AnswerBounds bounds) {
    return build(std::move(bounds), std::chrono::milliseconds(g_timeout_ms.load()));
}

HttpResult<HttpClient> HttpClient::build(AnswerBounds bounds, std::chrono::milliseconds timeout) {
    auto handle = std::make_unique<Handle>();
    handle->curl = new_easy_handle();
    if (!handle->curl) return std::unexpected(std::string("could not start an HTTP client"));
    handle->timeout = timeout;
    // Capped before they are stored: a bound of 16 MiB is kept as 8 MiB, and the callbacks need no
    // second limit.
    bounds.body_bytes = std::min(bounds.body_bytes, kMaxAnswerBody);
    bounds.header_bytes = std::min(bounds.header_bytes, kMaxAnswerHeaders);
    handle->bounds = std::move(bounds);
    return HttpClient(std::move(handle));
}

HttpClient::HttpClient(std::unique_ptr<Handle> handle) : handle_(std::move(handle)) {}
// A moved-from client has a null handle_, which perform would dereference; it may only be assigned
// to or destroyed.
HttpClient::HttpClient(HttpClient&&) noexcept = default;
HttpClient& HttpClient::operator=(HttpClient&&) noexcept = default;
HttpClient::~HttpClient() = default;

HttpResult<HttpReply> HttpClient::get(const std::string& url, const std::vector<std::string>& headers) {
    return perform(url, headers, nullptr);
}

HttpResult<HttpReply> HttpClient::post_form(const std::string& url, const std::vector<std::string>& headers,
                                            const std::string& body) {
    // libcurl labels a POST body as form data unless a header line says otherwise, so this and
    // post can share the same call.
    return perform(url, headers, &body);
}

HttpResult<HttpReply> HttpClient::post(const std::string& url, const std::vector<std::string>& headers,
                                       const std::string& body) {
    return perform(url, headers, &body);
}

HttpResult<HttpReply> HttpClient::perform(const std::string& url, const std::vector<std::string>& headers,
                                          const std::string* form_body) {
    if (!address_allowed(url)) return std::unexpected(refused_address_text(url));
    if (requests_aborted()) return std::unexpected(std::string("aborted"));
    CURL* curl = handle_->curl.get();
    // Clears the last request's options, so a POST does not carry over into a GET, and its
    // pointers to locals now gone; open connections are kept for reuse.
    curl_easy_reset(curl);
    HeaderList list(headers);
    Answer answer{&handle_->bounds, {}, {}, 0, std::nullopt};
    char reason[CURL_ERROR_SIZE] = {};
    set_fixed_options(curl, url, list, reason);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(handle_->timeout.count()));
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &on_body);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &answer);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &on_header);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &answer);
    // An announced length past the bound is refused before any of the body
    // is read.
    curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(handle_->bounds.body_bytes));
    // Without this libcurl never calls the progress callback, and an abort would not stop a
    // running transfer.
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &on_progress);
    if (form_body) {
        curl_easy_setopt(curl, CURLOPT_POST, 1L);
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, form_body->c_str());
        // The size is given so that a body with zero bytes goes out whole; libcurl does not copy
        // the body, so it must live until the transfer ends.
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(form_body->size()));
    }
    CURLcode code = curl_easy_perform(curl);
    if (code == CURLE_FILESIZE_EXCEEDED) answer.passed = handle_->bounds.body_bytes;
    // Checked before the code, since a refusal by a callback also arrives as a write error, which
    // body_failure would turn into a reply with an empty body.
    if (answer.passed) return std::unexpected(too_large_text(handle_->bounds, *answer.passed));
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    if (code != CURLE_OK) {
        // If the connection drops after a 200 and half the body, the caller gets status 200 with
        // an empty body; without a status it is a failure.
        if (status > 0 && status < 65536 && body_failure(code))
            return HttpReply{static_cast<std::uint16_t>(status), "", std::move(answer.headers)};
        std::string text = reason[0] != '\0' ? std::string(reason) : std::string(curl_easy_strerror(code));
        if (code == CURLE_ABORTED_BY_CALLBACK) text = "aborted";
        return std::unexpected(text + " (" + url + ")");
    }
    if (status <= 0 || status >= 65536) return std::unexpected("no HTTP status (" + url + ")");
    // The bound counts raw bytes; each bad byte becomes three, so the text can be up to three
    // times as long.
    return HttpReply{static_cast<std::uint16_t>(status), lossy_utf8(answer.body), std::move(answer.headers)};
}

}  // namespace net
