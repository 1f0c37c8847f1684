/*
 * Sorts customers into classes by how long they kept buying and how much they paid, and writes the
 * result as JSON. The pass loads the thresholds and the date once, fetches the purchase sums,
 * settles each customer's first and last date and then decides the class in memory. A customer
 * whose figures cannot support a class is counted but gets no row. Any failed read ends the whole
 * pass with its error text.
 */
#include "customers/class_rule.hpp"

#include "base/clock.hpp"
#include "base/text_readers.hpp"
#include "customers/customer_sums.hpp"
#include "store/query.hpp"

namespace customers {

namespace {

constexpr std::string_view kLabels[] = {"1 優良", "2 コツコツ", "3 流行", "4 ヨチヨチ", "5 初回"};

constexpr std::string_view kThresholdsSql =
    "SELECT threshold_amount, threshold_lapse, threshold_stay_low, threshold_stay_hi FROM customer_settings WHERE id=1";

}  // namespace

std::string_view class_label(std::int64_t klass) {
    // The range is checked before klass - 1 serves as an index.
    return klass >= 1 && klass <= 5 ? kLabels[klass - 1] : std::string_view{};
}

std::expected<CustomerThresholds, std::string> load_customer_thresholds(const store::Db& db) {
    auto stmt = store::Stmt::prepare(db, kThresholdsSql);
    if (!stmt) return std::unexpected(stmt.error().detail);
    store::RowReader<CustomerThresholds> reader = [](store::Row row) -> store::RowRead<CustomerThresholds> {
        CustomerThresholds t{};
        // The slots stand in the column order of the SELECT above; changing one without the other
        // would swap thresholds silently.
        std::int64_t* slots[] = {&t.amount, &t.lapse, &t.stay_low, &t.stay_hi};
        for (int i = 0; i < 4; ++i) {
            auto v = store::read_integer(row, i);
            if (!v) return std::unexpected(v.error());
            *slots[i] = *v;
        }
        return t;
    };
    auto t = store::query_one(*stmt, reader);
    if (!t) return std::unexpected(t.error().detail);
    return *t;
}

std::optional<std::string> first_purchase_date(const std::optional<std::string>& first_paid_at,
                                               const std::optional<std::string>& min_paid) {
    // An empty text counts as absent; otherwise it would sort before every real date and win.
    bool has_first = first_paid_at && !first_paid_at->empty();
    bool has_min = min_paid && !min_paid->empty();
    if (has_first && has_min) return *min_paid < *first_paid_at ? *min_paid : *first_paid_at;
    if (has_first) return *first_paid_at;
    if (has_min) return *min_paid;
    return std::nullopt;
}

// The tests run from the shortest stay up, and the first that holds decides. With stay_low 90,
// stay_hi 210 and amount 100000, a stay of 120 days gives class 3 for a total of 150000 but class
// 2 for 50000; at 210 days the larger total gives class 1.
ClassDecision decide_class(std::string_view first, std::string_view last, std::int64_t total,
                           const CustomerThresholds& t, std::string_view today) {
    ClassDecision d;
    d.days_since_first = base::days_between(first, today);
    d.days_since_last = base::days_between(last, today);
    // The limit itself is already lapsed: with a lapse of 90, day 89 is active and day 90 is not.
    d.active = d.days_since_last < t.lapse;
    // The stay runs from first to last purchase, so today cancels out: 400 days less 100 gives
    // 300.
    d.stay_days = d.days_since_first - d.days_since_last;
    // The amount counts only from stay_low days of stay on.
    if (d.stay_days <= 0)
        d.klass = 5;
    else if (d.stay_days < t.stay_low)
        d.klass = 4;
    else if (total < t.amount)
        d.klass = 2;
    else if (d.stay_days < t.stay_hi)
        d.klass = 3;
    else
        d.klass = 1;
    return d;
}

base::Json status_row_json(const CustomerStatusRow& row) {
    // Filled in the byte order of the keys, as a sorted object would write
    // them, without building one per customer.
    base::JsonFields o;
    // Nothing here sorts the keys, so a new field has to be put at its byte-order place by hand.
    o.reserve(12);
    o.emplace_back("active", row.figures.active);
    o.emplace_back("class", row.figures.klass);
    o.emplace_back("days_since_first", row.figures.days_since_first);
    o.emplace_back("days_since_last", row.figures.days_since_last);
    o.emplace_back("email", row.email ? base::Json(*row.email) : base::Json(nullptr));
    o.emplace_back("first_paid_at", row.first_paid_at);
    o.emplace_back("id", row.id);
    o.emplace_back("last_paid_at", row.last_paid_at);
    o.emplace_back("name", row.name);
    o.emplace_back("purchases", row.purchases);
    o.emplace_back("stay_days", row.figures.stay_days);
    o.emplace_back("total_paid", row.total_paid);
    return o;
}

std::expected<StatusPass, std::string> customer_status_pass(const store::Db& db) {
    StatusPass pass;
    auto thresholds = load_customer_thresholds(db);
    if (!thresholds) return std::unexpected(thresholds.error());
    pass.thresholds = *thresholds;
    pass.today = base::today_local();

    auto rows = read_customer_sums(db);
    if (!rows) return std::unexpected(rows.error());
    pass.rows.reserve(rows->size());
    for (auto& r : *rows) {
        auto first = first_purchase_date(r.first_paid_at, r.min_paid);
        if (!first || r.total <= 0 || r.purchases == 0) {
            ++pass.unfilled;
            continue;
        }
        // Without a latest purchase date the first date stands in, which makes the stay 0 and the
        // class 5.
        std::string last = r.max_paid ? *r.max_paid : *first;
        // The figures are worked out before the next statement moves both dates into the row.
        auto figures = decide_class(*first, last, r.total, pass.thresholds, pass.today);
        pass.rows.push_back(CustomerStatusRow{r.id, std::move(r.name), std::move(r.email), std::move(*first),
                                              std::move(last), r.total, r.purchases, figures});
    }
    return pass;
}

}  // namespace customers
