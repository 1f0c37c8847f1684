// A customer's cumulative total from the customer file, kept as one
// purchase row on his first purchase date, so that a business without a
// purchase history still sees each customer's total. The row stands only
// for purchases not imported one by one: once a purchase of his own is
// stored, the row would count his purchases twice, and it goes.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>

#include "store/db.hpp"

namespace sales {

inline constexpr std::string_view kAggregateMemo = "csv:累計購入額（合計を初回日に集約）";

// The condition on a customer_month row that it is an aggregated total,
// with kAggregateMemo bound to parameter `memo`.
std::string aggregate_row_condition(int memo);

// Whether a purchase of these values (an empty memo for none) is itself an
// aggregated row.
inline bool is_aggregate_row(std::optional<std::int64_t> product_id, std::string_view memo) {
    return !product_id && memo == kAggregateMemo;
}

// Replaces the aggregated rows of the customers an import finds purchases
// of, each customer once per import, inside the import's transaction.
class AggregateReplacer {
public:
    static std::expected<AggregateReplacer, std::string> prepare(const store::Db& db);

    // Whether the customer has a purchase other than his aggregated rows.
    std::expected<bool, std::string> has_own_purchases(std::int64_t customer_id);
    // The customer's aggregated rows go. A failure leaves them and counts
    // nothing; a store error that ends the transaction the import's frame
    // finds and reports.
    void replace_for(std::int64_t customer_id);
    // The rows replaced so far.
    std::uint64_t replaced() const { return replaced_; }

private:
    AggregateReplacer(const store::Db& db, store::Stmt drop, store::Stmt own, bool any)
        : db_(&db), drop_(std::move(drop)), own_(std::move(own)), any_(any) {}

    const store::Db* db_;
    store::Stmt drop_;
    store::Stmt own_;
    bool any_ = false;  // whether the file held an aggregated row when the import began
    std::unordered_set<std::int64_t> done_;
    std::uint64_t replaced_ = 0;
};

}  // namespace sales
