// The shell's fetches of the accounting reports: the daily one (15 s after
// start, then a day after each fetch ended) and the one the tray's
// "今すぐ取得" starts. Each runs the report fetch alone, writes one log line
// (module "app_lib") and refreshes the tray's text, after a failure too.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "mflink/mf_sync.hpp"
#include "store/app_state.hpp"

namespace app {

// The event that tells an open page its data state has changed under it
// (a fetch in the background ended the sample): it decides it anew.
inline constexpr std::string_view kDataStateEvent = "data://state";

struct FetchSchedule {
    std::chrono::milliseconds first_wait{15000};
    std::chrono::milliseconds between{86400000};
};

// The schedule; TORVANEL_FETCH_TIME_SCALE, a positive number, divides both
// waits (tests that cannot wait a quarter of a minute, and those that must
// not meet a fetch at all).
FetchSchedule fetch_schedule();

// The log lines of a fetch's outcome.
std::string daily_fetch_line(const money::MfResult<money::MfSyncOutcome>& outcome);
std::string tray_fetch_line(const money::MfResult<money::MfSyncOutcome>& outcome);

class MfFetchTasks {
public:
    // What the shell does after each fetch, on the fetch's own thread:
    // refresh the tray's text; `sample_ended` when the fetch's reports ended
    // the sample, so that the tray and the open page say so.
    using AfterFetch = std::function<void(bool sample_ended)>;
    MfFetchTasks(store::AppState state, AfterFetch after_fetch, FetchSchedule schedule = fetch_schedule());
    // Waits stop; a fetch under way is cut off where it stands (what it has
    // written stays), then every thread is joined.
    ~MfFetchTasks();
    MfFetchTasks(const MfFetchTasks&) = delete;
    MfFetchTasks& operator=(const MfFetchTasks&) = delete;

    // The daily task; once.
    void start_daily();
    // One fetch now, beside any other that runs.
    void fetch_now();

private:
    void daily();
    void fetch_once(std::string (*log_line)(const money::MfResult<money::MfSyncOutcome>&));
    // Waits for `span`; false when the tasks are stopping.
    bool wait(std::chrono::milliseconds span);

    const store::AppState state_;
    const AfterFetch after_fetch_;
    const FetchSchedule schedule_;
    std::mutex mutex_;
    std::condition_variable stop_cv_;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

}  // namespace app
