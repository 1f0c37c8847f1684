// What every CSV import answers: the counts of the records read, the
// refused records with their reasons, and a preview of the first rows taken.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "base/json.hpp"
#include "base/record_fields.hpp"

namespace sales {

struct CsvErrorRow {
    std::uint64_t line = 0;  // the record number, the header being 1
    std::string reason;
    std::string raw;  // the cells joined with commas, cut to 200 characters
    friend bool operator==(const CsvErrorRow&, const CsvErrorRow&) = default;

    DESCRIBE_RECORD(CsvErrorRow, line, reason, raw);
};
inline base::Json to_json(const CsvErrorRow& row) { return base::fields_to_json(row); }

// A report lists at most this many refused records; skipped_error counts
// them all.
inline constexpr std::size_t kCsvErrorRows = 500;

struct CsvImportReport {
    std::string table;
    bool dry_run = false;
    std::string encoding;
    std::string source;
    std::uint64_t total_rows = 0;
    std::uint64_t inserted = 0;
    std::uint64_t skipped_existing = 0;
    std::uint64_t skipped_error = 0;
    std::vector<CsvErrorRow> errors;  // the first kCsvErrorRows refused records
    std::vector<base::Json> preview;  // generic objects: keys in ascending order
    // Customers' aggregated totals that purchases imported one by one took
    // the place of (csv_aggregates.hpp); in a dry run, those that would go.
    std::uint64_t replaced_aggregates = 0;
    // Records of rows already stored whose stored values the import changed
    // (a customer's new total or earlier first date); counted here and not
    // in skipped_existing.
    std::uint64_t updated = 0;
    // The import ended the sample (own_data.hpp); in a dry run, the real
    // import would.
    bool demo_data_removed = false;

    DESCRIBE_RECORD(CsvImportReport, table, dry_run, encoding, source, total_rows, inserted, skipped_existing,
                    skipped_error, errors, preview, replaced_aggregates, updated, demo_data_removed);
};
inline base::Json to_json(const CsvImportReport& report) { return base::fields_to_json(report); }

inline CsvImportReport new_csv_import_report(std::string table, std::string source, bool dry_run,
                                             std::string encoding) {
    CsvImportReport report;
    report.table = std::move(table);
    report.source = std::move(source);
    report.dry_run = dry_run;
    report.encoding = std::move(encoding);
    return report;
}

}  // namespace sales
