/*
 * Adds the advisor's part to a file that already has the core tables: one batch script, then
 * single column additions, then a second script for indexes. SQLite's ALTER TABLE has no IF NOT
 * EXISTS, so ensure_schema sends each entry of kColumns through add_column_if_missing, which looks
 * before it adds. The first error ends the pass, and a later pass finds the finished parts in
 * place and goes on from there.
 */
#include "store/schema_advisor.hpp"

#include "store/schema_upgrades.hpp"

namespace store {

namespace {

constexpr std::string_view kSanboMessageScript = R"sql(
CREATE TABLE IF NOT EXISTS sanbo_message (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  source TEXT NOT NULL DEFAULT 'torvanel',
  genre TEXT NOT NULL DEFAULT 'operation',
  incident_id INTEGER NOT NULL REFERENCES incident(id),
  role TEXT NOT NULL,
  body TEXT NOT NULL,
  sent_at TEXT NOT NULL DEFAULT (datetime('now')),
  dify_message_id TEXT,
  created_at TEXT NOT NULL DEFAULT (datetime('now'))
);
CREATE INDEX IF NOT EXISTS idx_sanbo_message_incident ON sanbo_message(incident_id);
)sql";

// Kept apart from the first script because the core CREATE TABLE has neither column: on a new file
// they exist only after the kColumns loop, and an index on an absent column fails even with IF NOT
// EXISTS.
constexpr std::string_view kIncidentStateIndexesScript = R"sql(
CREATE INDEX IF NOT EXISTS idx_incident_archived_at ON incident(archived_at);
CREATE INDEX IF NOT EXISTS idx_incident_deleted_at ON incident(deleted_at);
)sql";

struct AdvisorColumn {
    std::string_view table;
    // A NOT NULL declaration needs a non-null default, or SQLite refuses to add the column; with
    // DEFAULT 'B', rows stored before the change read as 'B'.
    ColumnDef column;
};

// In the order the columns were introduced.
constexpr AdvisorColumn kColumns[] = {
    {"incident", {"conversation_id", "TEXT"}},
    {"incident", {"next_topic", "TEXT"}},
    {"incident", {"prev_summary", "TEXT"}},
    {"incident", {"finished_at", "TEXT"}},
    {"incident", {"engine", "TEXT NOT NULL DEFAULT 'B'"}},
    {"decision", {"incident_id", "INTEGER REFERENCES incident(id)"}},
    {"decision", {"reported_at", "TEXT"}},
    {"incident", {"title", "TEXT"}},
    {"incident", {"archived_at", "TEXT"}},
    {"incident", {"deleted_at", "TEXT"}},
};

// Letters, digits and "_", not starting with a digit: a name that cannot
// change what the statement it is written into does.
bool plain_identifier(std::string_view name) {
    // The empty test comes first because name[0] is read right after it.
    if (name.empty() || (name[0] >= '0' && name[0] <= '9')) return false;
    for (char c : name)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_')) return false;
    return true;
}

}  // namespace

std::expected<void, Error> add_column_if_missing(const Db& db, std::string_view table, std::string_view column,
                                                 std::string_view declaration) {
    // The names are written into the SQL text; they come from the constants
    // above, and anything else is refused rather than run.
    if (!plain_identifier(table) || !plain_identifier(column))
        return std::unexpected(
            Error::other("表や列の名前に使えない文字があります: " + std::string(table) + "." + std::string(column)));
    // A table that does not exist lists no columns, so it counts as a missing column here and the
    // ALTER TABLE then reports the error.
    auto present = column_exists(db, table, column);
    if (!present) return std::unexpected(present.error());
    if (*present) return {};
    return add_column(db, table, ColumnDef{column, declaration});
}

std::expected<void, Error> ensure_schema(const Db& db) {
    if (auto r = run_script(db, kSanboMessageScript); !r) return r;
    for (const auto& c : kColumns)
        if (auto r = add_column_if_missing(db, c.table, c.column.name, c.column.declaration); !r) return r;
    return run_script(db, kIncidentStateIndexesScript);
}

}  // namespace store
