/*
 * Fetches one resource on a handle of its own and streams the body to the caller instead of
 * keeping it. download checks the address, sets the options and runs the transfer; libcurl then
 * calls on_download_header, which tracks the latest status and announced length in a Transfer, and
 * on_download_body, which relies on both to pass pieces on. A refused piece or a missed deadline
 * leaves its text in `refusal`, which download reads before libcurl's own result.
 */
#include "net/http_client.hpp"

#include <charconv>

#include "net/address_rule.hpp"
#include "net/curl_easy.hpp"
#include "net/url_parts.hpp"

namespace net {

namespace {

struct Transfer {
    const Download* request;
    HttpStatus status;
    std::optional<std::uint64_t> announced;
    std::optional<std::string> refusal;  // set by on_piece, or at the deadline
    std::chrono::steady_clock::time_point deadline;
};

// Takes the code as long: is_success would narrow 65736 to 200.
bool success(long code) { return code >= 200 && code < 300; }

std::string_view trimmed(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
        s.remove_suffix(1);
    return s;
}

// Only `s` is folded, so the prefix must be given in lower case.
bool starts_with_ignoring_case(std::string_view s, std::string_view prefix) {
    if (s.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        char a = s[i], b = prefix[i];
        if (a >= 'A' && a <= 'Z') a = static_cast<char>(a - 'A' + 'a');
        if (a != b) return false;
    }
    return true;
}

// Every answer along redirects starts with its status line; the headers
// that count are those after the last one.
std::size_t on_download_header(char* data, std::size_t size, std::size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const std::size_t n = size * count;
    std::string_view line(data, n);
    if (line.starts_with("HTTP/")) {
        t->announced.reset();
        t->status = {};
        // "HTTP/1.1 404 Not Found"
        const auto space = line.find(' ');
        std::string_view rest = space == std::string_view::npos ? std::string_view() : line.substr(space + 1);
        auto [end, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), t->status.code);
        // For the example, `rest` is "404 Not Found" with its line end; the number ends at offset
        // 3 and the trimmed remainder is "Not Found". If no number can be read, the code stays 0
        // and the body is dropped.
        if (ec == std::errc()) t->status.reason = std::string(trimmed(rest.substr(static_cast<std::size_t>(end - rest.data()))));
    } else if (starts_with_ignoring_case(line, "content-length:")) {
        // 15 is the length of "content-length:"; the blank and the line end must go, as
        // plain_length takes digits only.
        t->announced = plain_length(trimmed(line.substr(15)));
    }
    return n;
}

std::size_t on_download_body(char* data, std::size_t size, std::size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const std::size_t n = size * count;
    // The body of a failure answer is not the resource; it is dropped.
    if (!success(t->status.code) || !t->request->on_piece) return n;
    t->refusal = t->request->on_piece(std::string_view(data, n), t->announced);
    return t->refusal ? 0 : n;
}

// libcurl calls this often while data flows and about once a second when
// none does, so a trickle is stopped within a second of its deadline.
int on_download_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto* t = static_cast<Transfer*>(user);
    if (std::chrono::steady_clock::now() < t->deadline) return 0;
    t->refusal = t->request->past_deadline;
    return 1;
}

}  // namespace

std::optional<std::uint64_t> plain_length(std::string_view value) {
    std::uint64_t n = 0;
    auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), n);
    // from_chars stops at the first non-digit, so "12a" fails on `end`; a sign, or
    // 18446744073709551616, one past the largest value, fails on `ec`.
    if (value.empty() || ec != std::errc() || end != value.data() + value.size()) return std::nullopt;
    return n;
}

HttpResult<HttpStatus> HttpClient::download(const Download& request) {
    if (!address_allowed(request.url)) return std::unexpected(refused_address_text(request.url));
    EasyHandle curl = new_easy_handle();
    if (!curl) return std::unexpected(std::string("could not start an HTTP request"));
    Transfer transfer{&request, {}, std::nullopt, std::nullopt, std::chrono::steady_clock::now() + request.deadline};
    HeaderList headers({"Accept: " + request.accept});
    char error[CURL_ERROR_SIZE] = {};
    CURL* c = curl.get();
    set_fixed_options(c, request.url, headers, error);
    // address_allowed saw only the first address; this holds each redirect to https, so even a
    // loopback http target is refused.
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, 5L);
    curl_easy_setopt(c, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    curl_easy_setopt(c, CURLOPT_USERAGENT, "torvanel-updater");
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, request.connect_timeout_seconds);
    // With no limit the time point set above is the start itself, so an installed callback would
    // stop the transfer at once.
    if (request.deadline.count() > 0) {
        curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, &on_download_progress);
        curl_easy_setopt(c, CURLOPT_XFERINFODATA, &transfer);
        curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    }
    // A transfer that stalls (under 1 byte/s for a minute) ends.
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, 60L);
    // A loopback address is this machine: no proxy stands between.
    if (auto parts = parse_url(request.url); parts && parts->scheme == "http") curl_easy_setopt(c, CURLOPT_NOPROXY, "*");
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, &on_download_header);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, &transfer);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &on_download_body);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &transfer);
    CURLcode rc = curl_easy_perform(c);
    // Read before `rc`, which would only say that a callback stopped the transfer.
    if (transfer.refusal) return std::unexpected(std::move(*transfer.refusal));
    if (rc != CURLE_OK) return std::unexpected(std::string(*error ? error : curl_easy_strerror(rc)));
    // A 404 is a value here, not a failure; the caller must check the code.
    return transfer.status;
}

}  // namespace net
