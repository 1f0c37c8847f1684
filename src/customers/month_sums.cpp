/*
 * Sums purchases by month in one walk over kPurchasesInCustomerOrder. For each row MonthOfDate
 * turns the date into a pointer to that month's totals, and the row is added there; the ordered
 * map then gives the result its order. The walk must stay in customer order, or the buyers would
 * be counted wrongly. A row it cannot take exactly ends the walk with nullopt, and the sums so far
 * are dropped.
 */
#include "customers/month_sums.hpp"

#include <map>
#include <unordered_map>

#include "customers/purchase_scan.hpp"

namespace customers {

namespace {

// `met` tells a month without purchases from one whose last customer has id 0.
struct MonthTotals {
    MonthSums sums;
    std::int64_t last_customer = 0;
    bool met = false;
};

// std::optional orders none first, then the texts by their bytes: the
// grouped query's ORDER BY.
using Months = std::map<std::optional<std::string>, MonthTotals>;

// The month of each date by the grouped query's month expression, asked of
// the engine once per distinct date.
class MonthOfDate {
public:
    // Keeps a pointer to `months`, which has to outlive the object. The month expression must stay
    // equal to that of the grouped query, or the two ways would answer differently.
    static std::expected<MonthOfDate, std::string> prepare(const store::Db& db, Months& months) {
        auto stmt = store::Stmt::prepare(db, "SELECT strftime('%Y-%m', ?1)");
        if (!stmt) return std::unexpected(stmt.error().detail);
        return MonthOfDate(std::move(*stmt), months);
    }

    // Gives the totals of the date's month, making them on first sight. Two dates of one month,
    // such as 2024-03-01 and 2024-03-15, are two entries in known_ with the same pointer.
    std::expected<MonthTotals*, std::string> of(std::string_view date) {
        if (auto it = known_.find(date); it != known_.end()) return it->second;
        if (auto bound = stmt_.rebind({std::string(date)}); !bound) return std::unexpected(bound.error().detail);
        auto more = stmt_.next_row();
        if (!more) return std::unexpected(more.error().detail);
        // Stays empty when strftime answers NULL for a date it cannot read; those dates share one
        // group.
        std::optional<std::string> month;
        if (*more && sqlite3_column_type(stmt_.get(), 0) == SQLITE_TEXT)
            month = reinterpret_cast<const char*>(sqlite3_column_text(stmt_.get(), 0));
        MonthTotals* totals = &(*months_)[std::move(month)];  // map nodes stay where they are
        known_.emplace(std::string(date), totals);
        return totals;
    }

private:
    MonthOfDate(store::Stmt stmt, Months& months) : stmt_(std::move(stmt)), months_(&months) {}

    // With is_transparent and equal_to<>, find takes a string_view, so a date already known is
    // looked up without building a string.
    struct Hash {
        using is_transparent = void;
        std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
    };
    store::Stmt stmt_;
    Months* months_;
    std::unordered_map<std::string, MonthTotals*, Hash, std::equal_to<>> known_;
};

}  // namespace

std::expected<std::optional<std::vector<MonthSums>>, std::string> sum_months_in_memory(const store::Db& db) {
    Months months;
    auto month_of = MonthOfDate::prepare(db, months);
    if (!month_of) return std::unexpected(month_of.error());
    auto stmt = store::Stmt::prepare(db, kPurchasesInCustomerOrder);
    if (!stmt) return std::unexpected(stmt.error().detail);

    std::int64_t rows = 0;
    for (;;) {
        auto more = stmt->next_row();
        if (!more) return std::unexpected(more.error().detail);
        if (!*more) break;
        store::Row row{stmt->get()};
        const int date_type = sqlite3_column_type(row.stmt, 1);
        // NULL and empty dates are skipped, as the grouped query's WHERE does.
        if (date_type == SQLITE_NULL) continue;
        if (date_type != SQLITE_TEXT) return std::optional<std::vector<MonthSums>>{};
        std::string_view date(reinterpret_cast<const char*>(sqlite3_column_text(row.stmt, 1)),
                              static_cast<std::size_t>(sqlite3_column_bytes(row.stmt, 1)));
        if (date.empty()) continue;
        auto customer = integer_id(row, 0);
        auto amount = plain_amount(row, 2);
        // `rows` counts just the dated rows; reaching the limit also hands the work to the grouped
        // query.
        if (!customer || !amount || ++rows >= kPlainRowLimit) return std::optional<std::vector<MonthSums>>{};
        auto month = month_of->of(date);
        if (!month) return std::unexpected(month.error());
        // For customers 4, 4, 9 in one month this gives 3 purchases and 2 customers: the second 4
        // equals last_customer and adds no buyer.
        auto& m = **month;
        m.sums.amount += *amount;
        m.sums.purchases += 1;
        // The walk is in customer order, so a month meets each buyer in one run.
        if (!m.met || m.last_customer != *customer) {
            m.sums.customers += 1;
            m.last_customer = *customer;
            m.met = true;
        }
    }
    std::vector<MonthSums> out;
    out.reserve(months.size());
    // Each month here has at least one purchase, since its totals are made only for a row that is
    // then added.
    for (auto& [month, m] : months) {
        m.sums.month = month;
        out.push_back(std::move(m.sums));
    }
    return std::optional<std::vector<MonthSums>>(std::move(out));
}

}  // namespace customers
