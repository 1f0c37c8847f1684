// The accounting reports as the fetch stored them in `import_accounting`
// (source 'moneyforward', the service's reply whole in `raw`): rows are only
// added, so the newest row of a type is the current report. A transition
// report is also filed in `txn_date` under its fiscal year, which the
// readers seek by (store/report_years.hpp).
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "store/db.hpp"
#include "store/rows.hpp"

namespace money {

// The `txn_date` a report of this type and raw is filed under: a transition
// report's fiscal year (the `fiscal_year` member, by which the readers tell
// the years apart, so not a start date) as four digits, e.g. "2025", which
// sort as the years do. None for another type, a raw that does not parse or
// a year outside 1 to 9999; such rows are read whole by the readers.
std::optional<std::string> report_year_key(std::string_view row_type, std::string_view raw);

// Stores one report as the fetch does, filed under its year.
std::expected<void, store::Error> insert_mf_report(const store::Db& db, const std::string& imported_at,
                                                   std::string_view row_type, const std::string& raw);

// The `raw` of the newest report of the type; none without one, or when the
// table is not there or the row holds no text; a failing step is the error.
std::expected<std::optional<std::string>, store::Error> latest_mf_report_raw(const store::Db& db,
                                                                             std::string_view row_type);

struct YearReport {
    std::int64_t fiscal_year = 0;
    base::Json report;
};

// The newest transition report of each fiscal year that parses, ascending
// by year; none while the table is not there, a failing step the error.
std::expected<std::vector<YearReport>, store::Error> transition_reports_by_year(const store::Db& db);
// The statements it runs, for a look at their plans.
std::vector<std::string_view> transition_report_statements();

}  // namespace money
