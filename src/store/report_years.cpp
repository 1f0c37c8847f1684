// The filing of the transition reports under their fiscal year.
#include "store/row_fixes.hpp"
#include "store/schema_upgrades.hpp"

namespace store {

namespace {

// The readers' query names the row type as this literal, which is what lets
// the engine use an index on those rows alone; the trial balances' own
// lookup (the newest row of a type, bound as a value) keeps its plan.
constexpr std::string_view kReportYearIndex =
    "CREATE INDEX IF NOT EXISTS ix_import_accounting_report_year ON import_accounting(source, txn_date) "
    "WHERE row_type = 'transition_pl'";

// The year as the fetch files it: the report's fiscal_year when the JSON
// reads and it is an integer from 1 to 9999, written as four digits. Any
// other report stays unfiled, and is read whole by the readers as before.
const std::string kStoredYear =
    "CASE WHEN json_valid(raw) THEN CASE WHEN json_type(raw, '$.fiscal_year') = 'integer' THEN "
    "json_extract(raw, '$.fiscal_year') END END";
const std::string kFileYearSet = "txn_date = printf('%04d', " + kStoredYear + ")";
const std::string kFileYearWhere = "row_type = 'transition_pl' AND source = 'moneyforward' AND txn_date IS NULL AND " +
                                   kStoredYear + " BETWEEN 1 AND 9999";
const RowUpdate kFileYears{"import_accounting", kFileYearSet, kFileYearWhere};
constexpr SeedRow kFiledMark{"app_meta", "(key, value)", "'report_years_filed', '1'", "key = 'report_years_filed'"};

}  // namespace

StepResult apply_report_years(const Db& db) {
    if (auto r = ensure_app_meta(db); !r) return r;
    if (auto r = run_script(db, kReportYearIndex); !r) return r;
    return file_report_years(db);
}

StepResult file_report_years(const Db& db) { return apply_once(db, kFileYears, kFiledMark); }

const std::string& report_years_pending_sql() {
    static const std::string sql = pending_sql(kFiledMark);
    return sql;
}

}  // namespace store
