/*
 * Sends one request at a time over a libcurl handle that MfHttp owns and reuses. get, post_form
 * and post all end in perform, which checks the address and the abort count, sets its options
 * afresh, runs the transfer and sorts the outcome into a reply or an error. The time-out for new
 * clients and the count of abort holds are process-wide atomics; a running transfer sees the count
 * through on_progress.
 */
#include "money/mf_http.hpp"

#include <curl/curl.h>

#include <atomic>
#include <mutex>

#include "money/url_form.hpp"
#include "updater/http_get.hpp"

namespace money {

namespace {

using store::MfError;

std::atomic<std::int64_t> g_timeout_ms{kRequestTimeout.count()};
std::atomic<int> g_abort_holds{0};

void init_curl_once() {
    static std::once_flag once;
    // curl_global_init must be done before the first handle; call_once also makes clients built at
    // the same moment wait for it.
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
    static_cast<std::string*>(user)->append(data, size * count);
    // Any other count than the one received would make libcurl end the transfer with a write
    // error.
    return size * count;
}

// Called at least once a second while a transfer runs.
// One header line of the answer; the status line and the blank end line
// are not headers. A redirect's headers are dropped when the next answer
// starts.
std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
    auto* headers = static_cast<std::vector<std::pair<std::string, std::string>>*>(user);
    std::string_view line(data, size * count);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    // An interim answer such as 100 Continue has its own status line and headers, so each new
    // status line starts the list again.
    if (line.starts_with("HTTP/")) headers->clear();
    // The first colon splits the line, so "X: a:b" becomes ("X", "a:b").
    auto colon = line.find(':');
    if (colon != std::string_view::npos && !line.starts_with("HTTP/")) {
        std::string_view value = line.substr(colon + 1);
        while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
        headers->emplace_back(std::string(line.substr(0, colon)), std::string(value));
    }
    return size * count;
}

// A non-zero answer makes libcurl stop with CURLE_ABORTED_BY_CALLBACK.
int on_progress(void*, curl_off_t, curl_off_t, curl_off_t, curl_off_t) { return requests_aborted() ? 1 : 0; }

// Failures that strike while the body is read: the status stands.
bool body_failure(CURLcode code) {
    // A time-out can also strike before any answer, so perform asks for a status as well.
    return code == CURLE_PARTIAL_FILE || code == CURLE_RECV_ERROR || code == CURLE_OPERATION_TIMEDOUT ||
           code == CURLE_GOT_NOTHING || code == CURLE_BAD_CONTENT_ENCODING || code == CURLE_WRITE_ERROR;
}

// libcurl keeps only the pointer to the list, so this must outlive the transfer.
struct HeaderList {
    curl_slist* list = nullptr;
    ~HeaderList() { curl_slist_free_all(list); }
};

}  // namespace

struct MfHttp::Handle {
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl{nullptr, &curl_easy_cleanup};
    std::chrono::milliseconds timeout{kRequestTimeout};
};

std::chrono::milliseconds set_request_timeout(std::chrono::milliseconds timeout) {
    return std::chrono::milliseconds(g_timeout_ms.exchange(timeout.count()));
}

// A count, not a flag: after two holds and one release it stands at 1 and requests stay aborted.
void abort_requests(bool on) { g_abort_holds += on ? 1 : -1; }

bool requests_aborted() { return g_abort_holds.load() > 0; }

MfResult<MfHttp> MfHttp::build() { return build(std::chrono::milliseconds(g_timeout_ms.load())); }

MfResult<MfHttp> MfHttp::build(std::chrono::milliseconds timeout) {
    init_curl_once();
    auto handle = std::make_unique<Handle>();
    handle->curl.reset(curl_easy_init());
    if (!handle->curl) return std::unexpected(MfError::http("could not start an HTTP client"));
    handle->timeout = timeout;
    return MfHttp(std::move(handle));
}

MfHttp::MfHttp(std::unique_ptr<Handle> handle) : handle_(std::move(handle)) {}
// Defaulted here because unique_ptr needs the complete Handle to destroy it. A moved-from client
// holds no handle and must not send.
MfHttp::MfHttp(MfHttp&&) noexcept = default;
MfHttp& MfHttp::operator=(MfHttp&&) noexcept = default;
MfHttp::~MfHttp() = default;

MfResult<HttpReply> MfHttp::get(const std::string& url, const std::vector<std::string>& headers) {
    return perform(url, headers, nullptr);
}

MfResult<HttpReply> MfHttp::post_form(const std::string& url, const std::vector<std::string>& headers,
                                      const std::string& body) {
    return perform(url, headers, &body);
}

MfResult<HttpReply> MfHttp::post(const std::string& url, const std::vector<std::string>& headers,
                                 const std::string& body) {
    return perform(url, headers, &body);
}

MfResult<HttpReply> MfHttp::perform(const std::string& url, const std::vector<std::string>& headers,
                                    const std::string* form_body) {
    if (!updater::address_allowed(url))
        return std::unexpected(
            MfError::http("only https addresses are allowed (plain http only for a loopback host): " + url));
    if (requests_aborted()) return std::unexpected(MfError::http("aborted"));
    CURL* curl = handle_->curl.get();
    // Clears what the last request set, such as POST and pointers to its ended locals, while open
    // connections stay for reuse.
    curl_easy_reset(curl);
    HeaderList list;
    for (const auto& line : headers) list.list = curl_slist_append(list.list, line.c_str());
    std::string body;
    std::vector<std::pair<std::string, std::string>> reply_headers;
    char reason[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, list.list);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(handle_->timeout.count()));
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &on_body);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &on_header);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &reply_headers);
    // libcurl calls the progress callback only when this option is 0.
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &on_progress);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, reason);
    if (form_body) {
        curl_easy_setopt(curl, CURLOPT_POST, 1L);
        // libcurl does not copy the body, so the string must live until the transfer ends; the
        // explicit size lets it hold zero bytes.
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, form_body->c_str());
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(form_body->size()));
    }
    CURLcode code = curl_easy_perform(curl);
    long status = 0;
    // Asked before the result is judged, since a broken body still counts as a reply once a status
    // came: a 200 cut off midway is returned as 200 with empty text.
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    if (code != CURLE_OK) {
        if (status > 0 && status < 65536 && body_failure(code)) return HttpReply{static_cast<std::uint16_t>(status), "", std::move(reply_headers)};
        std::string text = reason[0] != '\0' ? std::string(reason) : std::string(curl_easy_strerror(code));
        if (code == CURLE_ABORTED_BY_CALLBACK) text = "aborted";
        return std::unexpected(MfError::http(text + " (" + url + ")"));
    }
    if (status <= 0 || status >= 65536) return std::unexpected(MfError::http("no HTTP status (" + url + ")"));
    return HttpReply{static_cast<std::uint16_t>(status), lossy_utf8(body), std::move(reply_headers)};
}

}  // namespace money
