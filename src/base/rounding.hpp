// Floating numbers made into signed 64-bit integers: cut toward zero, or
// rounded to whole yen the one way the program rounds money (a converted
// foreign amount, a fraction that a hand-edited or older file put into an
// amount column). A float outside the range is clamped before the cast,
// which would be undefined.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

namespace base {

// Cut toward zero, then held to the signed range; NaN gives 0.
inline std::int64_t clamp_to_i64(double value) {
    constexpr double two63 = 9223372036854775808.0;  // 2^63, exact as a double
    if (std::isnan(value)) return 0;
    if (value >= two63) return std::numeric_limits<std::int64_t>::max();
    if (value < -two63) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(value);
}

// Halves away from zero (1200.5 is 1201, -1200.5 is -1201), then held to
// the signed range; NaN gives 0.
inline std::int64_t whole_yen(double value) { return clamp_to_i64(std::round(value)); }

}  // namespace base
