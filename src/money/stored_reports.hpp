// The accounting reports as the fetch stored them in `import_accounting`
// (source 'moneyforward', the service's reply whole in `raw`): rows are only
// added, so the newest row of a type is the current report.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "store/db.hpp"

namespace money {

// The `raw` texts of the transition reports, newest first; a row without a
// text is left out and a failing query gives what was read so far.
std::vector<std::string> load_transition_pl_raws(const store::Db& db);

// The `raw` of the newest report of the type; none without one or on any failure.
std::optional<std::string> latest_mf_report_raw(const store::Db& db, std::string_view row_type);

struct YearReport {
    std::int64_t fiscal_year = 0;
    base::Json report;
};

// The newest transition report of each fiscal year, ascending by year; texts
// that are not JSON are skipped.
std::vector<YearReport> transition_reports_by_year(const store::Db& db);

}  // namespace money
