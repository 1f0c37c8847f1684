/*
 * Loads the products and customers into memory, then passes over customer_month once, matching
 * each purchase to its product by id in code instead of a join. Each row feeds the overall sums,
 * its customer's entry and its product's sums. Products of the same name share one entry, and
 * purchases without a known product share another. The customer list is only attached at the end,
 * so purchases by ids outside it count as well. A failed statement, an unexpected type or a
 * refused sum anywhere gives none for the whole tally.
 */
#include "advisor/purchase_tally.hpp"

#include <sqlite3.h>

#include <algorithm>
#include <string_view>
#include <unordered_map>

#include "advisor/context_text.hpp"

namespace advisor {

namespace {

// A text column or none for NULL; false for any other type.
bool optional_text(sqlite3_stmt* r, int col, std::optional<std::string>& out) {
    // NULL leaves `out` as it was, so callers must pass an optional that is still empty.
    const int type = sqlite3_column_type(r, col);
    if (type == SQLITE_NULL) return true;
    if (type != SQLITE_TEXT) return false;
    out = std::string(column_text(r, col));
    return true;
}

struct ProductRow {
    std::string name;
    int layer = 0;
};

// Ranks the layers so that a plain greater-than finds the highest one. None and any other text
// rank 0, as an empty optional equals no literal.
int layer_rank(const std::optional<std::string>& layer) {
    if (layer == "back") return 3;
    if (layer == "middle") return 2;
    if (layer == "front") return 1;
    return 0;
}

std::optional<std::unordered_map<std::int64_t, ProductRow>> products(const store::Db& db) {
    auto stmt = store::Stmt::prepare(db, "SELECT id, name, layer FROM product");
    if (!stmt) return std::nullopt;
    std::unordered_map<std::int64_t, ProductRow> out;
    const bool read = each_row(*stmt, [&](sqlite3_stmt* r) {
        std::optional<std::string> layer;
        if (sqlite3_column_type(r, 0) != SQLITE_INTEGER || sqlite3_column_type(r, 1) != SQLITE_TEXT ||
            !optional_text(r, 2, layer))
            return false;
        // The rank is stored in place of the layer's text, so the pass over the purchases compares
        // numbers only.
        out[sqlite3_column_int64(r, 0)] = {std::string(column_text(r, 1)), layer_rank(layer)};
        return true;
    });
    if (!read) return std::nullopt;
    return out;
}

std::optional<std::vector<CustomerAttributes>> customers(const store::Db& db) {
    // The order by id is part of the result: PurchaseTally promises it, and the ranking of buyers
    // falls back on it for equal totals.
    auto stmt = store::Stmt::prepare(db, "SELECT id, name, inflow_source, dmi_position, layer FROM customer ORDER BY id");
    if (!stmt) return std::nullopt;
    std::vector<CustomerAttributes> out;
    const bool read = each_row(*stmt, [&](sqlite3_stmt* r) {
        CustomerAttributes c;
        if (sqlite3_column_type(r, 0) != SQLITE_INTEGER || sqlite3_column_type(r, 1) != SQLITE_TEXT ||
            !optional_text(r, 2, c.inflow) || !optional_text(r, 3, c.dmi) || !optional_text(r, 4, c.layer))
            return false;
        c.id = sqlite3_column_int64(r, 0);
        c.name = std::string(column_text(r, 1));
        out.push_back(std::move(c));
        return true;
    });
    if (!read) return std::nullopt;
    return out;
}

struct ProductSums {
    std::int64_t total = 0;
    std::int64_t count = 0;
    // Each buyer once at least: a row of the buyer just noted is not noted
    // again; the rest of the repeats go when the buyers are counted.
    std::vector<std::int64_t> buyers;
    // Compares with the last id only, which keeps the list short when a buyer's rows come
    // together. Ids 7, 7, 9, 7 are stored as 7, 9, 7, and buyer_count then makes that 2.
    void bought_by(std::int64_t cid) {
        if (buyers.empty() || buyers.back() != cid) buyers.push_back(cid);
    }
    // The sort must come first, since std::unique drops only neighbouring repeats. The leftover
    // tail is not erased, so call this once, after the last row.
    std::int64_t buyer_count() {
        std::sort(buyers.begin(), buyers.end());
        return std::unique(buyers.begin(), buyers.end()) - buyers.begin();
    }
};

}  // namespace

std::optional<PurchaseTally> tally_purchases(const store::Db& db) {
    auto known = products(db);
    if (!known) return std::nullopt;
    auto listed = customers(db);
    if (!listed) return std::nullopt;
    // Table order, without an index: every row is read anyway.
    auto stmt = store::Stmt::prepare(
        db, "SELECT customer_id, transacted_at, amount_incl, product_id FROM customer_month NOT INDEXED");
    if (!stmt) return std::nullopt;
    PurchaseTally t;
    t.by_customer.reserve(listed->size());
    std::map<std::string, ProductSums> by_name;
    // Each product's sums found by its id, without a look through the names
    // for every row; products of one name share them.
    std::unordered_map<std::int64_t, ProductSums*> sums_of;
    std::optional<ProductSums> no_product;
    const bool read = each_row(*stmt, [&](sqlite3_stmt* r) {
        const int product_type = sqlite3_column_type(r, 3);
        if (sqlite3_column_type(r, 0) != SQLITE_INTEGER || sqlite3_column_type(r, 1) != SQLITE_TEXT ||
            sqlite3_column_type(r, 2) != SQLITE_INTEGER || (product_type != SQLITE_INTEGER && product_type != SQLITE_NULL))
            return false;
        const std::int64_t cid = sqlite3_column_int64(r, 0);
        const std::string_view day = column_text(r, 1);
        const std::int64_t amount = sqlite3_column_int64(r, 2);
        ProductSums* sums = nullptr;
        int layer = 0;
        if (product_type == SQLITE_INTEGER) {
            const std::int64_t id = sqlite3_column_int64(r, 3);
            auto at = known->find(id);
            // An id missing from the product table leaves sums null and layer 0, so the purchase
            // is counted with those whose product is NULL.
            if (at != known->end()) {
                auto [cached, fresh] = sums_of.try_emplace(id);
                if (fresh) cached->second = &by_name[at->second.name];
                sums = cached->second;
                layer = at->second.layer;
            }
        }
        ++t.rows;
        if (!add_checked(t.total, amount)) return false;
        // Days are compared as text, so the order is right for dates written year first at a fixed
        // width.
        if (!t.first || day < *t.first) t.first = std::string(day);
        if (!t.last || day > *t.last) t.last = std::string(day);
        auto [at, fresh] = t.by_customer.try_emplace(cid);
        CustomerPurchases& c = at->second;
        ++c.count;
        if (!add_checked(c.total, amount)) return false;
        if (sums && layer > c.top) c.top = layer;
        // The check on fresh is needed because a new entry's first day is empty, and no day sorts
        // before an empty text.
        if (fresh || day < c.first) c.first = std::string(day);
        if (!sums) {
            if (!no_product) no_product.emplace();
            sums = &*no_product;
        }
        ++sums->count;
        sums->bought_by(cid);
        return add_checked(sums->total, amount);
    });
    if (!read) return std::nullopt;
    // None goes in first, then the names in map order. The braces follow ProductPurchases, where
    // total comes before count, the reverse of ProductPayments.
    if (no_product) t.by_product.push_back({std::nullopt, no_product->total, no_product->count, no_product->buyer_count()});
    for (auto& [name, sums] : by_name) t.by_product.push_back({name, sums.total, sums.count, sums.buyer_count()});
    t.customers = std::move(*listed);
    return t;
}

}  // namespace advisor
