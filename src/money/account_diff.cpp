/*
 * Compares each account's sum for one month with its average over the earlier months that hold
 * data. The month's sums decide which accounts appear, the window query fixes the divisor and the
 * oldest month, and one more query per account adds up that window. Ordering the finished rows is
 * left to base::order_account_diff_rows. A failing query ends the whole answer with its message.
 */
#include "money/account_diff.hpp"

#include <cstdint>
#include <utility>
#include <vector>

#include "base/list_order.hpp"
#include "money/whole_numbers.hpp"
#include "store/query.hpp"

namespace money {

namespace {

using AccountSum = std::pair<std::string, std::int64_t>;

// Rows whose bumon is none of the four named values are left out, so an account that has only such
// rows in the month gets no row in the answer.
std::expected<std::vector<AccountSum>, std::string> month_sums(const store::Db& db, const std::string& month) {
    auto stmt = store::Stmt::prepare(db,
                                     "SELECT account, SUM(amount) FROM divuv WHERE month = ?1 AND bumon IN "
                                     "('human','fixed','future','variable') GROUP BY account");
    if (!stmt) return std::unexpected(stmt.error().detail);
    if (auto b = stmt->bind_all({month}); !b) return std::unexpected(b.error().detail);
    auto sums = store::query_readable<AccountSum>(*stmt, [](store::Row row) -> store::RowRead<AccountSum> {
        auto account = store::read_text(row, 0);
        if (!account) return std::unexpected(account.error());
        auto sum = store::read_integer(row, 1);
        if (!sum) return std::unexpected(sum.error());
        return AccountSum{std::move(*account), *sum};
    });
    if (!sums) return std::unexpected(sums.error().detail);
    return std::move(*sums);
}

// The up to 12 DIVUV months before `month`, newest first.
std::expected<std::vector<std::string>, std::string> window_months(const store::Db& db, const std::string& month) {
    // Counts months that hold rows of some account, not calendar months: with only 2024-01 and
    // 2024-03 before 2024-04, the window is those two. Months compare as text, so they need the
    // fixed "YYYY-MM" form to sort by time.
    auto stmt = store::Stmt::prepare(db, "SELECT DISTINCT month FROM divuv WHERE month < ?1 ORDER BY month DESC LIMIT 12");
    if (!stmt) return std::unexpected(stmt.error().detail);
    if (auto b = stmt->bind_all({month}); !b) return std::unexpected(b.error().detail);
    auto months = store::query_readable<std::string>(*stmt, [](store::Row row) { return store::read_text(row, 0); });
    if (!months) return std::unexpected(months.error().detail);
    return std::move(*months);
}

// Every row of the account in the window, any source or kind.
std::expected<std::int64_t, std::string> window_sum(const store::Db& db, const std::string& account,
                                                    const std::string& month, const std::string& oldest) {
    // SUM over no rows is NULL; COALESCE turns it into 0, so an account that first appears this
    // month averages 0 and its whole amount becomes the difference.
    auto sum = store::query_scalar(
        db, "SELECT COALESCE(SUM(amount),0) FROM divuv WHERE account = ?1 AND month < ?2 AND month >= ?3",
        {account, month, oldest}, store::read_integer);
    if (!sum) return std::unexpected(sum.error().detail);
    return *sum;
}

}  // namespace

std::expected<base::Json, std::string> account_diff_rows(const store::Db& db, const std::string& month) {
    auto current = month_sums(db, month);
    if (!current) return std::unexpected(current.error());
    auto window = window_months(db, month);
    if (!window) return std::unexpected(window.error());
    const auto n = static_cast<std::int64_t>(window->size());

    base::JsonArray rows;
    // An account without an amount in this month is not listed, even if it had amounts in the
    // window.
    for (const auto& [account, cur] : *current) {
        // The quotient is cut toward zero: −7 over 2 months averages −3.
        std::int64_t avg = cur;
        // With no earlier month the average stays at `cur` and the difference is 0. The check also
        // guards back() on an empty list and the division by zero.
        if (n > 0) {
            auto sum = window_sum(db, account, month, window->back());
            if (!sum) return std::unexpected(sum.error());
            // Divides by all months of the window, also those where the account has no row: 300 in
            // one of 3 months averages 100, and a current 160 then differs by 60.
            avg = *sum / n;
        }
        base::JsonObject row;
        row["account"] = account;
        row["cur"] = cur;
        row["avg"] = avg;
        // A plain signed subtraction could overflow when the two amounts have opposite signs and
        // are very large.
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
