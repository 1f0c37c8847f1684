// All customers' purchases summed by calendar month from the one walk in
// customer order: the month of each distinct date asked of the engine once,
// the buyers of a month counted as the walk leaves each customer. On ten
// years of purchases the engine's grouping (a sort of every row by month,
// and one more for the distinct buyers) takes several times longer.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "store/db.hpp"

namespace customers {

struct MonthSums {
    std::optional<std::string> month;  // none for dates the engine cannot read
    std::int64_t amount = 0;           // whole yen
    std::int64_t purchases = 0;
    std::int64_t customers = 0;
};

// The months in ascending order (the unreadable group first), as the
// grouped query gives them; nullopt when some row is not plain (an amount
// that is not a plain integer, a customer id that is not an integer, a date
// stored as bytes), for which that query must answer instead.
std::expected<std::optional<std::vector<MonthSums>>, std::string> sum_months_in_memory(const store::Db& db);

}  // namespace customers
