#include "net/http_client.hpp"

#include <atomic>

#include "net/address_rule.hpp"
#include "net/curl_easy.hpp"
#include "net/url_form.hpp"

namespace net {

namespace {

std::atomic<std::int64_t> g_timeout_ms{kRequestTimeout.count()};
std::atomic<int> g_abort_holds{0};

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
    static_cast<std::string*>(user)->append(data, size * count);
    return size * count;
}

// One header line of the answer; the status line and the blank end line
// are not headers. A redirect's headers are dropped when the next answer
// starts.
std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
    auto* headers = static_cast<std::vector<std::pair<std::string, std::string>>*>(user);
    std::string_view line(data, size * count);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    if (line.starts_with("HTTP/")) headers->clear();
    auto colon = line.find(':');
    if (colon != std::string_view::npos && !line.starts_with("HTTP/")) {
        std::string_view value = line.substr(colon + 1);
        while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
        headers->emplace_back(std::string(line.substr(0, colon)), std::string(value));
    }
    return size * count;
}

// Called at least once a second while a transfer runs.
int on_progress(void*, curl_off_t, curl_off_t, curl_off_t, curl_off_t) { return requests_aborted() ? 1 : 0; }

// Failures that strike while the body is read: the status stands.
bool body_failure(CURLcode code) {
    return code == CURLE_PARTIAL_FILE || code == CURLE_RECV_ERROR || code == CURLE_OPERATION_TIMEDOUT ||
           code == CURLE_GOT_NOTHING || code == CURLE_BAD_CONTENT_ENCODING || code == CURLE_WRITE_ERROR;
}

}  // namespace

struct HttpClient::Handle {
    EasyHandle curl{nullptr, &curl_easy_cleanup};
    std::chrono::milliseconds timeout{kRequestTimeout};
};

std::chrono::milliseconds set_request_timeout(std::chrono::milliseconds timeout) {
    return std::chrono::milliseconds(g_timeout_ms.exchange(timeout.count()));
}

void abort_requests(bool on) { g_abort_holds += on ? 1 : -1; }

bool requests_aborted() { return g_abort_holds.load() > 0; }

HttpResult<HttpClient> HttpClient::build() { return build(std::chrono::milliseconds(g_timeout_ms.load())); }

HttpResult<HttpClient> HttpClient::build(std::chrono::milliseconds timeout) {
    auto handle = std::make_unique<Handle>();
    handle->curl = new_easy_handle();
    if (!handle->curl) return std::unexpected(std::string("could not start an HTTP client"));
    handle->timeout = timeout;
    return HttpClient(std::move(handle));
}

HttpClient::HttpClient(std::unique_ptr<Handle> handle) : handle_(std::move(handle)) {}
HttpClient::HttpClient(HttpClient&&) noexcept = default;
HttpClient& HttpClient::operator=(HttpClient&&) noexcept = default;
HttpClient::~HttpClient() = default;

HttpResult<HttpReply> HttpClient::get(const std::string& url, const std::vector<std::string>& headers) {
    return perform(url, headers, nullptr);
}

HttpResult<HttpReply> HttpClient::post_form(const std::string& url, const std::vector<std::string>& headers,
                                            const std::string& body) {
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
    curl_easy_reset(curl);
    HeaderList list(headers);
    std::string body;
    std::vector<std::pair<std::string, std::string>> reply_headers;
    char reason[CURL_ERROR_SIZE] = {};
    set_fixed_options(curl, url, list, reason);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(handle_->timeout.count()));
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &on_body);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &on_header);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &reply_headers);
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &on_progress);
    if (form_body) {
        curl_easy_setopt(curl, CURLOPT_POST, 1L);
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, form_body->c_str());
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(form_body->size()));
    }
    CURLcode code = curl_easy_perform(curl);
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    if (code != CURLE_OK) {
        if (status > 0 && status < 65536 && body_failure(code))
            return HttpReply{static_cast<std::uint16_t>(status), "", std::move(reply_headers)};
        std::string text = reason[0] != '\0' ? std::string(reason) : std::string(curl_easy_strerror(code));
        if (code == CURLE_ABORTED_BY_CALLBACK) text = "aborted";
        return std::unexpected(text + " (" + url + ")");
    }
    if (status <= 0 || status >= 65536) return std::unexpected("no HTTP status (" + url + ")");
    return HttpReply{static_cast<std::uint16_t>(status), lossy_utf8(body), std::move(reply_headers)};
}

}  // namespace net
