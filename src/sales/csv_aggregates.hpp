// A customer's cumulative total from the customer file, kept as one
// purchase row on his first purchase date, so that a business without a
// purchase history still sees each customer's total. The row stands only
// for purchases not imported one by one: once a purchase of his own is
// stored, from whichever source, the row would count his purchases twice,
// and it goes. Every writer of customer_month keeps to this through
// AggregateReplacer.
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

// The rule for one write of customer_month (an import, or the copy of the
// UTAGE sales), inside its transaction: a customer's purchases replace his
// aggregated rows, each customer once per write, and no aggregated total is
// stored beside purchases of his own.
class AggregateReplacer {
public:
    static std::expected<AggregateReplacer, std::string> prepare(const store::Db& db);

    // A purchase of the customer's own is about to be written: from now on
    // no aggregated total of his may be stored in this write.
    void purchase_coming(std::int64_t customer_id) { owners_.insert(customer_id); }
    // A purchase of the customer's own is stored, written now or found
    // stored: his aggregated rows go. A failure leaves them and counts
    // nothing; a store error that ends the transaction the writer finds.
    void purchase_stored(std::int64_t customer_id);
    // Whether an aggregated total of the customer may be stored: not beside
    // a purchase of his own, stored or coming (an older aggregated row of
    // his then goes too). A failed look keeps the total out as well.
    bool total_may_stand(std::int64_t customer_id);
    // An aggregated total was stored: a later purchase of the customer's
    // own replaces it.
    void total_stored() { any_ = true; }
    // The aggregated rows replaced so far.
    std::uint64_t replaced() const { return replaced_; }

private:
    AggregateReplacer(const store::Db& db, store::Stmt drop, store::Stmt own, bool any)
        : db_(&db), drop_(std::move(drop)), own_(std::move(own)), any_(any) {}

    const store::Db* db_;
    store::Stmt drop_;
    store::Stmt own_;
    bool any_ = false;  // whether there may be an aggregated row to replace
    std::unordered_set<std::int64_t> owners_;        // customers with purchases of their own in this write
    std::unordered_set<std::int64_t> replaced_for_;  // customers whose aggregated rows went
    std::uint64_t replaced_ = 0;
};

}  // namespace sales
