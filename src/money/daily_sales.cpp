/*
 * Builds one month's sales figures from the imported payments. A single query yields sums per day
 * and source, and one pass over them fills the day totals, the label totals and the grand total,
 * so the three agree unless a sum saturates. Side queries add the latest import time, the payments
 * still without a yen amount and an exchange rate. A failure in the main query fails the answer,
 * while a failed side query leaves null or zeros in its place.
 */
#include "money/daily_sales.hpp"

#include <utility>

#include "base/clock.hpp"
#include "money/whole_numbers.hpp"
#include "store/query.hpp"

namespace money {

namespace {

// One group of the query: a day appears once for each source that has counted payments on it.
struct DaySourceSum {
    std::string date;
    std::string source;
    std::int64_t sum = 0;
};

// Each yen amount is rounded before it is summed (whole_yen, on every
// connection): a fractional amount that a developer data file or an older
// file holds counts as the whole yen of its payment instead of failing the
// month with the engine's type error. The Stripe twin of a UTAGE row is
// sought by the source the Stripe import writes, 'stripe', and the day, so
// that the payment index serves the search made once per UTAGE row.
constexpr std::string_view kDaySourceSums =
    "SELECT p.txn_date, p.source, SUM(whole_yen(p.amount_jpy)) FROM import_payment p WHERE p.amount_jpy IS NOT NULL "
    "AND p.txn_date LIKE ?1 AND p.source NOT LIKE '%deprecated%' AND NOT ( p.source LIKE 'utage%' AND EXISTS ( SELECT "
    "1 FROM import_payment q WHERE q.source = 'stripe' AND q.txn_date = p.txn_date AND q.amount   = p.amount AND "
    "q.customer_ref IS NOT NULL AND q.customer_ref = p.customer_ref ) ) GROUP BY p.txn_date, p.source ORDER BY "
    "p.txn_date";

// `pattern` is the LIKE pattern for txn_date. A UTAGE row is dropped only if a 'stripe' row has
// the same day, amount and customer_ref; without a customer_ref it has no twin and counts. The
// comparison uses the original amount, not the yen amount.
std::expected<std::vector<DaySourceSum>, std::string> day_source_sums(const store::Db& db,
                                                                      const std::string& pattern) {
    auto stmt = store::Stmt::prepare(db, kDaySourceSums);
    if (!stmt) return std::unexpected(stmt.error().detail);
    if (auto b = stmt->bind_all({pattern}); !b) return std::unexpected(b.error().detail);
    auto rows = store::query_all<DaySourceSum>(*stmt, [](store::Row row) -> store::RowRead<DaySourceSum> {
        auto date = store::read_text(row, 0);
        if (!date) return std::unexpected(date.error());
        auto source = store::read_text(row, 1);
        if (!source) return std::unexpected(source.error());
        auto sum = store::read_integer(row, 2);
        if (!sum) return std::unexpected(sum.error());
        return DaySourceSum{std::move(*date), std::move(*source), *sum};
    });
    if (!rows) return std::unexpected(rows.error().detail);
    return std::move(*rows);
}

base::Json last_import_at(const store::Db& db) {
    // Not limited to the month asked for: it tells how recent the imports are as a whole. MAX over
    // no rows is NULL, which ends as JSON null, as does a failed query.
    auto at = store::query_scalar(db, "SELECT MAX(imported_at) FROM import_payment WHERE source NOT LIKE '%deprecated%'",
                                  {}, store::read_opt_text);
    return at && *at ? base::Json(**at) : base::Json(nullptr);
}

// (count, sum of own-currency amounts, each rounded to a whole unit) of the
// rows still without a yen amount.
std::pair<std::int64_t, std::int64_t> pending_fx(const store::Db& db, const std::string& pattern) {
    using Pending = std::pair<std::int64_t, std::int64_t>;
    // These rows are not part of the month's total, because the main query takes only rows with a
    // yen amount. SUM over no rows would be NULL, hence the COALESCE.
    auto stmt = store::Stmt::prepare(db,
                                     "SELECT COUNT(*), COALESCE(SUM(whole_yen(amount)),0) FROM import_payment WHERE "
                                     "txn_date LIKE ?1 AND source NOT LIKE '%deprecated%' AND amount_jpy IS NULL");
    // A failure here reads as "nothing pending", so it does not cost the caller the month's sales.
    if (!stmt || !stmt->bind_all({pattern})) return {0, 0};
    auto pending = store::query_one<Pending>(*stmt, [](store::Row row) -> store::RowRead<Pending> {
        auto count = store::read_integer(row, 0);
        if (!count) return std::unexpected(count.error());
        auto sum = store::read_integer(row, 1);
        if (!sum) return std::unexpected(sum.error());
        return Pending{*count, *sum};
    });
    return pending ? *pending : Pending{0, 0};
}

// The month's newest rate other than 1.0 (yen payments carry 1.0).
base::Json shown_rate(const store::Db& db, const std::string& pattern) {
    // No row is left when the month has only yen payments or rows without a rate; the answer then
    // carries null rather than a rate of 1.0.
    auto rate = store::query_scalar(db,
                                    "SELECT fx_rate FROM import_payment WHERE txn_date LIKE ?1 AND fx_rate IS NOT NULL "
                                    "AND fx_rate != 1.0 ORDER BY txn_date DESC LIMIT 1",
                                    {pattern}, store::read_real);
    return rate ? base::Json(*rate) : base::Json(nullptr);
}

}  // namespace

// The map's key order gives the date order, which is also time order for "YYYY-MM-DD" text. The
// caller's map is left empty.
base::JsonArray uriage_day_entries(std::map<std::string, std::int64_t>&& day_sums) {
    base::JsonArray out;
    out.reserve(day_sums.size());
    for (auto& [date, amount] : day_sums) out.emplace_back(base::JsonObject{{"amount", amount}, {"date", date}});
    day_sums.clear();
    return out;
}

// Matches by prefix and case, so several sources can share one label: "stripe" and "stripe_x" both
// become Stripe.
std::string sales_source_label(std::string_view source) {
    if (source.starts_with("utage")) return "UTAGE";
    if (source.starts_with("stripe")) return "Stripe";
    if (source.starts_with("csv")) return "CSV";
    return std::string(source);
}

// The same text that day_source_sums prepares, so whoever inspects the query sees the one that
// runs. The view points at a constant and stays valid.
std::string_view day_source_sums_sql() { return kDaySourceSums; }

std::expected<base::Json, std::string> daily_sales_rows(const store::Db& db, const std::string& month,
                                                        const std::string& today) {
    // "2024-05" becomes "2024-05%", which matches every day of that month. An empty month would
    // become "%" and match all dates.
    const std::string pattern = month + "%";
    auto sums = day_source_sums(db, pattern);
    if (!sums) return std::unexpected(sums.error());
    std::map<std::string, std::int64_t> days;
    std::map<std::string, std::int64_t> by_source;
    std::int64_t total = 0;
    // Several rows can land on one day or one label, so each is added to what is there. With
    // stripe 1000, stripe_x 200 and utage 500 on one day, the day and the total get 1700, Stripe
    // 1200 and UTAGE 500.
    for (const auto& row : *sums) {
        days[row.date] = add_saturating(days[row.date], row.sum);
        auto& label = by_source[sales_source_label(row.source)];
        label = add_saturating(label, row.sum);
        total = add_saturating(total, row.sum);
    }
    auto [pending_count, pending_amount] = pending_fx(db, pattern);
    base::JsonObject sources;
    for (const auto& [label, sum] : by_source) sources.emplace(label, sum);
    base::JsonObject out;
    out["month"] = month;
    out["as_of"] = today;
    out["total"] = total;
    out["by_source"] = std::move(sources);
    // Hands the map over; `days` must not be read after this.
    out["days"] = uriage_day_entries(std::move(days));
    out["last_import_at"] = last_import_at(db);
    out["pending_fx_count"] = pending_count;
    out["pending_fx_amount"] = pending_amount;
    out["fx_rate"] = shown_rate(db, pattern);
    return base::Json(std::move(out));
}

std::expected<base::Json, std::string> uriage_daily(const store::AppState& state, UriageDailyArgs args) {
    auto db = store::open_torvanel_db(state.db_path);
    if (!db) return std::unexpected(store::message(db.error()));
    // Read once, so that the default month and as_of come from the same day even around midnight.
    // The first 7 characters of "2024-05-17" are the month, "2024-05".
    const std::string today = base::today_local();
    return daily_sales_rows(*db, args.month.value_or(today.substr(0, 7)), today);
}

}  // namespace money
