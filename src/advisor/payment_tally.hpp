// The live payments counted once per message for every block that reads
// them: counts, buyers, the date range, sums by source, by month and by
// product. One plain pass over the rows; none when a row holds what the
// blocks' own statements would treat otherwise (a value of another type, a
// sum that leaves the integer range), so that those statements answer.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "store/db.hpp"

namespace advisor {

struct PaymentSums {
    std::int64_t total = 0;
    std::int64_t count = 0;
};

struct ProductPayments {
    std::optional<std::string> product;  // none: payments without a product
    std::int64_t count = 0;
    std::int64_t total = 0;
    std::optional<std::string> first;
    std::optional<std::string> last;
};

struct PaymentTally {
    std::int64_t rows = 0;    // every live payment
    std::int64_t buyers = 0;  // distinct lower(trim(customer_ref)), blank ones left out
    // The dated (non-empty date) payments' first and last day.
    std::optional<std::string> first_date;
    std::optional<std::string> last_date;
    // Payments with an amount, by source code; the source codes in byte order.
    std::map<std::string, PaymentSums> by_source;
    // Dated payments with an amount: (month "YYYY-MM", source) to the sum.
    std::map<std::pair<std::string, std::string>, std::int64_t> by_month;
    // Payments with an amount, by product in byte order (none first).
    std::vector<ProductPayments> by_product;
    std::int64_t total = 0;  // every amount
    // The payments tied to a customer (a reference that is not empty, blanks
    // and all) and their amounts; the amounts of the others.
    std::int64_t matched_rows = 0;
    std::int64_t matched_total = 0;
    std::int64_t unmatched_total = 0;
};

std::optional<PaymentTally> tally_payments(const store::Db& db);

}  // namespace advisor
