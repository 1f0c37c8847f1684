// What the advisor's context blocks share: a block is a text or nothing and
// never fails; the payment-source filter; the number writers; the display
// names of payment sources; readers of one value that turn any failure into
// none or 0.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <sqlite3.h>

#include "base/text.hpp"
#include "store/db.hpp"

namespace advisor {

using Block = std::optional<std::string>;

// Keeps retired payment sources ("…_deprecated_…") out of every advisor
// payment query; appended after "AND" (or "WHERE" when alone).
inline constexpr std::string_view kPaymentFilter = "source NOT LIKE '%\\_deprecated\\_%' ESCAPE '\\'";

using base::format_thousands;
std::string format_thousands_unsigned(std::uint64_t value);
// Fixed-point with one digit after the point: 12.3, 5.0.
std::string one_decimal(double value);

// "Stripe", "PayPal", "Square", "UTAGE" for stripe, paypal, square,
// utage_kessai and utage; any other code unchanged.
std::string payment_source_label(std::string_view code);

// The first column of the first row as text; none when the statement fails,
// gives no row, or the value is NULL or no text.
std::optional<std::string> query_optional_text(const store::Db& db, std::string_view sql);
// The first two columns of the first row as texts, each none as above; both
// none when the statement fails or gives no row.
std::pair<std::optional<std::string>, std::optional<std::string>> query_text_pair(const store::Db& db,
                                                                                  std::string_view sql);
// The first column of the first row as an integer; 0 on any failure.
std::int64_t query_count(const store::Db& db, std::string_view sql);
// The first two columns of the first row as integers; 0 and 0 on any failure.
std::pair<std::int64_t, std::int64_t> query_count_pair(const store::Db& db, std::string_view sql);

// The tables whose plain row count a block may ask for; the names reach the
// SQL text only from this list.
enum class CountedTable { Customer, ImportMarketing, Product, ImportPayment };
// "SELECT COUNT(*) FROM {table}"; 0 on any error.
std::int64_t table_row_count(const store::Db& db, CountedTable table);

// to += v; false, to unchanged past the integer range, when it overflows.
inline bool add_checked(std::int64_t& to, std::int64_t v) { return !__builtin_add_overflow(to, v, &to); }

// The bytes of a column the statement has read as text.
std::string_view column_text(sqlite3_stmt* row, int col);

// Steps the statement through every row; false when a step fails or the
// row function turns a row down.
template <class F>
bool each_row(store::Stmt& stmt, F&& row) {
    for (;;) {
        auto more = stmt.next_row();
        if (!more) return false;
        if (!*more) return true;
        if (!row(stmt.get())) return false;
    }
}

std::string join_texts(const std::vector<std::string>& parts, std::string_view separator);

// "…WHERE {conditions} AND {filter}…": the statement with the filter after
// the given head (which ends in "WHERE " or "AND ") and before the tail.
std::string with_payment_filter(std::string_view head, std::string_view tail = {});

}  // namespace advisor
