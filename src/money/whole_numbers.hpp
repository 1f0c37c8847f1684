// The number rules of the money figures: JSON numbers that count as whole
// yen, floats cut and clamped into the signed range, and sums that stop at
// the ends of the range instead of wrapping. A float outside the range is
// never cast as it is (that is undefined in C++), it is clamped first.
#pragma once

#include <cstdint>
#include <limits>
#include <optional>

#include "base/json.hpp"
#include "base/rounding.hpp"

namespace money {

// A JSON integer that fits the signed 64-bit range; a float (1200.0
// included), a larger unsigned value or another type is none.
inline std::optional<std::int64_t> whole_i64(const base::Json& value) {
    if (value.is_i64()) return std::get<std::int64_t>(value.value);
    if (value.is_u64()) {
        auto u = std::get<std::uint64_t>(value.value);
        if (u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            return static_cast<std::int64_t>(u);
    }
    return std::nullopt;
}

// Cut toward zero, then held to the signed range; NaN gives 0.
using base::clamp_to_i64;

inline std::int64_t add_saturating(std::int64_t a, std::int64_t b) {
    std::int64_t out = 0;
    if (!__builtin_add_overflow(a, b, &out)) return out;
    return b > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
}

inline std::int64_t sub_saturating(std::int64_t a, std::int64_t b) {
    std::int64_t out = 0;
    if (!__builtin_sub_overflow(a, b, &out)) return out;
    return b < 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
}

}  // namespace money
