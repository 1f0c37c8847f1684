#include "sales/csv_frame.hpp"

#include "money/mf_period.hpp"

namespace sales {
namespace {

// The same four keys as the store's own migration: a second import of the
// same file then finds its rows already there.
constexpr std::string_view kUniqueKeysScript = R"sql(
CREATE UNIQUE INDEX IF NOT EXISTS ux_customer_name_email ON customer(name, COALESCE(email, ''));
CREATE UNIQUE INDEX IF NOT EXISTS ux_product_name ON product(name);
CREATE UNIQUE INDEX IF NOT EXISTS ux_atmark_month ON atmark(month);
CREATE UNIQUE INDEX IF NOT EXISTS ux_customer_month_natkey ON customer_month(customer_id, transacted_at, amount_incl, COALESCE(product_id, 0), COALESCE(memo, ''));
)sql";

constexpr std::size_t kPreviewRows = 5;
constexpr std::size_t kRawCut = 200;

}  // namespace

std::expected<store::Db, std::string> ensure_csv_unique_keys(const std::string& db_path) {
    // The full schema, not the bare opener: on a database that the program
    // has not upgraded yet the importers' added columns would be missing.
    auto db = store::open_torvanel_db(db_path);
    if (!db) return std::unexpected("DB オープン失敗: " + db.error());
    if (auto keys = store::run_script(*db, kUniqueKeysScript); !keys) return std::unexpected(keys.error());
    // One import is one transaction over a table and its indexes: with the
    // default 2 MB page cache a large file spills and rewrites the same
    // index pages into the log again and again.
    (void)store::run_script(*db, "PRAGMA cache_size = -65536");
    return std::move(*db);
}

std::expected<std::int64_t, std::string> insert_changes(const store::Db& db, store::Stmt& stmt,
                                                        const std::vector<store::SqlValue>& values) {
    if (auto run = stmt.execute(values); !run) return std::unexpected(run.error());
    return sqlite3_changes64(db.get());
}

std::expected<std::optional<std::int64_t>, std::string> query_first_id(store::Stmt& stmt,
                                                                       const std::vector<store::SqlValue>& values) {
    if (auto bound = stmt.rebind(values); !bound) return std::unexpected(bound.error());
    auto row = stmt.next_row();
    if (!row) return std::unexpected(row.error());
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

    auto tx = store::Transaction::begin(db, store::TxMode::Deferred);
    if (!tx) return std::unexpected("トランザクション開始失敗: " + tx.error());
    auto row = importer.make_row(*header);
    if (!row) return std::unexpected(row.error());

    for (std::size_t i = 1; i < records.size(); ++i) {
        const std::uint64_t line = i + 1;
        ++report.total_rows;
        CsvRowResult result = (*row)(records[i], line, report.preview.size() < kPreviewRows);
        switch (result.count) {
        case CsvRowResult::Count::Refused:
            ++report.skipped_error;
            report.errors.push_back(
                {line, std::move(result.reason), money::truncate_with_ellipsis(join_cells(records[i]), kRawCut)});
            break;
        case CsvRowResult::Count::Existing:
            ++report.skipped_existing;
            break;
        case CsvRowResult::Count::Inserted:
            ++report.inserted;
            break;
        }
        if (result.preview && report.preview.size() < kPreviewRows) report.preview.emplace_back(std::move(*result.preview));
    }
    if (auto done = tx->commit(); !done) return std::unexpected("コミット失敗: " + done.error());
    return report;
}

}  // namespace sales
