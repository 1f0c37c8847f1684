/*
 * Counts the rows of a fixed list of tables over one connection and returns them as one JSON
 * object. A failed open ends the command with its message, but a failed count becomes 0, so a zero
 * can mean an empty or an unreadable table.
 */
#include "datastore/data_status.hpp"

#include <array>

#include "store/query.hpp"

namespace datastore {

namespace {

constexpr std::array<std::string_view, 8> kCountedTables = {
    "customer", "customer_month", "product", "import_marketing", "import_payment", "import_accounting", "pocket", "divuv"};

}  // namespace

std::int64_t count_table_rows(const store::Db& db, std::string_view table) {
    return store::query_scalar(db, "SELECT COUNT(*) FROM " + std::string(table), {}, store::read_integer).value_or(0);
}

std::expected<base::Json, std::string> data_status(const store::AppState& state) {
    auto db = store::open_torvanel_db(state.db_path);
    if (!db) return std::unexpected(store::message(db.error()));
    base::JsonObject counts;  // a generic object: written in byte order of its keys
    for (auto table : kCountedTables) counts.emplace(std::string(table), count_table_rows(*db, table));
    return base::Json(std::move(counts));
}

}  // namespace datastore
