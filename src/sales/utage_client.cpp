/*
 * Sends one UTAGE request at a time for a caller and keeps trying until it has a JSON value or a
 * final error text. Before each attempt the pacer, shared by the whole process under the real
 * timing, says how long to sleep. The reply then decides the path: transport failures and 5xx back
 * off by doubling, 429 waits as the reset header says, and everything else returns at once. The
 * first word of an error text matters beyond display, because the tally function sorts failures by
 * it.
 */
#include "sales/utage_client.hpp"

#include <strings.h>

#include <limits>
#include <thread>

#include "base/json_read.hpp"
#include "base/text.hpp"
#include "base/text_readers.hpp"

namespace sales {

namespace {

using std::chrono::milliseconds;

// The limit given to the truncation when a reply body is quoted in an error text.
constexpr std::size_t kBodyCut = 200;
constexpr int kLastRetry = 4;  // the fifth attempt is the last
constexpr std::uint64_t kDefaultRateWait = 5000;

const std::string kAuthText =
    "AUTH: UTAGE の API キーが受け付けられませんでした（401/403）。管理画面の「API 設定」で発行し直した鍵かどうかを確かめてください。";

// Reads decimal digits after at most one leading plus; an empty text, another character or a value
// beyond 64 bits gives none.
std::optional<std::uint64_t> parse_unsigned(std::string_view text) {
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        auto digit = static_cast<std::uint64_t>(c - '0');
        // Tested before the multiplication, which would otherwise wrap. With 1844674407370955161
        // read so far, a next digit 5 just fits the maximum and a 6 is refused.
        if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

std::string rate_limit_text(int attempts) {
    return "RATE_LIMIT: UTAGE が " + std::to_string(attempts) +
           " 回試しても 429（レート制限）を返し続けました。少し時間を空けてからもう一度「取ってくる」を押してください。";
}

}  // namespace

milliseconds UtagePacer::reserve(std::chrono::steady_clock::time_point now) {
    // The lock covers reading and replacing the last release together. The sleep itself is left to
    // the caller, so the lock is not held while waiting.
    std::lock_guard lock(mutex_);
    milliseconds wait{0};
    if (last_release_) {
        // Elapsed time is cut down to whole milliseconds, so the wait is never rounded short. With
        // the last release at 1000 ms and now at 1400 ms, the wait is 700 and the new release
        // 2100.
        auto elapsed = now > *last_release_ ? std::chrono::duration_cast<milliseconds>(now - *last_release_)
                                            : milliseconds{0};
        if (elapsed < kUtageSpacing) wait = kUtageSpacing - elapsed;
    }
    last_release_ = now + wait;
    return wait;
}

UtagePacer& process_utage_pacer() {
    static UtagePacer pacer;
    return pacer;
}

const UtageTiming& real_utage_timing() {
    static const UtageTiming timing{
        [] { return std::chrono::steady_clock::now(); },
        [](milliseconds wait) { std::this_thread::sleep_for(wait); },
        []() -> std::optional<std::int64_t> {
            auto since = std::chrono::system_clock::now().time_since_epoch();
            if (since.count() < 0) return std::nullopt;
            return std::chrono::duration_cast<std::chrono::seconds>(since).count();
        },
        &process_utage_pacer(),
    };
    return timing;
}

// The first header of that name counts, in upper or lower case. At clock 1000, a reset of 1030
// gives 30000, one of 1090 gives 60000 and one of 1000 gives 200.
std::optional<std::uint64_t> rate_limit_wait_ms(const HeaderList& headers, std::optional<std::int64_t> now_unix) {
    const std::string* value = nullptr;
    for (const auto& [name, v] : headers)
        if (strcasecmp(name.c_str(), "X-RateLimit-Reset") == 0) {
            value = &v;
            break;
        }
    if (value == nullptr) return std::nullopt;
    for (char c : *value) {
        auto u = static_cast<unsigned char>(c);
        if (!(c == '\t' || (u >= 0x20 && u < 0x7f))) return std::nullopt;
    }
    std::string_view text = base::trim_unicode(*value);
    auto reset = parse_unsigned(text);
    if (!reset || !now_unix) return std::nullopt;
    // The cast needs a clock value that is not negative; the real clock keeps to this by giving
    // none before 1970.
    auto now = static_cast<std::uint64_t>(*now_unix);
    if (*reset <= now) return 200;
    std::uint64_t ahead = *reset - now;
    // The cap is applied before multiplying, so a reset far in the future cannot overflow.
    return ahead >= 60 ? 60000 : ahead * 1000;
}

std::expected<base::Json, std::string> utage_request(net::HttpClient& client, const std::string& url,
                                                     std::string_view api_key, const UtageTiming& timing) {
    // One counter serves all kinds of failure, so a mix of 429, 5xx and transport errors still
    // ends at the fifth attempt.
    int retries = 0;
    milliseconds backoff{500};
    const std::vector<std::string> headers{"Authorization: Bearer " + std::string(api_key),
                                           "Content-Type: application/json"};
    // Successive calls sleep 500, 1000, 2000 and 4000 ms. A 429 leaves this step as it is.
    auto back_off = [&] {
        timing.sleep(backoff);
        backoff = std::min(backoff * 2, milliseconds{4000});
        ++retries;
    };
    for (;;) {
        // Every attempt reserves anew, retries included: if 500 ms have passed since the last
        // release, another 600 are waited.
        milliseconds wait = timing.pacer->reserve(timing.now());
        if (wait.count() > 0) timing.sleep(wait);
        auto reply = client.get(url, headers);
        if (!reply) {
            if (retries >= kLastRetry) return std::unexpected("NETWORK: UTAGE に届きませんでした：" + reply.error());
            back_off();
            continue;
        }
        const std::uint16_t status = reply->status;
        if (status == 429) {
            auto wait_ms = rate_limit_wait_ms(reply->headers, timing.unix_seconds()).value_or(kDefaultRateWait);
            if (retries >= kLastRetry) return std::unexpected(rate_limit_text(retries + 1));
            timing.sleep(milliseconds(static_cast<std::int64_t>(wait_ms)));
            ++retries;
            continue;
        }
        if (status >= 500 && status <= 599) {
            if (retries >= kLastRetry)
                return std::unexpected("SERVER_ERROR: UTAGE が " + std::to_string(status) +
                                       " を返しました：" + base::truncate_with_ellipsis(reply->body, kBodyCut));
            back_off();
            continue;
        }
        if (net::is_success(status)) {
            auto value = base::parse_json_value(reply->body);
            // A successful status with an unreadable body is final and is not retried.
            if (!value) return std::unexpected("UTAGE の返事が読めません：" + value.error());
            return std::move(*value);
        }
        // A refused key is not retried, since each attempt would send the same key.
        if (status == 401 || status == 403) return std::unexpected(kAuthText);
        return std::unexpected("UTAGE が " + std::to_string(status) +
                               " を返しました：" + base::truncate_with_ellipsis(reply->body, kBodyCut));
    }
}

void tally_utage_error(std::string_view text, UtageImportResult& result) {
    // The tests run in order and the first match counts. The prefixes must stay equal to those
    // written by utage_request; AUTH and texts without a known prefix land in the last counter.
    if (text.starts_with("RATE_LIMIT") || text.find("rate_limit") != std::string_view::npos ||
        text.find(" 429 ") != std::string_view::npos)
        ++result.dropped_rate_limit;
    else if (text.starts_with("SERVER_ERROR"))
        ++result.dropped_server_error;
    else if (text.starts_with("NETWORK"))
        ++result.dropped_network;
    else
        ++result.dropped_other;
}

std::expected<net::HttpClient, std::string> utage_http_client() {
    auto client = net::HttpClient::build({"UTAGE"}, kUtageRequestTimeout);
    if (!client) return std::unexpected("HTTP クライアント初期化に失敗：" + client.error());
    return std::move(*client);
}

}  // namespace sales
