// Every request to the UTAGE API: one GET with the user's key, paced at
// least 1100 ms after the previous UTAGE request of the whole process,
// retried at most four times after transport failures, 429 and 5xx, and
// turned into the JSON body or one error text whose first word names the
// kind of failure (NETWORK, RATE_LIMIT, SERVER_ERROR, AUTH).
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/json.hpp"
#include "net/http_client.hpp"
#include "sales/utage_records.hpp"

namespace sales {

inline constexpr std::chrono::milliseconds kUtageSpacing{1100};
inline constexpr std::chrono::milliseconds kUtageRequestTimeout{60000};

// The moment the latest UTAGE request was let go (or will be, while it
// still waits). One lives for the whole process; a test makes its own.
class UtagePacer {
public:
    // The wait before a request read at `now`; the release it reserves is
    // now + wait. A release in the future counts as no time elapsed.
    std::chrono::milliseconds reserve(std::chrono::steady_clock::time_point now);

private:
    std::mutex mutex_;
    std::optional<std::chrono::steady_clock::time_point> last_release_;
};

UtagePacer& process_utage_pacer();

// The clocks and the sleeper the client runs by; tests put in their own.
struct UtageTiming {
    std::function<std::chrono::steady_clock::time_point()> now;
    std::function<void(std::chrono::milliseconds)> sleep;
    // Whole seconds since 1970 by the system clock; none before 1970.
    std::function<std::optional<std::int64_t>()> unix_seconds;
    UtagePacer* pacer = nullptr;
};

// The real clocks, a real sleep and the process's pacer.
const UtageTiming& real_utage_timing();

using HeaderList = std::vector<std::pair<std::string, std::string>>;

// The sleep after a 429, from X-RateLimit-Reset (UNIX seconds): 200 when
// the reset has passed, else the time to it but at most 60000; none when
// the header is missing or unreadable, or the clock stands before 1970.
std::optional<std::uint64_t> rate_limit_wait_ms(const HeaderList& headers, std::optional<std::int64_t> now_unix);

// The JSON value of a 2xx body, or the error text of the last attempt.
std::expected<base::Json, std::string> utage_request(net::HttpClient& client, const std::string& url,
                                                     std::string_view api_key,
                                                     const UtageTiming& timing = real_utage_timing());

// Adds one to the dropped counter the error text belongs to.
void tally_utage_error(std::string_view text, UtageImportResult& result);

// The client of a run: one per list or per funnel and event.
std::expected<net::HttpClient, std::string> utage_http_client();

}  // namespace sales
