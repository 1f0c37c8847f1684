/*
 * Removes a customer's aggregated total rows from customer_month once he has purchases of his own,
 * and answers whether a new total may be stored. prepare builds the statements and looks once for
 * an aggregated row. The later calls share that flag and two sets of customers, which last for one
 * write.
 */
#include "sales/csv_aggregates.hpp"

#include "sales/csv_frame.hpp"

namespace sales {

std::string aggregate_row_condition(int memo) {
    // IS gives false for a null memo where = would give null, so NOT (...) in prepare still finds
    // a purchase without a memo.
    return "memo IS ?" + std::to_string(memo) + " AND product_id IS NULL AND txn_id IS NULL";
}

std::expected<AggregateReplacer, std::string> AggregateReplacer::prepare(const store::Db& db) {
    const std::string aggregated = aggregate_row_condition(2);
    auto drop = store::Stmt::prepare(db, "DELETE FROM customer_month WHERE customer_id = ?1 AND " + aggregated);
    auto own = store::Stmt::prepare(
        db, "SELECT id FROM customer_month WHERE customer_id = ?1 AND NOT (" + aggregated + ") LIMIT 1");
    auto any = store::Stmt::prepare(db, "SELECT id FROM customer_month WHERE " + aggregate_row_condition(1) + " LIMIT 1");
    for (auto* s : {&drop, &own, &any})
        if (!*s) return std::unexpected(s->error().detail);
    // Most databases hold no aggregated row at all: one look at the start
    // spares every customer of the write his own.
    auto first = query_first_id(*any, {std::string(kAggregateMemo)});
    if (!first) return std::unexpected(first.error());
    return AggregateReplacer(db, std::move(*drop), std::move(*own), first->has_value());
}

void AggregateReplacer::purchase_stored(std::int64_t customer_id) {
    owners_.insert(customer_id);
    // any_ is tested first, so a customer is not marked as handled while there is nothing to
    // delete.
    if (!any_ || !replaced_for_.insert(customer_id).second) return;
    if (auto n = insert_changes(*db_, drop_, {customer_id, std::string(kAggregateMemo)}))
        replaced_ += static_cast<std::uint64_t>(*n);
}

bool AggregateReplacer::total_may_stand(std::int64_t customer_id) {
    if (owners_.contains(customer_id)) return false;
    auto own = query_first_id(own_, {customer_id, std::string(kAggregateMemo)});
    if (!own) return false;
    if (!own->has_value()) return true;
    purchase_stored(customer_id);
    return false;
}

}  // namespace sales
