// The skeleton of the database (fourteen tables) and the small table scripts
// that every opener runs right after it: the accounting sync log, the triage
// table and the records-search tables. Each script is a batch of statements
// that are safe to repeat.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "store/db.hpp"

namespace store {

// The fourteen core tables, CREATE TABLE IF NOT EXISTS each; no index, no row.
extern const std::string_view kCoreSchemaScript;
// mf_sync_log.
extern const std::string_view kSyncLogScript;
// seiri_incident and its two indexes.
extern const std::string_view kTriageScript;
// kiroku_fts (FTS5, trigram) and kiroku_index_state.
extern const std::string_view kRecordsSearchScript;

// Each runs its script as one batch; the engine's message on failure.
std::expected<void, Error> apply_core_schema(const Db& db);
std::expected<void, Error> apply_sync_log(const Db& db);
std::expected<void, Error> apply_triage(const Db& db);
std::expected<void, Error> apply_records_search(const Db& db);

}  // namespace store
