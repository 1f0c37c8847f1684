#include "customers/monthly_series.hpp"

#include "store/db.hpp"
#include "store/query.hpp"

namespace customers {

namespace {

constexpr std::string_view kSelect =
    "SELECT strftime('%Y-%m', transacted_at) AS ym, COALESCE(SUM(amount_incl), 0), COUNT(*), "
    "COUNT(DISTINCT customer_id) FROM customer_month WHERE transacted_at IS NOT NULL AND transacted_at <> ''";
constexpr std::string_view kGroup = " GROUP BY ym ORDER BY ym";

}  // namespace

std::expected<base::Json, std::string> kokyaku_monthly_series(const store::AppState& state, MonthlySeriesArgs args) {
    auto db = store::open_torvanel_db(state.db_path);
    if (!db) return std::unexpected(store::message(db.error()));
    std::string sql(kSelect);
    if (args.customer_id) sql += " AND customer_id = ?1";
    sql += kGroup;
    auto stmt = store::Stmt::prepare(*db, sql);
    if (!stmt) return std::unexpected(stmt.error().detail);
    if (args.customer_id)
        if (auto bound = stmt->bind_all({*args.customer_id}); !bound) return std::unexpected(bound.error().detail);

    base::JsonArray months;
    auto read = store::for_each_row(*stmt, [&](store::Row row) {
        auto month = store::read_opt_text(row, 0);
        // A month with a fractional purchase is shown in whole yen.
        auto amount = store::read_yen(row, 1);
        auto purchases = store::read_integer(row, 2);
        auto buyers = store::read_integer(row, 3);
        if (!month || !amount || !purchases || !buyers) return;
        months.emplace_back(base::JsonObject{{"amount", *amount},
                                             {"customers", *buyers},
                                             {"month", month->value_or("")},
                                             {"purchases", *purchases}});
    });
    if (!read) return std::unexpected(read.error().detail);
    base::JsonObject out;
    out["customer_id"] = args.customer_id ? base::Json(*args.customer_id) : base::Json(nullptr);
    out["has_data"] = !months.empty();
    out["months"] = std::move(months);
    return base::Json(std::move(out));
}

}  // namespace customers
