// The live payments (rows of retired sources, "…_deprecated_…", left out)
// counted by one plain step through their rows: how many, how many tied to
// a customer, the sums of one amount column in all, over the tied rows and
// over the others, and the newest day. The engine's own sums cost several
// plain steps a row; the readers of these figures take them from here and
// keep their statements for the files where this gives way.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "store/db.hpp"

namespace store {

struct LivePayments {
    std::int64_t rows = 0;
    std::int64_t matched_rows = 0;  // customer_ref neither NULL nor ''
    // Over the amounts that are not NULL.
    std::int64_t sum = 0;
    std::int64_t matched_sum = 0;
    std::int64_t unmatched_sum = 0;
    std::optional<std::string> latest_day;  // the greatest txn_date that is neither NULL nor ''
};

enum class PaymentAmount { Amount, Yen };  // the column amount, or amount_jpy

// None when a step fails or a row holds what the statements would treat
// otherwise: an amount that is not a whole number, a reference or a day
// that is not a text, a sum that leaves the integer range.
std::optional<LivePayments> count_live_payments(const Db& db, PaymentAmount amount);

}  // namespace store
