/*
 * Reads one column of the current row by its stored SQLite type and gives nullopt for reals, texts
 * and nulls, which SQLite's own integer read would quietly convert.
 */
#include "customers/purchase_scan.hpp"

namespace customers {

std::optional<std::int64_t> plain_amount(store::Row row, int pos) {
    if (sqlite3_column_type(row.stmt, pos) != SQLITE_INTEGER) return std::nullopt;
    const std::int64_t amount = sqlite3_column_int64(row.stmt, pos);
    if (amount >= kPlainAmountLimit || amount <= -kPlainAmountLimit) return std::nullopt;
    return amount;
}

std::optional<std::int64_t> integer_id(store::Row row, int pos) {
    if (sqlite3_column_type(row.stmt, pos) != SQLITE_INTEGER) return std::nullopt;
    return sqlite3_column_int64(row.stmt, pos);
}

}  // namespace customers
