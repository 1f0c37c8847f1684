// The five CSV importers, one per target table. Each decides its columns,
// conversions and statements; the counting is the frame's (csv_frame.hpp).
#pragma once

#include <expected>
#include <string>

#include "sales/csv_frame.hpp"

namespace sales {

using CsvImportFn = std::expected<CsvImportReport, std::string> (*)(const store::Db&, const CsvInput&);

// Monthly gross profit and headcount into `atmark`.
std::expected<CsvImportReport, std::string> import_atmark_csv(const store::Db& db, const CsvInput& input);
// The product list into `product`.
std::expected<CsvImportReport, std::string> import_product_csv(const store::Db& db, const CsvInput& input);
// The customer master into `customer`, with one aggregated purchase row per
// customer whose first purchase date and total are given.
std::expected<CsvImportReport, std::string> import_customer_csv(const store::Db& db, const CsvInput& input);
// Purchases of known customers (and products) into `customer_month`.
std::expected<CsvImportReport, std::string> import_customer_month_csv(const store::Db& db, const CsvInput& input);
// UTAGE's exported sales lists into `import_payment` as "utage_kessai".
std::expected<CsvImportReport, std::string> import_utage_sales_csv(const store::Db& db, const CsvInput& input);

// A statement that the importers prepare once per import.
std::expected<store::Stmt, std::string> prepare_import_stmt(const store::Db& db, std::string_view sql);

}  // namespace sales
