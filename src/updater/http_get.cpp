/*
 * Runs one blocking GET with libcurl and turns what happens into a status or a failure text.
 * http_get checks the address, then gives libcurl callbacks that share one Transfer on its stack:
 * on_header keeps the status and length of the latest answer, on_body passes pieces of a 2xx body
 * to the caller, and on_progress watches the clock. A callback that wants to stop stores its text
 * in `refusal` and returns the value that makes libcurl abort, so http_get looks at `refusal`
 * before libcurl's own result.
 */
#include "updater/http_get.hpp"

#include <curl/curl.h>

#include <charconv>
#include <memory>
#include <mutex>

namespace updater {

namespace {

struct UrlParts {
    std::string scheme;
    std::string host;
};

// Uses libcurl's own URL parser, so that the address check and the transfer agree on which host a
// text names. With no flags given, a text without a scheme does not parse and yields none.
std::optional<UrlParts> url_parts(std::string_view url) {
    std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> u(curl_url(), &curl_url_cleanup);
    if (!u) return std::nullopt;
    if (curl_url_set(u.get(), CURLUPART_URL, std::string(url).c_str(), 0) != CURLUE_OK) return std::nullopt;
    auto part = [&](CURLUPart which) -> std::optional<std::string> {
        char* text = nullptr;
        if (curl_url_get(u.get(), which, &text, 0) != CURLUE_OK) return std::nullopt;
        std::string out(text);
        curl_free(text);
        return out;
    };
    auto scheme = part(CURLUPART_SCHEME);
    auto host = part(CURLUPART_HOST);
    if (!scheme || !host) return std::nullopt;
    return UrlParts{*scheme, *host};
}

bool is_loopback_host(std::string_view host) {
    if (host == "localhost" || host == "[::1]") return true;
    // 127.a.b.c in dotted decimal.
    if (!host.starts_with("127.")) return false;
    int dots = 0;
    for (char c : host) {
        if (c == '.') ++dots;
        else if (c < '0' || c > '9') return false;
    }
    return dots == 3;
}

void init_curl_once() {
    static std::once_flag once;
    // Global setup has to happen once, before the first handle is made, even when several threads
    // make requests.
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct Transfer {
    const HttpGet* request;
    HttpStatus status;
    std::optional<std::uint64_t> announced;
    std::optional<std::string> refusal;  // set by on_piece, or at the deadline
    std::chrono::steady_clock::time_point deadline;
};

bool success(long code) { return code >= 200 && code < 300; }

std::string_view trimmed(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
        s.remove_suffix(1);
    return s;
}

// Only `s` is lowered, so `prefix` must be given in lower case.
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
std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const std::size_t n = size * count;
    std::string_view line(data, n);
    if (line.starts_with("HTTP/")) {
        // Forgets the previous answer, so that a redirect's length is not announced for the body
        // that follows it.
        t->announced.reset();
        t->status = {};
        // "HTTP/1.1 404 Not Found"
        const auto space = line.find(' ');
        std::string_view rest = space == std::string_view::npos ? std::string_view() : line.substr(space + 1);
        auto [end, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), t->status.code);
        // For "404 Not Found\r\n" the number ends before the space, and trimming the rest leaves
        // "Not Found". When no number can be read the code stays 0, which on_body does not count
        // as a success.
        if (ec == std::errc()) t->status.reason = std::string(trimmed(rest.substr(static_cast<std::size_t>(end - rest.data()))));
    } else if (starts_with_ignoring_case(line, "content-length:")) {
        // 15 is the length of "content-length:". A value that is no single number, such as "12,
        // 12", leaves no announced length.
        t->announced = plain_length(trimmed(line.substr(15)));
    }
    return n;
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const std::size_t n = size * count;
    // The body of a failure answer is not the resource; it is dropped.
    if (!success(t->status.code) || !t->request->on_piece) return n;
    t->refusal = t->request->on_piece(std::string_view(data, n), t->announced);
    // Taking fewer bytes than were delivered makes libcurl end the transfer with a write error.
    return t->refusal ? 0 : n;
}

// libcurl calls this often while data flows and about once a second when
// none does, so a trickle is stopped within a second of its deadline.
int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto* t = static_cast<Transfer*>(user);
    if (std::chrono::steady_clock::now() < t->deadline) return 0;
    t->refusal = t->request->past_deadline;
    return 1;
}

}  // namespace

bool address_allowed(std::string_view url) {
    auto parts = url_parts(url);
    if (!parts) return false;
    return parts->scheme == "https" || (parts->scheme == "http" && is_loopback_host(parts->host));
}

// from_chars accepts neither a sign nor leading spaces for an unsigned type and reports a number
// above 64 bits as out of range. It stops quietly at the "x" of "12x", so the end position is
// compared as well.
std::optional<std::uint64_t> plain_length(std::string_view value) {
    std::uint64_t n = 0;
    auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), n);
    if (value.empty() || ec != std::errc() || end != value.data() + value.size()) return std::nullopt;
    return n;
}

// An answer such as 404 is returned as a value, not as an error, so the caller has to look at the
// code. The call blocks until the transfer ends.
std::expected<HttpStatus, std::string> http_get(const HttpGet& request) {
    if (!address_allowed(request.url))
        return std::unexpected("only https addresses are allowed (plain http only for a loopback host): " +
                               request.url);
    init_curl_once();
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), &curl_easy_cleanup);
    if (!curl) return std::unexpected(std::string("could not start an HTTP request"));
    Transfer transfer{&request, {}, std::nullopt, std::nullopt, std::chrono::steady_clock::now() + request.deadline};
    std::string accept = "Accept: " + request.accept;
    // libcurl keeps only a pointer to this list, so it must live until curl_easy_perform has
    // returned.
    std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headers(curl_slist_append(nullptr, accept.c_str()),
                                                                       &curl_slist_free_all);
    char error[CURL_ERROR_SIZE] = {};
    CURL* c = curl.get();
    curl_easy_setopt(c, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    // The address check sees only the first URL; this option holds later hops to https, even when
    // the first one was http on a loopback host.
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, 5L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(c, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    curl_easy_setopt(c, CURLOPT_USERAGENT, "torvanel-updater");
    // Keeps libcurl from using signals for its timeouts, which would disturb a program with
    // several threads.
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, request.connect_timeout_seconds);
    // With a deadline of 0, `transfer.deadline` is the starting moment itself, so on_progress must
    // stay uninstalled or it would stop the request at once.
    if (request.deadline.count() > 0) {
        curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, &on_progress);
        curl_easy_setopt(c, CURLOPT_XFERINFODATA, &transfer);
        // libcurl does not call the progress function while this option has its default of 1.
        curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    }
    // A transfer that stalls (under 1 byte/s for a minute) ends.
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, 60L);
    // A loopback address is this machine: no proxy stands between.
    if (auto parts = url_parts(request.url); parts && parts->scheme == "http") curl_easy_setopt(c, CURLOPT_NOPROXY, "*");
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error);
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, &on_header);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, &transfer);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &on_body);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &transfer);
    CURLcode rc = curl_easy_perform(c);
    // A stop by a callback also makes `rc` an error, so its text is taken first; otherwise
    // libcurl's general message would hide the reason.
    if (transfer.refusal) return std::unexpected(std::move(*transfer.refusal));
    // libcurl does not fill the error buffer for every failure; when it is empty, the code's
    // general text stands in.
    if (rc != CURLE_OK) return std::unexpected(std::string(*error ? error : curl_easy_strerror(rc)));
    return transfer.status;
}

}  // namespace updater
