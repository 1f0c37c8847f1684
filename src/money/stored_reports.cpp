#include "money/stored_reports.hpp"

#include <set>

#include "base/json_read.hpp"
#include "base/list_order.hpp"
#include "money/report_rows.hpp"
#include "store/rows.hpp"

namespace money {

namespace {

constexpr std::string_view kNewestOfType =
    "SELECT raw FROM import_accounting WHERE row_type=?1 AND source='moneyforward' ORDER BY id DESC";

}  // namespace

std::vector<std::string> load_transition_pl_raws(const store::Db& db) {
    auto stmt = store::Stmt::prepare(db, kNewestOfType);
    if (!stmt || !stmt->bind_all({std::string("transition_pl")})) return {};
    return store::collect_readable_rows<std::string>(*stmt, [](store::Row row) { return store::read_text(row, 0); });
}

std::optional<std::string> latest_mf_report_raw(const store::Db& db, std::string_view row_type) {
    auto stmt = store::Stmt::prepare(db, std::string(kNewestOfType) + " LIMIT 1");
    if (!stmt || !stmt->bind_all({std::string(row_type)})) return std::nullopt;
    auto raw = store::read_single_row<std::string>(*stmt, [](store::Row row) { return store::read_text(row, 0); });
    if (!raw) return std::nullopt;
    return std::move(*raw);
}

std::vector<YearReport> transition_reports_by_year(const store::Db& db) {
    std::vector<YearReport> kept;
    std::set<std::int64_t> years;
    for (const auto& raw : load_transition_pl_raws(db)) {
        auto report = base::parse_json_value(raw);
        if (!report) continue;
        auto year = report_fiscal_year(*report);
        if (years.insert(year).second) kept.push_back({year, std::move(*report)});
    }
    base::sort_stable(kept, [](const YearReport& a, const YearReport& b) { return a.fiscal_year < b.fiscal_year; });
    return kept;
}

}  // namespace money
