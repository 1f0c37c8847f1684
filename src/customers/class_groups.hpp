// The class summary's groups: one object per (class, active) entry with its
// count and averages.
#pragma once

#include <cstdint>
#include <map>
#include <utility>
#include <vector>

#include "base/json.hpp"

namespace customers {

struct ClassAggregate {
    std::int64_t count = 0;
    std::int64_t total_sum = 0;
    std::int64_t stay_days_sum = 0;
};
// One group object per (class, active) entry, in key order.
std::vector<base::Json> collect_class_groups(const std::map<std::pair<int, bool>, ClassAggregate>& groups);

}  // namespace customers
