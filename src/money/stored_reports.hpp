// The accounting reports as the fetch stored them in `import_accounting`
// (source 'moneyforward', the service's reply whole in `raw`): rows are only
// added, so the newest row of a type is the current report.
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

// The `raw` texts of the transition reports, newest first; none while the
// table is not there, a row without a text left out, a failing step the
// error.
std::expected<std::vector<std::string>, store::Error> load_transition_pl_raws(const store::Db& db);

// The `raw` of the newest report of the type; none without one, or when the
// table is not there or the row holds no text; a failing step is the error.
std::expected<std::optional<std::string>, store::Error> latest_mf_report_raw(const store::Db& db,
                                                                             std::string_view row_type);

struct YearReport {
    std::int64_t fiscal_year = 0;
    base::Json report;
};

// The newest transition report of each fiscal year, ascending by year; texts
// that are not JSON are skipped, a failing query is the error.
std::expected<std::vector<YearReport>, store::Error> transition_reports_by_year(const store::Db& db);

}  // namespace money
