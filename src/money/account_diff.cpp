#include "money/account_diff.hpp"

#include <cstdint>
#include <utility>
#include <vector>

#include "base/list_order.hpp"
#include "money/whole_numbers.hpp"
#include "store/rows.hpp"

namespace money {

namespace {

using AccountSum = std::pair<std::string, std::int64_t>;

std::expected<std::vector<AccountSum>, std::string> month_sums(const store::Db& db, const std::string& month) {
    auto stmt = store::Stmt::prepare(db,
                                     "SELECT account, SUM(amount) FROM divuv WHERE month = ?1 AND bumon IN "
                                     "('human','fixed','future','variable') GROUP BY account");
    if (!stmt) return std::unexpected(stmt.error());
    if (auto b = stmt->bind_all({month}); !b) return std::unexpected(b.error());
    return store::collect_readable_rows<AccountSum>(*stmt, [](store::Row row) -> store::RowRead<AccountSum> {
        auto account = store::read_text(row, 0);
        if (!account) return std::unexpected(account.error());
        auto sum = store::read_integer(row, 1);
        if (!sum) return std::unexpected(sum.error());
        return AccountSum{std::move(*account), *sum};
    });
}

// The up to 12 DIVUV months before `month`, newest first.
std::expected<std::vector<std::string>, std::string> window_months(const store::Db& db, const std::string& month) {
    auto stmt = store::Stmt::prepare(db, "SELECT DISTINCT month FROM divuv WHERE month < ?1 ORDER BY month DESC LIMIT 12");
    if (!stmt) return std::unexpected(stmt.error());
    if (auto b = stmt->bind_all({month}); !b) return std::unexpected(b.error());
    return store::collect_readable_rows<std::string>(*stmt, [](store::Row row) { return store::read_text(row, 0); });
}

// Every row of the account in the window, any source or kind; 0 on failure.
std::int64_t window_sum(const store::Db& db, const std::string& account, const std::string& month,
                        const std::string& oldest) {
    auto stmt = store::Stmt::prepare(
        db, "SELECT COALESCE(SUM(amount),0) FROM divuv WHERE account = ?1 AND month < ?2 AND month >= ?3");
    if (!stmt || !stmt->bind_all({account, month, oldest})) return 0;
    auto sum = store::read_single_row<std::int64_t>(*stmt, [](store::Row row) { return store::read_integer(row, 0); });
    return sum ? *sum : 0;
}

}  // namespace

std::expected<base::Json, std::string> account_diff_rows(const store::Db& db, const std::string& month) {
    auto current = month_sums(db, month);
    if (!current) return std::unexpected(current.error());
    auto window = window_months(db, month);
    if (!window) return std::unexpected(window.error());
    const auto n = static_cast<std::int64_t>(window->size());

    base::JsonArray rows;
    for (const auto& [account, cur] : *current) {
        // The quotient is cut toward zero: −7 over 2 months averages −3.
        std::int64_t avg = n > 0 ? window_sum(db, account, month, window->back()) / n : cur;
        base::JsonObject row;
        row["account"] = account;
        row["cur"] = cur;
        row["avg"] = avg;
        row["diff"] = sub_saturating(cur, avg);
        rows.emplace_back(std::move(row));
    }
    base::JsonObject out;
    out["month"] = month;
    out["months_avg"] = n;
    out["rows"] = base::order_account_diff_rows(std::move(rows));
    return base::Json(std::move(out));
}

std::expected<base::Json, std::string> divuv_account_diff(const store::AppState& state, DivuvAccountDiffArgs args) {
    auto db = store::open_db(state.db_path);
    if (!db) return std::unexpected(store::message(db.error()));
    return account_diff_rows(*db, args.month);
}

}  // namespace money
