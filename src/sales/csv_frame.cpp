#include "sales/csv_frame.hpp"

#include <algorithm>

#include "base/text.hpp"
#include "sample/own_data.hpp"

namespace sales {
namespace {

constexpr std::size_t kPreviewRows = 5;
constexpr std::size_t kRawCut = 200;

std::string raw_of(const CsvRecord& record) { return base::truncate_with_ellipsis(join_cells(record), kRawCut); }

// A queued record's raw text from its place in the file.
std::string raw_of_text(std::string_view text) {
    CsvReader again(text);
    CsvRecord record;
    return again.next(record) ? raw_of(record) : std::string();
}

std::string fault_reason(const CsvReader& reader, std::uint64_t line) {
    if (reader.fault() == CsvFault::OpenQuote)
        return "引用符が閉じていません（" + std::to_string(reader.quote_line()) + " 行目から）";
    return std::to_string(line) + " 行目：長すぎます（1 行は 1 MB、1 つの欄は 64 KB まで）";
}

// The report's error rows: the first kCsvErrorRows refused records by
// record number, every one counted; the raw text is made only for a row
// kept. A queued record's refusal comes after records
// read behind it, so the rows are put in order at the end; until then the
// largest number kept is known, so that the usual refusal past a full list
// costs nothing.
class ErrorList {
public:
    explicit ErrorList(CsvImportReport& report) : report_(report) {}
    template <class MakeRaw>
    void refuse(std::uint64_t line, std::string reason, MakeRaw raw) {
        ++report_.skipped_error;
        auto& rows = report_.errors;
        if (rows.size() < kCsvErrorRows) {
            rows.push_back({line, std::move(reason), raw()});
            largest_ = std::max(largest_, line);
            return;
        }
        if (line > largest_) return;
        auto last = std::max_element(rows.begin(), rows.end(), by_line);
        *last = {line, std::move(reason), raw()};
        largest_ = std::max_element(rows.begin(), rows.end(), by_line)->line;
    }
    void finish() { std::stable_sort(report_.errors.begin(), report_.errors.end(), by_line); }

private:
    static bool by_line(const CsvErrorRow& a, const CsvErrorRow& b) { return a.line < b.line; }
    CsvImportReport& report_;
    std::uint64_t largest_ = 0;
};

// The end of an import whose transaction a store error has rolled back:
// nothing of it is stored, as when its commit fails.
std::string lost(const store::Db& db) { return "コミット失敗: " + db.error_text(); }

}  // namespace

std::expected<store::Db, std::string> ensure_csv_unique_keys(const std::string& db_path, const CsvTableKey& key) {
    // The full schema, not the bare opener: on a database that the program
    // has not upgraded yet the importers' added columns would be missing.
    auto db = store::open_torvanel_db(db_path);
    if (!db) return std::unexpected("DB オープン失敗: " + store::message(db.error()));
    if (auto made = make_table_key(*db, key); !made) return std::unexpected(made.error());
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
    // Records are read one at a time and let go: what an import holds is
    // the text, the record at hand and the report's first rows.
    CsvReader reader(input.text);
    CsvRecord record;
    if (!reader.next(record)) return std::unexpected("CSV が空です");
    if (reader.fault() != CsvFault::None) return std::unexpected(fault_reason(reader, 1));
    auto header = require_csv_headers(record, importer.required);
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

    ErrorList errors(report);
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
    // The records waiting for the importer's writer: their numbers and
    // their place in the text, read again only for a refusal's raw text.
    std::vector<std::pair<std::uint64_t, std::string_view>> queued;
    auto write_queued = [&] {
        if (queued.empty()) return;
        std::vector<CsvRowResult> results;
        if (importer.write_queued) results = importer.write_queued();
        for (std::size_t k = 0; k < queued.size(); ++k) {
            auto count = k < results.size() ? results[k].count : CsvRowResult::Count::Refused;
            if (count != CsvRowResult::Count::Refused) {
                tally(count);
            } else {
                errors.refuse(queued[k].first,
                              k < results.size() ? std::move(results[k].reason) : std::string("SQL: 書き込み結果がありません"),
                              [&] { return raw_of_text(queued[k].second); });
            }
        }
        queued.clear();
    };

    std::uint64_t line = 1;
    while (reader.next(record)) {
        ++line;
        ++report.total_rows;
        if (reader.fault() != CsvFault::None) {
            errors.refuse(line, fault_reason(reader, line), [&] { return raw_of(record); });
            continue;
        }
        CsvRowResult result = (*row)(record, line, report.preview.size() < kPreviewRows);
        switch (result.count) {
        case CsvRowResult::Count::Refused:
            errors.refuse(line, std::move(result.reason), [&] { return raw_of(record); });
            break;
        case CsvRowResult::Count::Existing:
        case CsvRowResult::Count::PassedOver:
        case CsvRowResult::Count::Inserted:
        case CsvRowResult::Count::Updated:
            tally(result.count);
            break;
        case CsvRowResult::Count::Queued:
            queued.emplace_back(line, reader.record_text());
            if (queued.size() >= kQueuedRows) write_queued();
            break;
        }
        if (result.preview && report.preview.size() < kPreviewRows) report.preview.emplace_back(std::move(*result.preview));
        if (transaction_lost(db)) return std::unexpected(lost(db));
    }
    write_queued();
    if (transaction_lost(db)) return std::unexpected(lost(db));
    errors.finish();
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
