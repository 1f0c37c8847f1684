/*
 * Steps once through a single SELECT and adds each row to one running LivePayments, which is
 * returned only when the rows run out. A failed prepare or step, an unexpected column type or an
 * overflowing sum gives up the partial figures.
 */
#include "store/live_payments.hpp"

#include <string_view>

namespace store {

namespace {

bool text_or_null(sqlite3_stmt* r, int col) {
    const int t = sqlite3_column_type(r, col);
    return t == SQLITE_TEXT || t == SQLITE_NULL;
}

// The view points into the statement's current row and dies with the next step, so whatever
// outlasts the row must be copied.
std::string_view text_of(sqlite3_stmt* r, int col) {
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(r, col));
    return {text ? text : "", static_cast<std::size_t>(sqlite3_column_bytes(r, col))};
}

bool add(std::int64_t& to, std::int64_t v) { return !__builtin_add_overflow(to, v, &to); }

}  // namespace

std::optional<LivePayments> count_live_payments(const Db& db, PaymentAmount amount) {
    // The columns of the payment day index, which the rows are read from in
    // its order: the order the statements' sums take too.
    static constexpr std::string_view kFrom =
        " FROM import_payment WHERE source NOT LIKE '%\\_deprecated\\_%' ESCAPE '\\'";
    // A row whose source is NULL is left out too, since NOT LIKE then yields NULL. The three
    // columns are read below by position.
    const std::string sql = std::string("SELECT customer_ref, txn_date, ") +
                            (amount == PaymentAmount::Amount ? "amount" : "amount_jpy") + std::string(kFrom);
    auto stmt = Stmt::prepare(db, sql);
    if (!stmt) return std::nullopt;
    LivePayments p;
    for (;;) {
        auto more = stmt->next_row();
        if (!more) return std::nullopt;
        if (!*more) return p;
        sqlite3_stmt* r = stmt->get();
        const int amount_type = sqlite3_column_type(r, 2);
        if (!text_or_null(r, 0) || !text_or_null(r, 1) || (amount_type != SQLITE_INTEGER && amount_type != SQLITE_NULL))
            return std::nullopt;
        const bool matched = sqlite3_column_type(r, 0) == SQLITE_TEXT && !text_of(r, 0).empty();
        ++p.rows;
        if (matched) ++p.matched_rows;
        // Days compare byte by byte, so '2024-10-01' replaces '2024-09-30'.
        if (sqlite3_column_type(r, 1) == SQLITE_TEXT)
            if (const auto day = text_of(r, 1); !day.empty() && (!p.latest_day || day > *p.latest_day))
                p.latest_day = std::string(day);
        // A row without an amount has already counted towards the rows and the newest day.
        if (amount_type == SQLITE_NULL) continue;
        const std::int64_t v = sqlite3_column_int64(r, 2);
        if (!add(p.sum, v) || !add(matched ? p.matched_sum : p.unmatched_sum, v)) return std::nullopt;
    }
}

}  // namespace store
