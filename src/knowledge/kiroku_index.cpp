/*
 * Rebuilds the records index from the Markdown notes and reports its state. A rebuild walks the
 * source folders, reads each note, cuts it into chunks and writes every chunk twice: as a row of
 * the full-text table and, under the same row id, as its short sequences. The state row, the mark
 * copied from it and the commit come last, in that order. The functions that take a database
 * return its error as it is; the two that take the application state open the database themselves
 * and turn any error into text.
 */
#include "knowledge/kiroku_index.hpp"

#include <algorithm>

#include "base/clock.hpp"
#include "base/text.hpp"
#include "base/text_readers.hpp"
#include "knowledge/kiroku_document.hpp"
#include "knowledge/kiroku_grams.hpp"
#include "knowledge/kiroku_sources.hpp"
#include "knowledge/path_text.hpp"
#include "knowledge/read_only_file.hpp"
#include "store/query.hpp"
#include "store/schema_core.hpp"

namespace knowledge {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kInsertChunk =
    "INSERT INTO kiroku_fts (title, body, source, path, doc_date) VALUES (?1, ?2, ?3, ?4, ?5)";
// The row always has id 1, so the first rebuild inserts it and each later one overwrites it
// through the conflict clause.
constexpr std::string_view kWriteState =
    "INSERT INTO kiroku_index_state (id, indexed_at, doc_count, chunk_count) VALUES (1, ?1, ?2, ?3) "
    "ON CONFLICT(id) DO UPDATE SET indexed_at = excluded.indexed_at, doc_count = excluded.doc_count, "
    "chunk_count = excluded.chunk_count";

// Gives nothing for a file that cannot be read, is larger than kMaxNoteBytes or is not valid
// UTF-8; rebuild counts all of these as skipped.
std::optional<std::string> read_utf8_file(const fs::path& p) {
    auto text = read_whole_file(p, kMaxNoteBytes);
    if (!text || !base::is_valid_utf8(*text)) return std::nullopt;
    return text;
}

std::vector<std::string> labels_of(const std::vector<KirokuSourceFolder>& sources) {
    std::vector<std::string> labels;
    for (const auto& s : sources) labels.push_back(s.label);
    return labels;
}

std::int64_t as_i64(std::uint64_t n) { return static_cast<std::int64_t>(n); }

// Writes one document's chunks; the engine's text on failure.
std::expected<void, store::Error> insert_document(const store::Db& db, const fs::path& file, std::string_view text,
                                                  std::string_view label, KirokuReindexReport& report) {
    const std::string path = path_text(file);
    const std::string title = kiroku_title(text, file);
    const auto date = kiroku_document_date(text, file);
    // A note without a date is stored with NULL, which a search reads back as an absent doc_date.
    const store::SqlValue date_value = date ? store::SqlValue(*date) : store::SqlValue(nullptr);
    const std::string source = kiroku_source_label(label, path);
    for (const auto& chunk : kiroku_chunks(text)) {
        if (auto inserted = store::execute_with_params(db, kInsertChunk, {title, chunk, source, path, date_value});
            !inserted)
            return std::unexpected(inserted.error());
        // The row id has to be taken before anything else is inserted on this connection. The
        // short-term search looks chunks up in kiroku_fts by the ids stored here, so another id
        // would name the wrong chunk.
        if (auto grams = add_kiroku_grams(db, sqlite3_last_insert_rowid(db.get()), chunk); !grams)
            return std::unexpected(grams.error());
        ++report.chunk_count;
    }
    // Counted once per note: a note of three chunks adds 3 to chunk_count and 1 here.
    ++report.doc_count;
    return {};
}

std::expected<KirokuReindexReport, store::Error> rebuild(const store::Db& db) {
    if (auto schema = store::apply_records_search(db); !schema) return std::unexpected(schema.error());
    const auto sources = kiroku_source_folders();
    KirokuReindexReport report;
    report.sources_found = labels_of(sources);

    // Immediate mode takes the write lock before the tables are emptied, and it is held while the
    // notes are read. Each error return below leaves without the commit, so the emptied tables are
    // never kept.
    auto tx = store::Transaction::begin(db, store::TxMode::Immediate);
    if (!tx) return std::unexpected(tx.error());
    if (auto emptied = store::run_script(db, "DELETE FROM kiroku_fts;"); !emptied) return std::unexpected(emptied.error());
    if (auto emptied = clear_kiroku_grams(db); !emptied) return std::unexpected(emptied.error());
    for (const auto& source : sources) {
        std::vector<fs::path> files;
        walk_markdown_files(source.folder, files);
        for (const auto& file : files) {
            // MEMORY.md is left out by its exact name, without being read. With ten files found,
            // one of them MEMORY.md and one only white space, doc_count ends at 8 and skipped at
            // 2.
            auto text = file.filename() == "MEMORY.md" ? std::nullopt : read_utf8_file(file);
            if (!text || base::trim_unicode(*text).empty()) {
                ++report.skipped;
                continue;
            }
            if (auto written = insert_document(db, file, *text, source.label, report); !written)
                return std::unexpected(written.error());
        }
    }
    auto state = store::execute_with_params(
        db, kWriteState, {base::now_timestamp(), as_i64(report.doc_count), as_i64(report.chunk_count)});
    if (!state) return std::unexpected(state.error());
    // Must follow the state row, since it copies it, and stay inside the transaction, so that both
    // tables change together.
    if (auto marked = mark_kiroku_grams(db); !marked) return std::unexpected(marked.error());
    if (auto committed = tx->commit(); !committed) return std::unexpected(committed.error());
    return report;
}

}  // namespace

