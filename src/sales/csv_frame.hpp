// The frame every CSV importer runs in: the unique keys, the row loop with
// its counts, error rows and preview, one transaction and the dry run.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "sales/csv_cells.hpp"
#include "sales/csv_keys.hpp"
#include "sales/csv_report.hpp"
#include "store/db.hpp"

namespace sales {

// What an importer decided for one data record. Updated: the record's row
// was stored already and the import changed its stored values. PassedOver:
// the importer leaves the record out without an error. Queued: the
// record waits to be written with others; its result comes from the
// importer's writer of queued records (CsvImporter::write_queued).
struct CsvRowResult {
    enum class Count { Inserted, Updated, Existing, PassedOver, Refused, Queued };
    Count count = Count::Refused;
    std::string reason;                       // for Refused
    std::optional<base::JsonObject> preview;  // offered to the preview (first five kept)

    static CsvRowResult refused(std::string reason) { return {Count::Refused, std::move(reason), std::nullopt}; }
    static CsvRowResult existing() { return {Count::Existing, {}, std::nullopt}; }
    static CsvRowResult updated() { return {Count::Updated, {}, std::nullopt}; }
    static CsvRowResult passed_over() { return {Count::PassedOver, {}, std::nullopt}; }
    static CsvRowResult inserted(std::optional<base::JsonObject> preview) {
        return {Count::Inserted, {}, std::move(preview)};
    }
    static CsvRowResult queued() { return {Count::Queued, {}, std::nullopt}; }
};

// One data record: its cells and its record number; `want_preview` is false
// once the preview is full, so that no preview object is built in vain. Only
// such a record may be queued: a queued record offers no preview.
using CsvRowFn = std::function<CsvRowResult(const CsvRecord& record, std::uint64_t line, bool want_preview)>;
// Writes the records queued so far; their results in the order queued (none
// of them Queued).
using CsvQueueFn = std::function<std::vector<CsvRowResult>()>;

// What an importer gives the frame: its table, its required header names and
// a maker of its row step, called once with the header inside the
// transaction (so that its statements are prepared once per import). An
// importer that queues records also gives their writer: the frame calls it
// once kQueuedRows records wait, and before the commit.
struct CsvImporter {
    std::string_view table;
    std::vector<std::string_view> required;
    std::function<std::expected<CsvRowFn, std::string>(const CsvHeader& header)> make_row;
    CsvQueueFn write_queued = {};
};
inline constexpr std::size_t kQueuedRows = 64;

// The import's inputs as every importer receives them. A dry run writes as
// an import does, in the import's transaction, and the frame rolls it back
// at the end: its counts are the import's, and nothing of it is stored.
struct CsvInput {
    std::string_view text;
    std::string source_label;
    bool dry_run = false;
    std::string encoding;
};

// Whether the import's transaction has ended under it: a store error such
// as a full disk makes the engine roll back the whole transaction, and
// whatever is written after that is stored at once, outside it.
inline bool transaction_lost(const store::Db& db) { return sqlite3_get_autocommit(db.get()) != 0; }

// The frame's row loop: "CSV が空です", the header check, BEGIN, each record
// counted in exactly one of inserted / updated / skipped_existing /
// skipped_error, COMMIT (for a dry run, ROLLBACK).
std::expected<CsvImportReport, std::string> run_csv_import(const store::Db& db, const CsvInput& input,
                                                           const CsvImporter& importer);

// Opens the database and makes the natural key of the import's own table
// (csv_keys.hpp), or says why it cannot.
std::expected<store::Db, std::string> ensure_csv_unique_keys(const std::string& db_path, const CsvTableKey& key);

// Runs a prepared insert: the number of rows it changed, or the store's text.
std::expected<std::int64_t, std::string> insert_changes(const store::Db& db, store::Stmt& stmt,
                                                        const std::vector<store::SqlValue>& values);

// The count of a record whose insert changed `changed` rows. A dry run
// offers the preview of every record that passed its checks, an import
// that of the records it inserted.
CsvRowResult insert_result(std::int64_t changed, std::optional<base::JsonObject> preview, bool dry_run);

// The id in the first column of a lookup's first row; none without a row.
std::expected<std::optional<std::int64_t>, std::string> query_first_id(store::Stmt& stmt,
                                                                       const std::vector<store::SqlValue>& values);

// A trimmed cell as a bound value: NULL when empty.
store::SqlValue text_or_null(std::string_view text);
store::SqlValue integer_or_null(std::optional<std::int64_t> value);
store::SqlValue optional_text(const std::optional<std::string>& value);

}  // namespace sales
