// One month of an origin's own totals, as the page sends it for the month
// reconcile, and the order in which the months are taken.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "base/record_fields.hpp"

namespace sales {

struct OriginMonth {
    std::string ym;
    std::int64_t count = 0;
    std::int64_t amount = 0;
    friend bool operator==(const OriginMonth&, const OriginMonth&) = default;

    DESCRIBE_RECORD(OriginMonth, ym, count, amount);
};

// `ym` ascending, one row per month: a month given more than once keeps the
// count and amount of its last row.
std::vector<OriginMonth> order_origin_months(std::vector<OriginMonth> months);

}  // namespace sales
