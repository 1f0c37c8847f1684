#include "datastore/health_snapshot.hpp"

#include <array>
#include <chrono>
#include <cstdlib>
#include <utility>

#include "base/text.hpp"
#include "sales/csv_aggregates.hpp"
#include "store/live_payments.hpp"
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

// The month's rows as a range on the day, which the day index serves: a day
// begins with the month's text exactly when it sorts from that text up to
// the text whose last byte is one higher. None for a last byte that has no
// successor.
std::optional<std::string> month_end_bound(std::string month) {
    if (month.empty() || static_cast<unsigned char>(month.back()) == 0xFF) return std::nullopt;
    month.back() = static_cast<char>(static_cast<unsigned char>(month.back()) + 1);
    return month;
}

// Each listed column's filled cells, counted in one pass over the customers.
std::vector<std::int64_t> filled_counts(const store::Db& db, const std::vector<std::string_view>& columns) {
    std::string sql = "SELECT ";
    for (std::size_t i = 0; i < columns.size(); ++i) {
        std::string c(columns[i]);
        if (i > 0) sql += ", ";
        sql += "COALESCE(SUM(CASE WHEN " + c + " IS NOT NULL AND " + c + "<>'' THEN 1 ELSE 0 END),0)";
    }
    sql += " FROM customer";
    std::vector<std::int64_t> out(columns.size(), 0);
    auto stmt = store::Stmt::prepare(db, sql);
    if (!stmt) return out;
    auto read = store::query_one<std::vector<std::int64_t>>(
        *stmt, [&](store::Row row) -> store::RowRead<std::vector<std::int64_t>> {
            std::vector<std::int64_t> v;
            for (std::size_t i = 0; i < columns.size(); ++i) {
                auto n = store::read_yen(row, static_cast<int>(i));
                if (!n) return std::unexpected(n.error());
                v.push_back(*n);
            }
            return v;
        });
    return read ? *read : out;
}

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
    // All three from one plain step through the payments, or from one pass
    // of the engine's sums over the payment index where that gives way.
    if (auto p = store::count_live_payments(db, store::PaymentAmount::Yen)) {
        s.n_pay = p->rows;
        s.n_pay_matched = p->matched_rows;
        s.n_pay_unmatched = p->rows - p->matched_rows;
        s.sum_pay_unmatched = p->unmatched_sum;
    } else if (auto stmt = store::Stmt::prepare(
            db, live("SELECT COUNT(*), COALESCE(SUM(CASE WHEN customer_ref IS NOT NULL AND customer_ref<>'' THEN 1 "
                     "ELSE 0 END),0), COALESCE(SUM(CASE WHEN customer_ref IS NULL OR customer_ref='' THEN 1 ELSE 0 "
                     "END),0), COALESCE(SUM(CASE WHEN customer_ref IS NULL OR customer_ref='' THEN amount_jpy END),0) "
                     "FROM import_payment WHERE "))) {
        using Four = std::array<std::int64_t, 4>;
        auto four = store::query_one<Four>(*stmt, [](store::Row row) -> store::RowRead<Four> {
            Four v{};
            for (int i = 0; i < 4; ++i) {
                auto n = store::read_yen(row, i);
                if (!n) return std::unexpected(n.error());
                v[static_cast<std::size_t>(i)] = *n;
            }
            return v;
        });
        if (four) {
            s.n_pay = (*four)[0];
            s.n_pay_matched = (*four)[1];
            s.n_pay_unmatched = (*four)[2];
            s.sum_pay_unmatched = (*four)[3];
        }
    }

    auto newest_month_day = max_text(db, "SELECT MAX(transacted_at) FROM customer_month");
    if (newest_month_day && newest_month_day->size() >= 7) {
        std::string month(base::first_chars(*newest_month_day, 7));
        std::vector<store::SqlValue> bound{month};
        auto sales = count(db,
                           "SELECT COALESCE(SUM(amount),0) FROM divuv WHERE source='moneyforward' AND bumon='sales' "
                           "AND month=?1",
                           bound);
        auto end = month_end_bound(month);
        auto paid = end ? count(db,
                                live("SELECT COALESCE(SUM(amount_jpy),0) FROM import_payment WHERE txn_date >= ?1 AND "
                                     "txn_date < ?2 AND "),
                                {month, *end})
                        : count(db,
                                live("SELECT COALESCE(SUM(amount_jpy),0) FROM import_payment WHERE "
                                     "substr(txn_date,1,7)=?1 AND "),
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
    const auto filled =
        filled_counts(db, {"email", "layer", "type", "dmi_position", "strength_slot", "inflow_source"});
    s.n_email_missing = missing(s.n_customer, filled[0]);
    s.n_layer_missing = missing(s.n_customer, filled[1]);
    s.n_type_missing = missing(s.n_customer, filled[2]);
    s.n_dmi_missing = missing(s.n_customer, filled[3]);
    s.n_strength_missing = missing(s.n_customer, filled[4]);
    s.n_inflow_missing = missing(s.n_customer, filled[5]);
    s.total_missing = s.n_email_missing + s.n_layer_missing + s.n_type_missing + s.n_dmi_missing +
                      s.n_strength_missing + s.n_inflow_missing;
    s.n_product = count(db, "SELECT COUNT(*) FROM product");
    // Each aggregated row looks for an own row of its customer through the
    // customer index, instead of a set of every customer with own rows. The
    // aggregated rows themselves come from their own index, which the memo
    // compared with "=" lets the engine take (the memo bound is never NULL,
    // so "=" keeps the rows "IS" keeps).
    const std::string aggregated = sales::aggregate_row_condition(1);
    s.n_customer_double_counted =
        count(db,
              "SELECT COUNT(DISTINCT customer_id) FROM customer_month a WHERE memo = ?1 AND product_id IS NULL AND "
              "txn_id IS NULL AND EXISTS (SELECT 1 FROM customer_month b WHERE b.customer_id = a.customer_id AND NOT (" +
                  aggregated + "))",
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