std::expected<KirokuReindexReport, store::Error> reindex_kiroku(const store::Db& db) {
    return rebuild(db);
}

std::expected<KirokuIndexState, store::Error> read_kiroku_index_state(const store::Db& db) {
    if (auto schema = store::apply_records_search(db); !schema) return std::unexpected(schema.error());
    KirokuIndexState state;
    // The folders are looked up at each call and not stored, so they can differ from those of the
    // last rebuild.
    state.sources_found = labels_of(kiroku_source_folders());
    auto stmt = store::Stmt::prepare(db, "SELECT indexed_at, doc_count, chunk_count FROM kiroku_index_state WHERE id = 1");
    // A statement that cannot be prepared is answered like a missing row, with zero counts and no
    // time, not as an error.
    if (!stmt) return state;
    // A row that cannot be read counts as no row.
    auto row = store::query_one<KirokuIndexState>(*stmt, [&](store::Row r) -> store::RowRead<KirokuIndexState> {
        auto at = store::read_text(r, 0);
        auto docs = store::read_integer(r, 1);
        auto chunks = store::read_integer(r, 2);
        if (!at) return std::unexpected(at.error());
        if (!docs) return std::unexpected(docs.error());
        if (!chunks) return std::unexpected(chunks.error());
        // A negative count becomes 0; the cast alone would turn -1 into the largest 64-bit value.
        auto count = [](std::int64_t n) { return static_cast<std::uint64_t>(std::max<std::int64_t>(n, 0)); };
        // The values go in by member order, chunks before documents, the reverse of the query's
        // columns.
        return KirokuIndexState{count(*chunks), count(*docs), std::move(*at), state.sources_found};
    });
    if (row) state = std::move(*row);
    return state;
}

namespace {

// Opens the application database (its opener's text on failure), runs
// `work` on it and gives the record or the database error's display text.
template <class Work>
auto on_app_db(const store::AppState& state, Work work)
    -> std::expected<typename decltype(work(std::declval<const store::Db&>()))::value_type, std::string> {
    // The database is local to this call, so the result of `work` must not refer to it.
    auto db = store::open_torvanel_db(state.db_path);
    if (!db) return std::unexpected(store::message(db.error()));
    auto result = work(*db);
    if (!result) return std::unexpected(store::message(result.error()));
    return std::move(*result);
}

}  // namespace

std::expected<KirokuReindexReport, std::string> kiroku_reindex(const store::AppState& state) {
    return on_app_db(state, reindex_kiroku);
}

std::expected<KirokuIndexState, std::string> kiroku_status(const store::AppState& state) {
    return on_app_db(state, read_kiroku_index_state);
}

}  // namespace knowledge
