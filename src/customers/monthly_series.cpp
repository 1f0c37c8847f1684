/*
 * Answers purchases per month as JSON, choosing between two ways of summing. For all customers
 * read_months first tries the walk in sum_months_in_memory and turns to the SQL grouping only when
 * the walk declines; for one customer it goes straight to SQL. Both give MonthSums in the same
 * order, so the command builds its answer without knowing which one ran.
 */
#include "customers/monthly_series.hpp"

#include "customers/month_sums.hpp"
#include "store/db.hpp"
#include "store/query.hpp"

namespace customers {

namespace {

// Ends inside its WHERE clause, so that a further AND can follow before kGroup. The date filter
// and the month expression have to agree with the walk in memory.
constexpr std::string_view kSelect =
    "SELECT strftime('%Y-%m', transacted_at) AS ym, COALESCE(SUM(amount_incl), 0), COUNT(*), "
    "COUNT(DISTINCT customer_id) FROM customer_month WHERE transacted_at IS NOT NULL AND transacted_at <> ''";
constexpr std::string_view kGroup = " GROUP BY ym ORDER BY ym";

// The engine's grouping: one customer's months, or every month when the
// walk in memory cannot sum some row exactly.
std::expected<std::vector<MonthSums>, std::string> query_months(const store::Db& db,
                                                                 std::optional<std::int64_t> customer_id) {
    // The SQL is put together in the order WHERE, optional AND, GROUP BY; the leading space of
    // each part keeps the words apart.
    std::string sql(kSelect);
    if (customer_id) sql += " AND customer_id = ?1";
    sql += kGroup;
    auto stmt = store::Stmt::prepare(db, sql);
    if (!stmt) return std::unexpected(stmt.error().detail);
    // ?1 is in the text only when a customer is given; without one there is nothing to bind.
    if (customer_id)
        if (auto bound = stmt->bind_all({*customer_id}); !bound) return std::unexpected(bound.error().detail);

    std::vector<MonthSums> months;
    auto read = store::for_each_row(*stmt, [&](store::Row row) {
        // None for the group of dates strftime cannot read, which the ascending order puts first
        // because NULL sorts before text.
        auto month = store::read_opt_text(row, 0);
        // A month with a fractional purchase is shown in whole yen.
        auto amount = store::read_yen(row, 1);
        auto purchases = store::read_integer(row, 2);
        auto buyers = store::read_integer(row, 3);
        // A group with a value that cannot be read is left out; the other months are still
        // answered.
        if (!month || !amount || !purchases || !buyers) return;
        months.push_back(MonthSums{std::move(*month), *amount, *purchases, *buyers});
    });
    if (!read) return std::unexpected(read.error().detail);
    return months;
}

std::expected<std::vector<MonthSums>, std::string> read_months(const store::Db& db,
                                                               std::optional<std::int64_t> customer_id) {
    // Two different outcomes: an error from the walk is passed on and not tried again in SQL,
    // while an empty optional means the walk met something it cannot sum and falls through to the
    // query below.
    if (!customer_id) {
        auto walked = sum_months_in_memory(db);
        if (!walked) return std::unexpected(walked.error());
        if (*walked) return std::move(**walked);
    }
    return query_months(db, customer_id);
}

}  // namespace

// No purchases is not a failure: the answer then has has_data false and an empty list of months.
std::expected<base::Json, std::string> kokyaku_monthly_series(const store::AppState& state, MonthlySeriesArgs args) {
    auto db = store::open_torvanel_db(state.db_path);
    if (!db) return std::unexpected(store::message(db.error()));
    auto sums = read_months(*db, args.customer_id);
    if (!sums) return std::unexpected(sums.error());
    base::JsonArray months;
    months.reserve(sums->size());
    for (auto& m : *sums)
        months.emplace_back(base::JsonObject{{"amount", m.amount},
                                             {"customers", m.customers},
                                             {"month", m.month.value_or("")},
                                             {"purchases", m.purchases}});
    base::JsonObject out;
    out["customer_id"] = args.customer_id ? base::Json(*args.customer_id) : base::Json(nullptr);
    // Asked before the list is moved into the answer.
    out["has_data"] = !months.empty();
    out["months"] = std::move(months);
    return base::Json(std::move(out));
}

}  // namespace customers
