#include "datastore/health_snapshot.hpp"

#include <chrono>
#include <cstdlib>
#include <utility>

#include "base/text.hpp"
#include "sales/csv_aggregates.hpp"
#include "store/query.hpp"
#include "store/unique_keys.hpp"

namespace datastore {

namespace {

std::string live(std::string_view head) { return std::string(head) + std::string(kLivePaymentCondition); }

// The small readers: any failure is "no value".
std::optional<std::string> max_text(const store::Db& db, const std::string& sql) {
    return store::query_scalar(db, sql, {}, store::read_opt_text).value_or(std::nullopt);
}

// The query's one or two columns, counts or yen sums, all read as yen: a
// fractional amount is then counted, rounded, instead of voiding the figure.
std::optional<std::pair<std::int64_t, std::int64_t>> count_sum(const store::Db& db, const std::string& sql,
                                                               const std::vector<store::SqlValue>& params = {}) {
    auto stmt = store::Stmt::prepare(db, sql);
    if (!stmt || !stmt->bind_all(params)) return std::nullopt;
    auto two = store::query_one<std::pair<std::int64_t, std::int64_t>>(
        *stmt, [](store::Row row) -> store::RowRead<std::pair<std::int64_t, std::int64_t>> {
            auto a = store::read_yen(row, 0);
            if (!a) return std::unexpected(a.error());
            if (sqlite3_column_count(row.stmt) < 2) return std::pair{*a, std::int64_t{0}};
            auto b = store::read_yen(row, 1);
            if (!b) return std::unexpected(b.error());
            return std::pair{*a, *b};
        });
    return two ? std::optional(*two) : std::nullopt;
}

std::int64_t count(const store::Db& db, const std::string& sql, const std::vector<store::SqlValue>& params = {}) {
    auto v = count_sum(db, sql, params);
    return v ? v->first : 0;
}

// A stored time's date: "T" read as a space, the first ten characters.
std::optional<std::int64_t> date_part_days(std::string text) {
    for (char& c : text)
        if (c == 'T') c = ' ';
    return whole_date_days(base::first_chars(text, 10));
}

bool read_number(std::string_view text, std::size_t& at, std::size_t most, int& out) {
    std::size_t start = at;
    out = 0;
    while (at < text.size() && at - start < most && text[at] >= '0' && text[at] <= '9') out = out * 10 + (text[at++] - '0');
    return at > start;
}

std::int64_t missing(std::int64_t total, std::int64_t filled) { return total - filled < 1 ? 0 : total - filled; }

}  // namespace

std::optional<std::int64_t> whole_date_days(std::string_view text) {
    std::size_t at = 0;
    int y = 0, m = 0, d = 0;
    if (!read_number(text, at, 4, y) || at != 4) return std::nullopt;
    if (at >= text.size() || text[at++] != '-' || !read_number(text, at, 2, m)) return std::nullopt;
    if (at >= text.size() || text[at++] != '-' || !read_number(text, at, 2, d) || at != text.size()) return std::nullopt;
    std::chrono::year_month_day date{std::chrono::year(y), std::chrono::month(static_cast<unsigned>(m)),
                                     std::chrono::day(static_cast<unsigned>(d))};
    if (!date.ok()) return std::nullopt;
    return std::chrono::sys_days(date).time_since_epoch().count();
}

DataHealthSnapshot health_snapshot(const store::Db& db) {
    DataHealthSnapshot s;
    s.mf_last_ok_at = max_text(db, "SELECT ran_at FROM mf_sync_log WHERE ok=1 ORDER BY id DESC LIMIT 1");
    s.divuv_max_at = max_text(db, "SELECT MAX(created_at) FROM divuv WHERE source='moneyforward'");
    s.import_payment_max_at = max_text(db, live("SELECT MAX(imported_at) FROM import_payment WHERE "));
    if (s.mf_last_ok_at && s.divuv_max_at) {
        auto synced = date_part_days(*s.mf_last_ok_at);
        auto shown = date_part_days(*s.divuv_max_at);
        if (synced && shown) s.stale_days = *synced - *shown;
    }
    s.n_unmapped_accounts = count(db,
                                  "SELECT COUNT(*) FROM seiri_incident WHERE source='moneyforward' AND phase='shred' "
                                  "AND reason='unmapped_account'");
    // The yen column: a foreign-currency payment's `amount` is in its own
    // currency's smallest unit.
    const std::string pay = "SELECT COUNT(*), COALESCE(SUM(amount_jpy),0) FROM import_payment WHERE ";
    s.n_pay = count(db, live(pay));
    s.n_pay_matched = count(db, live(pay + "customer_ref IS NOT NULL AND customer_ref<>'' AND "));
    if (auto unmatched = count_sum(db, live(pay + "(customer_ref IS NULL OR customer_ref='') AND "))) {
        s.n_pay_unmatched = unmatched->first;
        s.sum_pay_unmatched = unmatched->second;
    }

    auto newest_month_day = max_text(db, "SELECT MAX(transacted_at) FROM customer_month");
    if (newest_month_day && newest_month_day->size() >= 7) {
        std::string month(base::first_chars(*newest_month_day, 7));
        std::vector<store::SqlValue> bound{month};
        auto sales = count(db,
                           "SELECT COALESCE(SUM(amount),0) FROM divuv WHERE source='moneyforward' AND bumon='sales' "
                           "AND month=?1",
                           bound);
        auto paid = count(db,
                          live("SELECT COALESCE(SUM(amount_jpy),0) FROM import_payment WHERE substr(txn_date,1,7)=?1 AND "),
                          bound);
        s.diff_month = month;
        s.diff_sales_yen = sales;
        s.diff_payment_yen = paid;
        s.diff_abs_yen = std::llabs(sales - paid);
    }
    auto newest_payment_day =
        max_text(db, live("SELECT MAX(txn_date) FROM import_payment WHERE txn_date IS NOT NULL AND txn_date<>'' AND "));
    if (newest_payment_day && newest_month_day) {
        auto paid = whole_date_days(*newest_payment_day);
        auto listed = whole_date_days(*newest_month_day);
        if (paid && listed) s.gap_days_pay_vs_month = *paid - *listed;
    }

    s.n_customer = count(db, "SELECT COUNT(*) FROM customer");
    auto filled = [&](std::string_view column) {
        std::string c(column);
        return count(db, "SELECT COUNT(*) FROM customer WHERE " + c + " IS NOT NULL AND " + c + "<>''");
    };
    s.n_email_missing = missing(s.n_customer, filled("email"));
    s.n_layer_missing = missing(s.n_customer, filled("layer"));
    s.n_type_missing = missing(s.n_customer, filled("type"));
    s.n_dmi_missing = missing(s.n_customer, filled("dmi_position"));
    s.n_strength_missing = missing(s.n_customer, filled("strength_slot"));
    s.n_inflow_missing = missing(s.n_customer, filled("inflow_source"));
    s.total_missing = s.n_email_missing + s.n_layer_missing + s.n_type_missing + s.n_dmi_missing +
                      s.n_strength_missing + s.n_inflow_missing;
    s.n_product = count(db, "SELECT COUNT(*) FROM product");
    const std::string aggregated = sales::aggregate_row_condition(1);
    s.n_customer_double_counted =
        count(db,
              "SELECT COUNT(DISTINCT customer_id) FROM customer_month WHERE " + aggregated +
                  " AND customer_id IN (SELECT customer_id FROM customer_month WHERE NOT (" + aggregated + "))",
              {std::string(sales::kAggregateMemo)});
    s.broken_unique_keys = store::broken_unique_keys(db);
    return s;
}

std::expected<DataHealthSnapshot, std::string> bansou_tenken_snapshot(const store::AppState& state) {
    auto db = store::open_torvanel_db(state.db_path);
    if (!db) return std::unexpected(store::message(db.error()));
    return health_snapshot(*db);
}

}  // namespace datastore
