// Small accounting reports in the shapes the accounting service answers and
// the fetch stores whole in `import_accounting` (source 'moneyforward'):
// transition reports (one value per column, month columns headed by digits)
// and trial balances (opening, debit, credit, closing, ratio), written
// straight into a database for the readers to find.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/json.hpp"
#include "money/stored_reports.hpp"
#include "store/db.hpp"
#include "store/schema_core.hpp"

namespace test_support {

// One line of a report's rows tree.
struct ReportLine {
    std::string name;
    std::string type;  // "account" for an account line, "financial_statement_item" for a total
    base::JsonArray values;
    std::vector<ReportLine> rows;
};

inline ReportLine account_line(std::string name, base::JsonArray values) {
    return {std::move(name), "account", std::move(values), {}};
}

inline ReportLine total_line(std::string name, base::JsonArray values, std::vector<ReportLine> rows = {}) {
    return {std::move(name), "financial_statement_item", std::move(values), std::move(rows)};
}

inline base::Json report_rows_json(const std::vector<ReportLine>& lines) {
    base::JsonArray out;
    for (const auto& line : lines) {
        base::JsonObject row{{"name", line.name}, {"type", line.type}, {"values", line.values}};
        row["rows"] = line.rows.empty() ? base::Json(nullptr) : report_rows_json(line.rows);
        out.emplace_back(std::move(row));
    }
    return out;
}

// The twelve month headings of a fiscal year from April, then the two the
// service adds after them.
inline std::vector<std::string> april_year_columns() {
    return {"4", "5", "6", "7", "8", "9", "10", "11", "12", "1", "2", "3", "決算整理", "合計"};
}

inline std::string transition_report(std::optional<std::int64_t> fiscal_year, std::optional<std::string> start_date,
                                     const std::vector<std::string>& columns, const std::vector<ReportLine>& rows) {
    base::JsonArray heads;
    for (const auto& c : columns) heads.emplace_back(c);
    base::JsonObject report{{"report_type", "transition"}, {"columns", heads}, {"rows", report_rows_json(rows)}};
    if (fiscal_year) report["fiscal_year"] = *fiscal_year;
    if (start_date) report["start_date"] = *start_date;
    return base::write_json(report);
}

inline std::string trial_balance(std::optional<std::string> start_date, std::optional<std::string> end_date,
                                 const std::vector<ReportLine>& rows) {
    base::JsonObject report{{"columns", base::JsonArray{"opening_balance", "debit_amount", "credit_amount",
                                                        "closing_balance", "ratio"}},
                            {"rows", report_rows_json(rows)}};
    if (start_date) report["start_date"] = *start_date;
    if (end_date) report["end_date"] = *end_date;
    return base::write_json(report);
}

// A trial-balance line's values: the closing amount fourth, the ratio fifth.
inline base::JsonArray closing(base::Json amount, std::optional<double> ratio = std::nullopt) {
    base::JsonArray v{0, 0, 0, std::move(amount)};
    if (ratio) v.emplace_back(*ratio);
    return v;
}

// Stores a report as the fetch does; its row id.
inline std::int64_t store_report(const std::string& db_path, std::string_view row_type, const std::string& raw,
                                 const std::string& imported_at = "2025-04-01T03:00:00.123456700+00:00") {
    auto db = store::open_db(db_path);
    if (!db || !store::apply_core_schema(*db)) return -1;
    auto done = money::insert_mf_report(*db, imported_at, row_type, raw);
    return done ? sqlite3_last_insert_rowid(db->get()) : -1;
}

}  // namespace test_support
