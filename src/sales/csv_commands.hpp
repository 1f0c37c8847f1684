// The nine CSV import commands: five take the file's bytes from the page,
// four read a file at a path (only a regular ".csv" file).
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "base/record_fields.hpp"
#include "sales/csv_report.hpp"
#include "store/app_state.hpp"

namespace sales {

struct CsvBytesArgs {
    std::string filename;
    base::Bytes bytes;
    std::optional<std::string> source;
    bool dry_run = false;
    DESCRIBE_ARGS(CsvBytesArgs, filename, bytes, source, dry_run);
};

struct CsvUtageBytesArgs {
    std::string filename;
    base::Bytes bytes;
    bool dry_run = false;
    DESCRIBE_ARGS(CsvUtageBytesArgs, filename, bytes, dry_run);
};

struct CsvPathArgs {
    std::string path;
    std::optional<std::string> source;
    bool dry_run = false;
    DESCRIBE_ARGS(CsvPathArgs, path, source, dry_run);
};

using CsvReply = std::expected<CsvImportReport, std::string>;

CsvReply csv_import_atmark_bytes(const store::AppState& state, CsvBytesArgs args);
CsvReply csv_import_product_bytes(const store::AppState& state, CsvBytesArgs args);
CsvReply csv_import_customer_bytes(const store::AppState& state, CsvBytesArgs args);
CsvReply csv_import_customer_month_bytes(const store::AppState& state, CsvBytesArgs args);
CsvReply csv_import_utage_uriage_bytes(const store::AppState& state, CsvUtageBytesArgs args);

CsvReply csv_import_atmark(const store::AppState& state, CsvPathArgs args);
CsvReply csv_import_product(const store::AppState& state, CsvPathArgs args);
CsvReply csv_import_customer(const store::AppState& state, CsvPathArgs args);
CsvReply csv_import_customer_month(const store::AppState& state, CsvPathArgs args);

// The decoded text of a regular file whose name ends in ".csv" (any case);
// "CSV ファイルだけを読めます" for anything else, before it is opened, so the
// page cannot have other files read. A file over 64 MiB is refused before
// it is read ("ファイルが大きすぎます（64 MB まで）"), as are such bytes.
struct CsvFileText {
    std::string text;
    std::string encoding;
};
std::expected<CsvFileText, std::string> read_csv_file(const std::string& path);

}  // namespace sales
