/*
 * Adds up the import_payment rows that the payment filter lets through in one pass and hands the
 * result over as a PaymentTally. A row goes through in two steps: first the counts, buyers and
 * date range, then, if it has an amount, the sums by source, month and product. A failed
 * statement, an unexpected column type or a sum that add_checked refuses gives none, so a caller
 * never sees a half-filled tally. The pass remembers the last source and month to save lookups,
 * which changes the speed but not the result.
 */
#include "advisor/payment_tally.hpp"

#include <sqlite3.h>

#include <string_view>
#include <unordered_set>

#include "advisor/context_text.hpp"
#include "base/text.hpp"

namespace advisor {

namespace {

bool text_or_null(sqlite3_stmt* r, int col) {
    const int t = sqlite3_column_type(r, col);
    return t == SQLITE_TEXT || t == SQLITE_NULL;
}

// lower(trim(x)) as the database writes it: blanks (U+0020 only) off both
// ends, A–Z to a–z, every other byte as it is; written into `out`, whose
// room the next reference takes over.
void fold_into(std::string& out, std::string_view ref) {
    while (!ref.empty() && ref.front() == ' ') ref.remove_prefix(1);
    while (!ref.empty() && ref.back() == ' ') ref.remove_suffix(1);
    out.assign(ref);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
}

// Dates are compared as text, which matches calendar order only while they are written year first
// at a fixed width: "2024-09-30" comes before "2024-10-01". The first date seen sets both ends.
void widen(std::optional<std::string>& first, std::optional<std::string>& last, std::string_view date) {
    if (!first || date < *first) first = std::string(date);
    if (!last || date > *last) last = std::string(date);
}

}  // namespace

std::optional<PaymentTally> tally_payments(const store::Db& db) {
    // Table order, without the source index: every row is read anyway, and
    // the index would fetch each from its page one at a time.
    auto stmt = store::Stmt::prepare(
        db, with_payment_filter("SELECT source, txn_date, amount, customer_ref, product_ref FROM import_payment NOT "
                                "INDEXED WHERE "));
    if (!stmt) return std::nullopt;
    PaymentTally t;
    std::unordered_set<std::string> buyers;
    std::string ref;
    std::map<std::string, ProductPayments, std::less<>> products;
    // The sums of the row before: rows of one source and month mostly come
    // together, and then need no look through the sums.
    std::string last_source;
    std::string last_month;
    // Both pointers lead into std::map entries, which stay where they are when others are
    // inserted, so they remain valid as the maps grow.
    PaymentSums* sums = nullptr;
    std::int64_t* month_sum = nullptr;
    std::optional<ProductPayments> no_product;
    for (;;) {
        auto row = stmt->next_row();
        if (!row) return std::nullopt;
        if (!*row) break;
        sqlite3_stmt* r = stmt->get();
        const int amount_type = sqlite3_column_type(r, 2);
        // The types are checked before any value is read, so SQLite never converts one silently.
        // The source must be text; date, customer, product and amount may also be NULL.
        if (sqlite3_column_type(r, 0) != SQLITE_TEXT || !text_or_null(r, 1) || !text_or_null(r, 3) ||
            !text_or_null(r, 4) || (amount_type != SQLITE_INTEGER && amount_type != SQLITE_NULL))
            return std::nullopt;
        ++t.rows;
        bool matched = false;
        if (sqlite3_column_type(r, 3) == SQLITE_TEXT) {
            const std::string_view raw = column_text(r, 3);
            // Decided on the raw text, before folding: a reference of two blanks counts as
            // matched, yet folds to nothing and adds no buyer.
            matched = !raw.empty();
            fold_into(ref, raw);
            if (!ref.empty() && !buyers.contains(ref)) buyers.insert(ref);
        }
        if (matched) ++t.matched_rows;
        const bool dated = sqlite3_column_type(r, 1) == SQLITE_TEXT;
        const std::string_view date = dated ? column_text(r, 1) : std::string_view{};
        if (dated && !date.empty()) widen(t.first_date, t.last_date, date);
        // A payment without an amount has already counted in rows, matched_rows, buyers and the
        // date range, but enters no sum. The counts in by_source can therefore add up to less than
        // rows.
        if (amount_type == SQLITE_NULL) continue;
        const std::int64_t amount = sqlite3_column_int64(r, 2);
        if (!add_checked(matched ? t.matched_total : t.unmatched_total, amount)) return std::nullopt;
        const std::string_view source = column_text(r, 0);
        if (!sums || source != last_source) {
            last_source = source;
            sums = &t.by_source[last_source];
            // The month sums are keyed by source as well, so the same month under a new source
            // needs its own entry.
            month_sum = nullptr;
        }
        if (!add_checked(sums->total, amount) || !add_checked(t.total, amount)) return std::nullopt;
        ++sums->count;
        if (dated) {
            // "2024-05-17" gives "2024-05". An empty date text, though left out of the overall
            // range above, still counts here under an empty month.
            const std::string_view month = base::first_chars(date, 7);
            if (!month_sum || month != last_month) {
                last_month = month;
                month_sum = &t.by_month[{last_month, last_source}];
            }
            if (!add_checked(*month_sum, amount)) return std::nullopt;
        }
        ProductPayments* p = nullptr;
        if (sqlite3_column_type(r, 4) == SQLITE_TEXT) {
            const std::string_view name = column_text(r, 4);
            auto at = products.find(name);
            if (at == products.end()) {
                at = products.emplace(std::string(name), ProductPayments{}).first;
                at->second.product = at->first;
            }
            p = &at->second;
        } else {
            // Made at the first such payment, so the list has an entry without a product only if
            // one occurred.
            if (!no_product) no_product.emplace();
            p = &*no_product;
        }
        ++p->count;
        if (!add_checked(p->total, amount)) return std::nullopt;
        if (dated) widen(p->first, p->last, date);
    }
    t.buyers = static_cast<std::int64_t>(buyers.size());
    // Pushed before the named products, which then follow in the map's key order; this gives
    // by_product its promised order without a sort.
    if (no_product) t.by_product.push_back(std::move(*no_product));
    for (auto& [name, p] : products) t.by_product.push_back(std::move(p));
    return t;
}

}  // namespace advisor
