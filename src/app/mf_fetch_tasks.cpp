/*
 * Runs the report fetches on threads owned by `MfFetchTasks`. The daily loop and the single fetch
 * share `fetch_once`, which syncs, logs and then calls the shell back. `mutex_` guards `stopping_`
 * and `threads_`; the destructor sets the flag, wakes the waiting loop, aborts requests and joins.
 */
#include "app/mf_fetch_tasks.hpp"

#include <cstdlib>

#include "base/json.hpp"
#include "base/logging.hpp"
#include "net/http_client.hpp"
#include "sample/own_data.hpp"

namespace app {

namespace {

constexpr std::string_view kLog = "app_lib";

// An optional text as "None" or Some("...") with quotes, backslashes and
// control characters escaped (as a JSON string writes them).
std::string optional_text(const std::optional<std::string>& text) {
    if (!text) return "None";
    std::string out = "Some(";
    base::write_string(out, *text);
    return out + ")";
}

std::string optional_status(const std::optional<std::uint16_t>& status) {
    return status ? "Some(" + std::to_string(*status) + ")" : "None";
}

}  // namespace

FetchSchedule fetch_schedule() {
    FetchSchedule schedule;
    const char* text = std::getenv("TORVANEL_FETCH_TIME_SCALE");
    if (!text || !*text) return schedule;
    char* end = nullptr;
    double scale = std::strtod(text, &end);
    // Trailing text, NaN and values outside 1e-9 to 1e9 leave the default schedule. The test is
    // written as a negated `>=` because NaN fails every comparison. At the lower bound a day
    // becomes 8.64e16 ms, which still fits 64 bits.
    if (*end != '\0' || !(scale >= 1e-9) || scale > 1e9) return schedule;
    // A scale of 1000 turns the first wait of 15000 ms into 15 ms and the day into 86400 ms.
    auto scaled = [&](std::chrono::milliseconds span) {
        return std::chrono::milliseconds(static_cast<std::int64_t>(static_cast<double>(span.count()) / scale));
    };
    return {scaled(schedule.first_wait), scaled(schedule.between)};
}

std::string daily_fetch_line(const money::MfResult<money::MfSyncOutcome>& outcome) {
    if (!outcome) return "MF sync skipped/failed: " + money::message(outcome.error());
    return "MF sync ok: rows=" + std::to_string(outcome->rows_written) + " err=" + optional_text(outcome->last_error) +
           " http=" + optional_status(outcome->last_http);
}

std::string tray_fetch_line(const money::MfResult<money::MfSyncOutcome>& outcome) {
    if (!outcome) return "tray fetch failed: " + money::message(outcome.error());
    return "tray fetch ok: rows=" + std::to_string(outcome->rows_written) + " err=" + optional_text(outcome->last_error);
}

MfFetchTasks::MfFetchTasks(store::AppState state, AfterFetch after_fetch, FetchSchedule schedule)
    : state_(std::move(state)), after_fetch_(std::move(after_fetch)), schedule_(schedule) {}

MfFetchTasks::~MfFetchTasks() {
    std::vector<std::thread> threads;
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        // Taken out under the lock but joined without it: `wait` needs the mutex to wake, so
        // joining while holding it would hang.
        threads.swap(threads_);
    }
    stop_cv_.notify_all();
    net::abort_requests(true);
    for (auto& t : threads) t.join();
    // Lifted only after the last join, so that no fetch of this object is still running when
    // requests are allowed again.
    net::abort_requests(false);
}

void MfFetchTasks::start_daily() {
    std::lock_guard lock(mutex_);
    if (!stopping_) threads_.emplace_back([this] { daily(); });
}

void MfFetchTasks::fetch_now() {
    std::lock_guard lock(mutex_);
    if (stopping_) return;
    // The thread stays in `threads_` after its fetch ends, until the destructor joins it.
    threads_.emplace_back([this] { fetch_once(tray_fetch_line); });
}

void MfFetchTasks::fetch_once(std::string (*log_line)(const money::MfResult<money::MfSyncOutcome>&)) {
    auto outcome = money::sync_mf_reports(state_.db_path);
    base::log_info(kLog, {log_line(outcome)});
    const bool sample_ended = outcome && outcome->demo_data_removed;
    // Noted before the callback, so the shell is told only once the note has been made.
    if (sample_ended) sample::note_ended_in_background(state_.db_path);
    if (after_fetch_) after_fetch_(sample_ended);
}

bool MfFetchTasks::wait(std::chrono::milliseconds span) {
    std::unique_lock lock(mutex_);
    // `wait_for` returns the predicate's value: true when stopping, false when the span ran out,
    // hence the negation. The predicate also covers a stop set before the wait began.
    return !stop_cv_.wait_for(lock, span, [this] { return stopping_; });
}

void MfFetchTasks::daily() {
    // The next wait starts when the fetch has ended, so the time of day
    // moves later by each fetch's length.
    for (auto span = schedule_.first_wait; wait(span); span = schedule_.between) fetch_once(daily_fetch_line);
}

}  // namespace app
