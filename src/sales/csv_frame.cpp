#include "sales/csv_frame.hpp"

#include <algorithm>

#include "base/text.hpp"
#include "sample/own_data.hpp"
#include "store/unique_keys.hpp"

namespace sales {
namespace {

// The open makes these keys too, but leaves out one that stored rows break;
// an import, whose second run of the same file must find its rows already
// there, fails instead with the engine's text. The purchase key in its
// narrow form: where the open has made the wide one, this finds it there.
constexpr std::string_view kNarrowPurchaseKey =
    "CREATE UNIQUE INDEX IF NOT EXISTS ux_customer_month_natkey ON customer_month(customer_id, transacted_at, "
    "amount_incl, COALESCE(product_id, 0), COALESCE(memo, ''))";

std::expected<void, std::string> make_import_keys(const store::Db& db) {
    for (const auto& key : store::kCsvImportKeys)
        if (auto made = store::run_script(db, store::create_key_sql(key)); !made)
            return store::detail_of(std::move(made));
    return store::detail_of(store::run_script(db, kNarrowPurchaseKey));
}

constexpr std::size_t kPreviewRows = 5;
constexpr std::size_t kRawCut = 200;

// The end of an import whose transaction a store error has rolled back:
// nothing of it is stored, as when its commit fails.
std::string lost(const store::Db& db) { return "コミット失敗: " + db.error_text(); }

}  // namespace

std::expected<store::Db, std::string> ensure_csv_unique_keys(const std::string& db_path) {
    // The full schema, not the bare opener: on a database that the program
    // has not upgraded yet the importers' added columns would be missing.
    auto db = store::open_torvanel_db(db_path);
    if (!db) return std::unexpected("DB オープン失敗: " + store::message(db.error()));
    if (auto keys = make_import_keys(*db); !keys) return std::unexpected(keys.error());
    // One import is one transaction over a table and its indexes: with the
    // default 2 MB page cache a large file spills and rewrites the same
    // index pages into the log again and again.
    (void)store::run_script(*db, "PRAGMA cache_size = -65536");
    return std::move(*db);
}

std::expected<std::int64_t, std::string> insert_changes(const store::Db& db, store::Stmt& stmt,
                                                        const std::vector<store::SqlValue>& values) {
    // A record writes with several statements: once one of them has lost
    // the transaction, the others would be stored at once, outside it (a
    // dry run's too). They fail instead, with the error that ended it.
    if (transaction_lost(db)) return std::unexpected(db.error_text());
    if (auto run = stmt.execute(values); !run) return std::unexpected(run.error().detail);
    return sqlite3_changes64(db.get());
}

CsvRowResult insert_result(std::int64_t changed, std::optional<base::JsonObject> preview, bool dry_run) {
    if (changed == 1) return CsvRowResult::inserted(std::move(preview));
    CsvRowResult result = CsvRowResult::existing();
    if (dry_run) result.preview = std::move(preview);
    return result;
}

std::expected<std::optional<std::int64_t>, std::string> query_first_id(store::Stmt& stmt,
                                                                       const std::vector<store::SqlValue>& values) {
    if (auto bound = stmt.rebind(values); !bound) return std::unexpected(bound.error().detail);
    auto row = stmt.next_row();
    if (!row) return std::unexpected(row.error().detail);
    std::optional<std::int64_t> id;
    if (*row) id = sqlite3_column_int64(stmt.get(), 0);
    sqlite3_reset(stmt.get());  // lets go of the read at once
    return id;
}

store::SqlValue integer_or_null(std::optional<std::int64_t> value) {
    if (value) return *value;
    return nullptr;
}

store::SqlValue optional_text(const std::optional<std::string>& value) {
    if (value) return *value;
    return nullptr;
}

store::SqlValue text_or_null(std::string_view text) {
    if (text.empty()) return nullptr;
    return std::string(text);
}

std::expected<CsvImportReport, std::string> run_csv_import(const store::Db& db, const CsvInput& input,
                                                           const CsvImporter& importer) {
    CsvImportReport report =
        new_csv_import_report(std::string(importer.table), input.source_label, input.dry_run, input.encoding);
    std::vector<CsvRecord> records = tokenize_csv(input.text);
    if (records.empty()) return std::unexpected("CSV が空です");
    auto header = require_csv_headers(records.front(), importer.required);
    if (!header) return std::unexpected(header.error());

    // The write lock from the start: the rows are looked up before they are
    // written, and a deferred transaction whose reads another connection's
    // write has overtaken can no longer write at all, so every row after
    // such a write would be refused. Taken at the start, the lock is waited
    // for, and holds off other writers until the commit.
    auto tx = store::Transaction::begin(db, store::TxMode::Immediate);
    if (!tx) return std::unexpected("トランザクション開始失敗: " + tx.error().detail);
    // The owner's rows meet his own data only, in a dry run too, so that its
    // counts are the import's.
    auto sample_end = sample::end_sample_for_own_rows(db);
    if (!sample_end) return std::unexpected("サンプルデータを消せません: " + sample_end.error());
    auto row = importer.make_row(*header);
    if (!row) return std::unexpected(row.error());

    auto refuse = [&](std::size_t i, std::string reason) {
        ++report.skipped_error;
        report.errors.push_back(
            {i + 1, std::move(reason), base::truncate_with_ellipsis(join_cells(records[i]), kRawCut)});
    };
    // A dry run writes as the import does and rolls it back, so that it
    // knows whether the import would store anything; its report counts
    // every record that passed its checks as one to insert, stored already
    // or not. Records the importer passed over count as such in both.
    std::uint64_t stored = 0;  // records whose write inserted or changed a row
    auto tally = [&](CsvRowResult::Count count) {
        using Count = CsvRowResult::Count;
        if (count == Count::Inserted || count == Count::Updated) ++stored;
        if (count == Count::PassedOver || (count == Count::Existing && !input.dry_run)) {
            ++report.skipped_existing;
        } else if (count == Count::Updated && !input.dry_run) {
            ++report.updated;
        } else {
            ++report.inserted;
        }
    };
    std::vector<std::size_t> queued;  // the records waiting for the importer's writer
    bool settled_refusal = false;     // a queued record refused after later ones
    auto write_queued = [&] {
        if (queued.empty()) return;
        std::vector<CsvRowResult> results;
        if (importer.write_queued) results = importer.write_queued();
        for (std::size_t k = 0; k < queued.size(); ++k) {
            auto count = k < results.size() ? results[k].count : CsvRowResult::Count::Refused;
            if (count != CsvRowResult::Count::Refused) {
                tally(count);
            } else {
                refuse(queued[k], k < results.size() ? std::move(results[k].reason) : std::string("SQL: 書き込み結果がありません"));
                settled_refusal = true;
            }
        }
        queued.clear();
    };

    for (std::size_t i = 1; i < records.size(); ++i) {
        const std::uint64_t line = i + 1;
        ++report.total_rows;
        CsvRowResult result = (*row)(records[i], line, report.preview.size() < kPreviewRows);
        switch (result.count) {
        case CsvRowResult::Count::Refused:
            refuse(i, std::move(result.reason));
            break;
        case CsvRowResult::Count::Existing:
        case CsvRowResult::Count::PassedOver:
        case CsvRowResult::Count::Inserted:
        case CsvRowResult::Count::Updated:
            tally(result.count);
            break;
        case CsvRowResult::Count::Queued:
            queued.push_back(i);
            if (queued.size() >= kQueuedRows) write_queued();
            break;
        }
        if (result.preview && report.preview.size() < kPreviewRows) report.preview.emplace_back(std::move(*result.preview));
        if (transaction_lost(db)) return std::unexpected(lost(db));
    }
    write_queued();
    if (transaction_lost(db)) return std::unexpected(lost(db));
    // A queued record's refusal came after the records read behind it.
    if (settled_refusal)
        std::stable_sort(report.errors.begin(), report.errors.end(),
                         [](const CsvErrorRow& a, const CsvErrorRow& b) { return a.line < b.line; });
    // A dry run ends here: its writes, and the sample it removed, go with
    // the transaction.
    if (input.dry_run) {
        report.demo_data_removed = sample_end->removed && stored + report.replaced_aggregates > 0;
        tx->rollback();
        return report;
    }
    auto done = sample::finish_own_write(db, *tx, *sample_end);
    if (!done) return std::unexpected("コミット失敗: " + done.error().detail);
    report.demo_data_removed = *done;
    return report;
}

}  // namespace sales
