#include "customers/customer_sums.hpp"

#include <algorithm>

#include "customers/purchase_scan.hpp"
#include "store/query.hpp"

namespace customers {

namespace {

constexpr std::string_view kCustomersSql = "SELECT id, name, email, first_paid_at FROM customer ORDER BY id";
constexpr std::string_view kCountSql = "SELECT count(*) FROM customer";

constexpr std::string_view kOneCustomerSql =
    "SELECT c.id, c.name, c.email, c.first_paid_at, MIN(cm.transacted_at) AS min_paid, "
    "MAX(cm.transacted_at) AS max_paid, COALESCE(SUM(cm.amount_incl), 0) AS total, COUNT(cm.id) AS purchases "
    "FROM customer c LEFT JOIN customer_month cm ON cm.customer_id = c.id WHERE c.id = ?1 GROUP BY c.id";

std::optional<CustomerSums> read_grouped_row(store::Row row) {
    auto id = store::read_integer(row, 0);
    auto name = store::read_text(row, 1);
    auto email = store::read_opt_text(row, 2);
    auto first = store::read_opt_text(row, 3);
    auto min_paid = store::read_opt_text(row, 4);
    auto max_paid = store::read_opt_text(row, 5);
    // A fractional purchase (a hand-edited file) counts in whole yen.
    auto total = store::read_yen(row, 6);
    auto purchases = store::read_integer(row, 7);
    if (!id || !name || !email || !first || !min_paid || !max_paid || !total || !purchases) return std::nullopt;
    return CustomerSums{*id, std::move(*name), std::move(*email), std::move(*first), std::move(*min_paid),
                        std::move(*max_paid), *total, *purchases};
}

// The purchase walk, one row ahead of the customer walk.
class PurchaseCursor {
public:
    explicit PurchaseCursor(store::Stmt stmt) : stmt_(std::move(stmt)) {}

    std::expected<void, std::string> step() {
        auto more = stmt_.next_row();
        if (!more) return std::unexpected(more.error().detail);
        more_ = *more;
        return {};
    }
    store::Row row() const { return store::Row{stmt_.get()}; }

    // Passes the rows of smaller ids and those that no integer id can
    // join (a fractional id sorts among the integers; texts after them).
    std::expected<void, std::string> skip_to(std::int64_t id) {
        while (more_) {
            const int type = sqlite3_column_type(stmt_.get(), 0);
            if (type == SQLITE_TEXT || type == SQLITE_BLOB) {
                more_ = false;  // nothing after them joins
                break;
            }
            if (type == SQLITE_INTEGER && sqlite3_column_int64(stmt_.get(), 0) >= id) break;
            if (auto s = step(); !s) return s;
        }
        return {};
    }
    bool at(std::int64_t id) const { return more_ && integer_id(row(), 0) == id; }

private:
    store::Stmt stmt_;
    bool more_ = false;
};

// One customer's rows from the cursor; false when one of them is not plain
// (a date that is not text, an amount that is not a plain integer) and the
// customer goes to the grouped query instead.
std::expected<bool, std::string> sum_purchases(PurchaseCursor& cursor, CustomerSums& out) {
    bool plain = true;
    std::optional<std::string> last;
    while (cursor.at(out.id)) {
        auto row = cursor.row();
        auto amount = plain_amount(row, 2);
        auto date = store::read_opt_text(row, 1);
        if (!amount || !date || !*date) plain = false;
        if (plain) {
            if (out.purchases == 0) out.min_paid = *date;
            last = std::move(*date);
            out.total += *amount;
        }
        ++out.purchases;
        if (auto s = cursor.step(); !s) return std::unexpected(s.error());
    }
    // The index gives the dates in the order MIN and MAX compare them.
    out.max_paid = std::move(last);
    return plain && out.purchases < kPlainRowLimit;
}

}  // namespace

std::expected<std::optional<CustomerSums>, std::string> query_customer_sums(const store::Db& db, std::int64_t id) {
    auto stmt = store::Stmt::prepare(db, kOneCustomerSql);
    if (!stmt) return std::unexpected(stmt.error().detail);
    if (auto bound = stmt->bind_all({id}); !bound) return std::unexpected(bound.error().detail);
    auto more = stmt->next_row();
    if (!more) return std::unexpected(more.error().detail);
    if (!*more) return std::optional<CustomerSums>{};
    auto row = read_grouped_row(store::Row{stmt->get()});
    sqlite3_reset(stmt->get());
    return row;
}

std::expected<std::vector<CustomerSums>, std::string> read_customer_sums(const store::Db& db) {
    auto snapshot = store::Transaction::begin(db, store::TxMode::Deferred);
    if (!snapshot) return std::unexpected(snapshot.error().detail);
    auto customers = store::Stmt::prepare(db, kCustomersSql);
    if (!customers) return std::unexpected(customers.error().detail);
    auto purchases = store::Stmt::prepare(db, kPurchasesInCustomerOrder);
    if (!purchases) return std::unexpected(purchases.error().detail);
    PurchaseCursor cursor(std::move(*purchases));
    if (auto s = cursor.step(); !s) return std::unexpected(s.error());

    // Room for every customer at once: grown step by step, the list of tens
    // of thousands is copied over and again.
    std::vector<CustomerSums> out;
    auto count = store::Stmt::prepare(db, kCountSql);
    if (!count) return std::unexpected(count.error().detail);
    if (auto more = count->next_row(); more && *more && sqlite3_column_type(count->get(), 0) == SQLITE_INTEGER)
        out.reserve(static_cast<std::size_t>(std::max<std::int64_t>(0, sqlite3_column_int64(count->get(), 0))));
    for (;;) {
        auto more = customers->next_row();
        if (!more) return std::unexpected(more.error().detail);
        if (!*more) break;
        auto row = store::Row{customers->get()};
        auto id = store::read_integer(row, 0);
        auto name = store::read_text(row, 1);
        auto email = store::read_opt_text(row, 2);
        auto first = store::read_opt_text(row, 3);
        if (!id) continue;  // a rowid always reads; nothing of his can be joined otherwise
        if (auto s = cursor.skip_to(*id); !s) return std::unexpected(s.error());
        CustomerSums sums{*id, {}, {}, {}, {}, {}, 0, 0};
        auto plain = sum_purchases(cursor, sums);
        if (!plain) return std::unexpected(plain.error());
        if (!*plain) {
            auto grouped = query_customer_sums(db, *id);
            if (!grouped) return std::unexpected(grouped.error());
            if (*grouped) out.push_back(std::move(**grouped));
            continue;
        }
        if (!name || !email || !first) continue;
        sums.name = std::move(*name);
        sums.email = std::move(*email);
        sums.first_paid_at = std::move(*first);
        out.push_back(std::move(sums));
    }
    return out;
}

}  // namespace customers
