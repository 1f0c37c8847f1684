#include "sales/origin_month.hpp"

#include "base/list_order.hpp"

namespace sales {

std::vector<OriginMonth> order_origin_months(std::vector<OriginMonth> months) {
    base::sort_stable(months, [](const OriginMonth& a, const OriginMonth& b) { return a.ym < b.ym; });
    // After a stable sort the rows of one month stand together in the order
    // given, so the last row of each run is the one that counts.
    std::vector<OriginMonth> out;
    out.reserve(months.size());
    for (auto& m : months) {
        if (!out.empty() && out.back().ym == m.ym)
            out.back() = std::move(m);
        else
            out.push_back(std::move(m));
    }
    return out;
}

}  // namespace sales
