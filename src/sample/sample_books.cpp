/*
 * Supplies the table names, SQL fragments and bookkeeping tables with which a sample install
 * records what it wrote. The names are put into SQL as plain text, so callers must pass the
 * program's own table constants.
 */
#include "sample/sample_books.hpp"

#include <algorithm>
#include <optional>

#include "money/expense_mapping.hpp"
#include "store/schema_upgrades.hpp"

namespace sample {

namespace {

// The double key holds each written row once per table; sample_last_row has a single row for each
// table.
constexpr std::string_view kBookkeeping =
    "CREATE TABLE IF NOT EXISTS sample_written (tbl TEXT NOT NULL, row_id INTEGER NOT NULL, PRIMARY KEY (tbl, row_id));"
    "CREATE TABLE IF NOT EXISTS sample_last_row (tbl TEXT PRIMARY KEY, row_id INTEGER NOT NULL);";

}  // namespace

std::string kept_table(std::string_view table) { return "sample_kept_" + std::string(table); }
std::string wrote_table(std::string_view table) { return "sample_wrote_" + std::string(table); }

std::string written_rows(std::string_view table) {
    return "(SELECT row_id FROM sample_written WHERE tbl='" + std::string(table) + "')";
}

// Stops at the first step that fails and passes on its detail text.
std::expected<void, std::string> prepare_sample_tables(const store::Db& db) {
    if (auto r = store::ensure_app_meta(db); !r) return store::detail_of(std::move(r));
    if (auto r = money::apply_expense_mapping(db); !r) return std::unexpected(r.error().detail);
    return store::detail_of(store::run_script(db, kBookkeeping));
}

std::string joined(const std::vector<std::string>& names) {
    std::string out;
    for (const auto& n : names) out += (out.empty() ? "" : ", ") + n;
    return out;
}

// Copying between two tables by these names stays possible when their columns differ: a, b, c
// against c, a gives a, c. No shared column gives an empty list, not an error.
std::expected<std::vector<std::string>, std::string> shared_columns(const store::Db& db, std::string_view table,
                                                                     std::string_view other) {
    auto mine = store::table_columns(db, std::string_view("main"), table);
    if (!mine) return std::unexpected(mine.error().detail);
    auto theirs = store::table_columns(db, std::string_view("main"), other);
    if (!theirs) return std::unexpected(theirs.error().detail);
    std::vector<std::string> out;
    for (const auto& c : *mine)
        if (std::find(theirs->begin(), theirs->end(), c) != theirs->end()) out.push_back(c);
    return out;
}

}  // namespace sample
