/*
 * Stores, checks and returns the table that assigns a cost kind to each expense account. A save
 * runs in a fixed order: every item is checked, the table is made if needed, then its content is
 * swapped in one transaction. Loading makes the table too, so both work on a database that has
 * never held a classification. The command form of the save goes one step further and rebuilds
 * `divuv` from the new rows, through a separate connection to the same database.
 */
#include "money/expense_mapping.hpp"

#include <algorithm>
#include <array>

#include "base/text_readers.hpp"
#include "money/divuv_rebuild.hpp"
#include "store/query.hpp"

namespace money {

using store::Error;

// The table itself accepts any text as kind; check_item is what holds saved rows to the four
// values.
const std::string_view kExpenseMappingScript = R"sql(
-- One row per classified account or sub-account; kind: human, fixed, future, variable.
CREATE TABLE IF NOT EXISTS expense_mapping (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  source TEXT NOT NULL DEFAULT 'torvanel',
  genre TEXT NOT NULL DEFAULT 'money',
  account_id TEXT,
  account_name TEXT NOT NULL,
  sub_account_id TEXT,
  sub_account_name TEXT,
  kind TEXT NOT NULL,
  created_at TEXT NOT NULL DEFAULT (datetime('now'))
);
-- Not unique: the save replaces the whole table instead.
CREATE INDEX IF NOT EXISTS idx_expense_mapping_account ON expense_mapping(account_name, sub_account_name);
)sql";

namespace {

// "sales" and "unmapped" are left out on purpose: the rebuild assigns those two itself, so an item
// that names one is refused. The message in check_item spells out the same four and must change
// with this list.
constexpr std::array<std::string_view, 4> kKinds = {"human", "fixed", "future", "variable"};

std::expected<void, Error> check_item(const MappingRow& item) {
    if (std::find(kKinds.begin(), kKinds.end(), item.kind) == kKinds.end())
        return std::unexpected(Error::other("kind は human/fixed/future/variable のいずれか（受信: " + item.kind + "）"));
    // Trimming serves this test only: a name made of blanks is refused, while any other is stored
    // exactly as given.
    if (base::trim_unicode(item.account_name).empty()) return std::unexpected(Error::other("account_name が空"));
    return {};
}

// An absent text must become NULL, because the rebuild tells a whole-account row from a
// sub-account row by whether sub_account_name is there.
store::SqlValue text_or_null(const std::optional<std::string>& text) {
    return text ? store::SqlValue(*text) : store::SqlValue(nullptr);
}

// The column numbers follow the SELECT in load_mapping; change both together. The two NOT NULL
// columns are read as plain text, the other three as optional.
store::RowRead<MappingRow> read_mapping_row(store::Row row) {
    MappingRow out;
    auto account_id = store::read_opt_text(row, 0);
    if (!account_id) return std::unexpected(account_id.error());
    auto account_name = store::read_text(row, 1);
    if (!account_name) return std::unexpected(account_name.error());
    auto sub_id = store::read_opt_text(row, 2);
    if (!sub_id) return std::unexpected(sub_id.error());
    auto sub_name = store::read_opt_text(row, 3);
    if (!sub_name) return std::unexpected(sub_name.error());
    auto kind = store::read_text(row, 4);
    if (!kind) return std::unexpected(kind.error());
    return MappingRow{std::move(*account_id), std::move(*account_name), std::move(*sub_id), std::move(*sub_name),
                      std::move(*kind)};
}

// Deletes and inserts in one transaction, so other connections see either the old classification
// or the new one. An empty list is valid and leaves the table empty.
std::expected<void, Error> replace_all(const store::Db& db, const std::vector<MappingRow>& items) {
    auto tx = store::Transaction::begin(db, store::TxMode::Deferred);
    if (!tx) return std::unexpected(tx.error());
    if (auto r = store::run_script(db, "DELETE FROM expense_mapping"); !r) return std::unexpected(r.error());
    auto insert = store::Stmt::prepare(
        db,
        "INSERT INTO expense_mapping (source, genre, account_id, account_name, sub_account_id, sub_account_name, "
        "kind) VALUES ('torvanel','money',?1,?2,?3,?4,?5)");
    if (!insert) return std::unexpected(insert.error());
    // Items with the same names are not merged; each becomes its own row. The first failing insert
    // returns before the commit, so the delete above does not take effect either.
    for (const auto& item : items)
        if (auto r = insert->execute({text_or_null(item.account_id), item.account_name,
                                      text_or_null(item.sub_account_id), text_or_null(item.sub_account_name),
                                      item.kind});
            !r)
            return std::unexpected(r.error());
    if (auto r = tx->commit(); !r) return std::unexpected(r.error());
    return {};
}

}  // namespace

std::expected<void, Error> apply_expense_mapping(const store::Db& db) {
    if (auto r = store::run_script(db, kExpenseMappingScript); !r) return std::unexpected(r.error());
    return {};
}

// Makes the table before reading, so a database without any saved classification gives an empty
// list instead of an error.
std::expected<std::vector<MappingRow>, Error> load_mapping(const std::string& db_path) {
    auto db = store::open_db(db_path);
    if (!db) return std::unexpected(db.error());
    if (auto r = apply_expense_mapping(*db); !r) return std::unexpected(r.error());
    auto stmt = store::Stmt::prepare(*db,
                                     "SELECT account_id, account_name, sub_account_id, sub_account_name, kind FROM "
                                     "expense_mapping ORDER BY account_name, sub_account_name");
    if (!stmt) return std::unexpected(stmt.error());
    auto rows = store::query_all<MappingRow>(*stmt, read_mapping_row);
    if (!rows) return std::unexpected(rows.error());
    return std::move(*rows);
}

std::expected<std::int64_t, Error> save_mapping(const std::string& db_path, const std::vector<MappingRow>& items) {
    // Runs before the database is opened: one bad item among many refuses the whole save and
    // leaves the stored rows as they were. The error names the first problem found.
    for (const auto& item : items)
        if (auto ok = check_item(item); !ok) return std::unexpected(ok.error());
    auto db = store::open_db(db_path);
    if (!db) return std::unexpected(db.error());
    if (auto r = apply_expense_mapping(*db); !r) return std::unexpected(r.error());
    if (auto r = replace_all(*db, items); !r) return std::unexpected(r.error());
    // Equals the rows inserted, since replace_all succeeds only if every item went in.
    return static_cast<std::int64_t>(items.size());
}

std::expected<std::vector<MappingRow>, std::string> mapping_get(const store::AppState& state) {
    auto rows = load_mapping(state.db_path);
    if (!rows) return std::unexpected(store::message(rows.error()));
    return std::move(*rows);
}

// The save has committed by the time the rebuild starts; the rebuild opens the database anew and
// so reads the new classification. If the save fails, no rebuild is tried.
std::expected<std::int64_t, std::string> mapping_set(const store::AppState& state, MappingSetArgs args) {
    auto saved = save_mapping(state.db_path, args.items);
    if (!saved) return std::unexpected(store::message(saved.error()));
    // A failed rebuild is not the save's failure: the next one repeats it.
    (void)rebuild_divuv(state.db_path);
    return *saved;
}

}  // namespace money
