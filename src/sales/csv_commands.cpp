#include "sales/csv_commands.hpp"

#include <cstring>

#include "base/regular_file.hpp"
#include "sales/csv_decode.hpp"
#include "sales/csv_importers.hpp"

namespace sales {
namespace {

constexpr std::string_view kOnlyCsv = "CSV ファイルだけを読めます";

bool has_csv_extension(std::string_view path) {
    if (path.size() < 4) return false;
    std::string tail(path.substr(path.size() - 4));
    for (char& c : tail)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return tail == ".csv";
}

CsvReply run_import(const store::AppState& state, CsvImportFn importer, std::string text, std::string encoding,
                    std::string label, bool dry_run) {
    auto db = ensure_csv_unique_keys(state.db_path);
    if (!db) return std::unexpected(db.error());
    return importer(*db, {text, std::move(label), dry_run, std::move(encoding)});
}

CsvReply from_bytes(const store::AppState& state, CsvImportFn importer, CsvBytesArgs& args) {
    auto decoded = decode_csv_bytes(args.bytes.data);
    args.bytes.data = {};  // the text holds the file now
    return run_import(state, importer, std::move(decoded.text), std::move(decoded.encoding),
                      csv_source_label(args.filename, args.source), args.dry_run);
}

CsvReply from_path(const store::AppState& state, CsvImportFn importer, const CsvPathArgs& args) {
    auto file = read_csv_file(args.path);
    if (!file) return std::unexpected(file.error());
    return run_import(state, importer, std::move(file->text), std::move(file->encoding),
                      csv_source_label(args.path, args.source), args.dry_run);
}

}  // namespace

std::expected<CsvFileText, std::string> read_csv_file(const std::string& path) {
    auto unreadable = [&](int err) { return std::unexpected(path + " を読めません: " + std::strerror(err)); };
    if (!has_csv_extension(path)) return std::unexpected(std::string(kOnlyCsv));
    auto bytes = base::files::read_regular_file(path, base::files::Links::refuse);
    if (!bytes)
        return bytes.error().kind == base::files::ReadFailure::Kind::not_regular ? std::unexpected(std::string(kOnlyCsv))
                                                                                 : unreadable(bytes.error().err);
    auto decoded = decode_csv_bytes(std::span(reinterpret_cast<const unsigned char*>(bytes->data()), bytes->size()));
    return CsvFileText{std::move(decoded.text), std::move(decoded.encoding)};
}

CsvReply csv_import_atmark_bytes(const store::AppState& state, CsvBytesArgs args) {
    return from_bytes(state, import_atmark_csv, args);
}
CsvReply csv_import_product_bytes(const store::AppState& state, CsvBytesArgs args) {
    return from_bytes(state, import_product_csv, args);
}
CsvReply csv_import_customer_bytes(const store::AppState& state, CsvBytesArgs args) {
    return from_bytes(state, import_customer_csv, args);
}
CsvReply csv_import_customer_month_bytes(const store::AppState& state, CsvBytesArgs args) {
    return from_bytes(state, import_customer_month_csv, args);
}
CsvReply csv_import_utage_uriage_bytes(const store::AppState& state, CsvUtageBytesArgs args) {
    CsvBytesArgs bytes{std::move(args.filename), std::move(args.bytes), std::nullopt, args.dry_run};
    return from_bytes(state, import_utage_sales_csv, bytes);
}

CsvReply csv_import_atmark(const store::AppState& state, CsvPathArgs args) {
    return from_path(state, import_atmark_csv, args);
}
CsvReply csv_import_product(const store::AppState& state, CsvPathArgs args) {
    return from_path(state, import_product_csv, args);
}
CsvReply csv_import_customer(const store::AppState& state, CsvPathArgs args) {
    return from_path(state, import_customer_csv, args);
}
CsvReply csv_import_customer_month(const store::AppState& state, CsvPathArgs args) {
    return from_path(state, import_customer_month_csv, args);
}

}  // namespace sales
