// The sections of the customer paragraph that the purchases make, as texts.
#pragma once

#include <cstdint>
#include <string>

#include "advisor/purchase_tally.hpp"

namespace advisor {

struct PurchaseSections {
    std::int64_t purchases = 0;
    std::int64_t total = 0;
    std::string period;      // "{first}〜{last}", or （取引日なし）
    std::int64_t once = 0;   // buyers of one purchase
    std::int64_t repeat = 0; // buyers of two or more
    std::string top;         // the five largest buyers on the list
    std::string products;    // sales per product
    std::string inflow;      // people, purchases and sales per inflow source
    std::string top_layers;  // the highest layer each inflow source reached
    std::string months;      // new buyers per month of their first purchase
};

// The sections in the order the paragraph's statements give: equal totals
// in the order of their keys (customer id, product name, inflow source;
// none first).
PurchaseSections purchase_sections(const PurchaseTally& tally);

}  // namespace advisor
