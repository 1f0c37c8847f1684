// Every customer with the earliest and latest date, the sum and the number
// of his purchase rows: row for row what the grouped query over customer
// LEFT JOIN customer_month gives, read as two ordered walks merged by id
// instead, which on ten years of purchases is several times quicker than
// the engine's grouping of the join.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "store/db.hpp"

namespace customers {

struct CustomerSums {
    std::int64_t id = 0;
    std::string name;
    std::optional<std::string> email, first_paid_at, min_paid, max_paid;
    std::int64_t total = 0;  // whole yen
    std::int64_t purchases = 0;
};

// In ascending id; a customer whose columns do not read as their types is
// left out. Both walks read one snapshot of the file.
std::expected<std::vector<CustomerSums>, std::string> read_customer_sums(const store::Db& db);

// The grouped query itself for one customer: the reference that the merged
// walk falls back on for a customer whose rows it cannot sum exactly.
// nullopt when his row does not read; the engine's text when the query fails.
std::expected<std::optional<CustomerSums>, std::string> query_customer_sums(const store::Db& db, std::int64_t id);

}  // namespace customers
