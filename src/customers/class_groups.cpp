/*
 * Turns the aggregates into JSON objects in the map's order, so within a class the inactive group
 * comes before the active one.
 */
#include "customers/class_groups.hpp"

namespace customers {

std::vector<base::Json> collect_class_groups(const std::map<std::pair<int, bool>, ClassAggregate>& groups) {
    std::vector<base::Json> out;
    for (const auto& [key, agg] : groups) {
        // An empty group averages 0 instead of dividing by zero. The division drops the fraction:
        // 1000 over 3 gives 333.
        auto avg = [&](std::int64_t sum) { return agg.count < 1 ? std::int64_t{0} : sum / agg.count; };
        base::JsonObject g;
        g["class"] = key.first;
        g["active"] = key.second;
        g["count"] = agg.count;
        g["avg_total"] = avg(agg.total_sum);
        g["avg_stay_days"] = avg(agg.stay_days_sum);
        // the same stay figure, as the screen has always shown it
        g["avg_days_since_first"] = avg(agg.stay_days_sum);
        out.emplace_back(std::move(g));
    }
    return out;
}

}  // namespace customers
