/*
 * Carries out the CSV import commands, each a thin call that pairs its arguments with one fixed
 * target. from_bytes decodes bytes handed over by the caller, while from_path has read_csv_file
 * check, read and decode a file. Both end in run_import, which opens the database with the
 * target's unique keys ensured and then calls its importer. A failure before that call is returned
 * as the reply's message, and the importer does not run.
 */
#include "sales/csv_commands.hpp"

#include <cstring>

#include "base/regular_file.hpp"
#include "sales/csv_decode.hpp"
#include "sales/csv_importers.hpp"

namespace sales {
namespace {

constexpr std::string_view kOnlyCsv = "CSV ファイルだけを読めます";
// A file past this is refused before it is decoded: its text, the records
// read from it and the rows written cost several times its size.
constexpr std::size_t kMaxCsvBytes = std::size_t{64} << 20;
constexpr std::string_view kTooLarge = "ファイルが大きすぎます（64 MB まで）";

// An importer and the key of the table it writes.
struct CsvTarget {
    CsvImportFn import;
    // This is a reference, so the key it names must live as long as the target, which here is the
    // whole run of the program.
    const CsvTableKey& key;
};
// The command that takes bytes and the one that takes a path use the same target, so both write by
// the same importer and key. kUtageSales is used with bytes only.
const CsvTarget kAtmark{import_atmark_csv, kAtmarkTableKey};
const CsvTarget kProduct{import_product_csv, kProductTableKey};
const CsvTarget kCustomer{import_customer_csv, kCustomerTableKey};
const CsvTarget kPurchases{import_customer_month_csv, kPurchaseTableKey};
const CsvTarget kUtageSales{import_utage_sales_csv, kPaymentTableKey};

bool has_csv_extension(std::string_view path) {
    // A shorter path would make size() - 4 wrap around to a huge position, and substr would throw.
    if (path.size() < 4) return false;
    std::string tail(path.substr(path.size() - 4));
    for (char& c : tail)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return tail == ".csv";
}

CsvReply run_import(const store::AppState& state, const CsvTarget& target, std::string text, std::string encoding,
                    std::string label, bool dry_run) {
    // The keys are ensured before the importer gets the database. This happens for a dry run too,
    // since dry_run is only passed on to the importer.
    auto db = ensure_csv_unique_keys(state.db_path, target.key);
    if (!db) return std::unexpected(db.error());
    return target.import(*db, {text, std::move(label), dry_run, std::move(encoding)});
}

// args is a non-const reference so that the raw bytes can be let go before the import starts. The
// caller must not count on them afterwards.
CsvReply from_bytes(const store::AppState& state, const CsvTarget& target, CsvBytesArgs& args) {
    if (args.bytes.data.size() > kMaxCsvBytes) return std::unexpected(std::string(kTooLarge));
    auto decoded = decode_csv_bytes(args.bytes.data);
    args.bytes.data = {};  // the text holds the file now
    return run_import(state, target, std::move(decoded.text), std::move(decoded.encoding),
                      csv_source_label(args.filename, args.source), args.dry_run);
}

CsvReply from_path(const store::AppState& state, const CsvTarget& target, const CsvPathArgs& args) {
    auto file = read_csv_file(args.path);
    if (!file) return std::unexpected(file.error());
    return run_import(state, target, std::move(file->text), std::move(file->encoding),
                      csv_source_label(args.path, args.source), args.dry_run);
}

}  // namespace

std::expected<CsvFileText, std::string> read_csv_file(const std::string& path) {
    auto unreadable = [&](int err) { return std::unexpected(path + " を読めません: " + std::strerror(err)); };
    if (!has_csv_extension(path)) return std::unexpected(std::string(kOnlyCsv));
    auto bytes = base::files::read_regular_file(path, base::files::Links::refuse, kMaxCsvBytes);
    if (!bytes) {
        // Something that is not a regular file gets the same message as a wrong extension. Only a
        // system error names the path and the reason.
        switch (bytes.error().kind) {
            case base::files::ReadFailure::Kind::not_regular: return std::unexpected(std::string(kOnlyCsv));
            case base::files::ReadFailure::Kind::too_large: return std::unexpected(std::string(kTooLarge));
            case base::files::ReadFailure::Kind::system: return unreadable(bytes.error().err);
        }
    }
    auto decoded = decode_csv_bytes(std::move(*bytes));
    return CsvFileText{std::move(decoded.text), std::move(decoded.encoding)};
}

CsvReply csv_import_atmark_bytes(const store::AppState& state, CsvBytesArgs args) {
    return from_bytes(state, kAtmark, args);
}
CsvReply csv_import_product_bytes(const store::AppState& state, CsvBytesArgs args) {
    return from_bytes(state, kProduct, args);
}
CsvReply csv_import_customer_bytes(const store::AppState& state, CsvBytesArgs args) {
    return from_bytes(state, kCustomer, args);
}
CsvReply csv_import_customer_month_bytes(const store::AppState& state, CsvBytesArgs args) {
    return from_bytes(state, kPurchases, args);
}
CsvReply csv_import_utage_uriage_bytes(const store::AppState& state, CsvUtageBytesArgs args) {
    // These arguments carry no source, so the label is always made from the file name: "sales.csv"
    // gives "csv:sales.csv".
    CsvBytesArgs bytes{std::move(args.filename), std::move(args.bytes), std::nullopt, args.dry_run};
    return from_bytes(state, kUtageSales, bytes);
}

CsvReply csv_import_atmark(const store::AppState& state, CsvPathArgs args) {
    return from_path(state, kAtmark, args);
}
CsvReply csv_import_product(const store::AppState& state, CsvPathArgs args) {
    return from_path(state, kProduct, args);
}
CsvReply csv_import_customer(const store::AppState& state, CsvPathArgs args) {
    return from_path(state, kCustomer, args);
}
CsvReply csv_import_customer_month(const store::AppState& state, CsvPathArgs args) {
    return from_path(state, kPurchases, args);
}

}  // namespace sales
