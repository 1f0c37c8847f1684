// The figures and product importers.
#include <memory>

#include "sales/csv_importers.hpp"

namespace sales {

// Turns each record of a figures or product file into one INSERT OR IGNORE, while run_csv_import
// drives the loop, the transaction and the report. Both importers hand it a make_row that prepares
// the statement once, after the header check, and returns the row step that reuses it. A row step
// reads its cells before it writes, so a refused cell leaves the table untouched, and
// insert_result turns the number of changed rows into the record's count. Statement errors carry
// the same "SQL: " prefix whether preparing or writing failed.
std::expected<store::Stmt, std::string> prepare_import_stmt(const store::Db& db, std::string_view sql) {
    auto stmt = store::Stmt::prepare(db, sql);
    if (!stmt) return std::unexpected("SQL: " + stmt.error().detail);
    return std::move(*stmt);
}

std::expected<CsvImportReport, std::string> import_atmark_csv(const store::Db& db, const CsvInput& input) {
    auto make_row = [&](const CsvHeader& header) -> std::expected<CsvRowFn, std::string> {
        auto insert = prepare_import_stmt(
            db, "INSERT OR IGNORE INTO atmark (source, genre, month, gross_profit, headcount) VALUES (?1, 'money', ?2, ?3, ?4)");
        if (!insert) return std::unexpected(insert.error());
        // std::function needs a copyable callable, so the statement sits behind a shared_ptr and
        // copies of the row step run the same one.
        auto stmt = std::make_shared<store::Stmt>(std::move(*insert));
        // db and input are held by reference: the row step runs only inside the run_csv_import
        // call below, while both are alive.
        return [&db, &input, header, stmt](const CsvRecord& record, std::uint64_t line, bool want_preview) {
            // Blank cells go to the parsers too, unlike a product's price; the first cell that
            // fails to parse refuses the whole record.
            auto month = parse_csv_month_or_date(csv_cell(record, header, "month"));
            if (!month) return CsvRowResult::refused(month.error());
            auto gross = parse_csv_amount(csv_cell(record, header, "gross_profit"));
            if (!gross) return CsvRowResult::refused(gross.error());
            auto headcount = parse_csv_number(csv_cell(record, header, "headcount"));
            if (!headcount) return CsvRowResult::refused(headcount.error());
            std::optional<base::JsonObject> preview;
            if (want_preview)
                preview = base::JsonObject{{"gross_profit", base::Json(*gross)},
                                     {"headcount", base::Json(*headcount)},
                                     {"line", base::Json(line)},
                                     {"month", base::Json(*month)}};
            // A row ignored as a duplicate changes 0 rows, so it counts as existing and the stored
            // figures stay.
            auto changed = insert_changes(db, *stmt, {input.source_label, *month, *gross, *headcount});
            if (!changed) return CsvRowResult::refused("SQL: " + changed.error());
            return insert_result(*changed, std::move(preview), input.dry_run);
        };
    };
    return run_csv_import(db, input, {"atmark", {"month", "gross_profit", "headcount"}, make_row});
}

std::expected<CsvImportReport, std::string> import_product_csv(const store::Db& db, const CsvInput& input) {
    auto make_row = [&](const CsvHeader& header) -> std::expected<CsvRowFn, std::string> {
        auto insert = prepare_import_stmt(db,
                                          "INSERT OR IGNORE INTO product (source, genre, name, price, ppm_quadrant, layer) "
                                          "VALUES (?1, 'product', ?2, ?3, ?4, ?5)");
        if (!insert) return std::unexpected(insert.error());
        auto stmt = std::make_shared<store::Stmt>(std::move(*insert));
        return [&db, &input, header, stmt](const CsvRecord& record, std::uint64_t line, bool want_preview) {
            auto name = csv_name_cell(record, header, "name");
            if (name.empty()) return CsvRowResult::refused("name が空です");
            std::optional<std::int64_t> price;
            // A blank price is stored as NULL, apart from a price of 0; only a filled cell that
            // cannot be read refuses the record.
            if (auto cell = csv_cell(record, header, "price"); !cell.empty()) {
                auto read = parse_csv_amount(cell);
                if (!read) return CsvRowResult::refused(read.error());
                price = *read;
            }
            auto quadrant = csv_cell(record, header, "ppm_quadrant");
            auto layer = csv_cell(record, header, "layer");
            std::optional<base::JsonObject> preview;
            if (want_preview)
                preview = base::JsonObject{{"layer", base::Json(std::string(layer))},
                                     {"line", base::Json(line)},
                                     {"name", base::Json(name)},
                                     {"price", price ? base::Json(*price) : base::Json(nullptr)}};
            // A product already stored under the same key keeps its values: a file with a new
            // price changes 0 rows and updates nothing.
            auto changed = insert_changes(db, *stmt,
                                          {input.source_label, name, integer_or_null(price), text_or_null(quadrant),
                                           text_or_null(layer)});
            if (!changed) return CsvRowResult::refused("SQL: " + changed.error());
            return insert_result(*changed, std::move(preview), input.dry_run);
        };
    };
    return run_csv_import(db, input, {"product", {"name"}, make_row});
}

}  // namespace sales
