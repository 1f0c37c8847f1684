// The one walk over every purchase row that the all-customer figures share:
// customer_month in ascending customer id and then date, which the index
// on (customer_id, transacted_at, amount_incl, ...) gives without a sort.
// Summing in memory is exact only for plain amounts, so each reader falls
// back to the engine's own aggregate wherever a row is not plain.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include "store/db.hpp"
#include "store/rows.hpp"

namespace customers {

// Columns: 0 customer_id, 1 transacted_at, 2 amount_incl.
inline constexpr std::string_view kPurchasesInCustomerOrder =
    "SELECT customer_id, transacted_at, amount_incl FROM customer_month ORDER BY customer_id, transacted_at";

// Below 2^40 yen each and fewer than 2^22 of them, integer amounts sum to
// less than 2^62 in any order: no running sum the engine would take can
// overflow where ours does not, nor the other way round.
inline constexpr std::int64_t kPlainAmountLimit = std::int64_t{1} << 40;
inline constexpr std::int64_t kPlainRowLimit = std::int64_t{1} << 22;

// The amount of column `pos` when it is an integer within the limit.
std::optional<std::int64_t> plain_amount(store::Row row, int pos);

// The customer id of column `pos` when it is stored as an integer.
std::optional<std::int64_t> integer_id(store::Row row, int pos);

}  // namespace customers
