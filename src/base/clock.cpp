/*
 * Gives the current time from the system clock or from one fixed atomic value. The text functions
 * go through now(), so fixing it moves them too.
 */
#include "base/clock.hpp"

#include <atomic>
#include <ctime>

namespace base {

namespace {

// Nanoseconds since the epoch, or INT64_MIN for the real clock.
std::atomic<std::int64_t> fixed_ns{INT64_MIN};

}  // namespace

// Loaded once, so a change from another thread cannot fall between the test and the use.
Clock::time_point now() {
    auto f = fixed_ns.load();
    if (f == INT64_MIN) return Clock::now();
    return Clock::time_point(std::chrono::duration_cast<Clock::duration>(std::chrono::nanoseconds(f)));
}

void fix_now_for_tests(std::optional<Clock::time_point> at) {
    fixed_ns = at ? std::chrono::duration_cast<std::chrono::nanoseconds>(at->time_since_epoch()).count() : INT64_MIN;
}

std::string now_timestamp() {
    std::time_t t = Clock::to_time_t(now());
    std::tm local{};
    localtime_r(&t, &local);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &local);
    return buf;
}

std::string today_local() { return now_timestamp().substr(0, 10); }

}  // namespace base
