#include "money/stored_reports.hpp"

#include <set>

#include "base/json_read.hpp"
#include "base/list_order.hpp"
#include "money/report_rows.hpp"
#include "store/query.hpp"

namespace money {

namespace {

constexpr std::string_view kNewestOfType =
    "SELECT raw FROM import_accounting WHERE row_type=?1 AND source='moneyforward' ORDER BY id DESC";

}  // namespace

std::expected<std::vector<std::string>, store::Error> load_transition_pl_raws(const store::Db& db) {
    auto stmt = store::Stmt::prepare(db, kNewestOfType);
    if (!stmt) return std::vector<std::string>{};  // the table is not there yet
    if (auto b = stmt->bind_all({std::string("transition_pl")}); !b) return std::unexpected(b.error());
    return store::query_readable<std::string>(*stmt, [](store::Row row) { return store::read_text(row, 0); });
}

std::expected<std::optional<std::string>, store::Error> latest_mf_report_raw(const store::Db& db,
                                                                             std::string_view row_type) {
    auto stmt = store::Stmt::prepare(db, std::string(kNewestOfType) + " LIMIT 1");
    if (!stmt) return std::nullopt;
    if (auto b = stmt->bind_all({std::string(row_type)}); !b) return std::unexpected(b.error());
    auto raw = store::query_one<std::string>(*stmt, [](store::Row row) { return store::read_text(row, 0); });
    if (raw) return std::move(*raw);
    if (raw.error().kind == store::Error::Kind::Db) return std::unexpected(raw.error());
    return std::nullopt;
}

std::expected<std::vector<YearReport>, store::Error> transition_reports_by_year(const store::Db& db) {
    auto raws = load_transition_pl_raws(db);
    if (!raws) return std::unexpected(raws.error());
    std::vector<YearReport> kept;
    std::set<std::int64_t> years;
    for (const auto& raw : *raws) {
        auto report = base::parse_json_value(raw);
        if (!report) continue;
        auto year = report_fiscal_year(*report);
        if (years.insert(year).second) kept.push_back({year, std::move(*report)});
    }
    base::sort_stable(kept, [](const YearReport& a, const YearReport& b) { return a.fiscal_year < b.fiscal_year; });
    return kept;
}

}  // namespace money
