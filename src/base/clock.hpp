// The one clock of the back end; tests can fix it.
#pragma once

#include <chrono>
#include <optional>
#include <string>

namespace base {

using Clock = std::chrono::system_clock;

Clock::time_point now();
// Fixes now() (std::nullopt: the real clock again).
void fix_now_for_tests(std::optional<Clock::time_point> at);

// Local time "%Y-%m-%d %H:%M:%S".
std::string now_timestamp();
// Its first ten characters: today's local date.
std::string today_local();

}  // namespace base
