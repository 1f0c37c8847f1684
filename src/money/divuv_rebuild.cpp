/*
 * Rewrites the 'moneyforward' rows of `divuv` from the stored yearly reports and the expense
 * classification. Both entry points share one path: read_inputs loads everything into memory, then
 * write_rows clears the old rows and inserts new ones through RebuildWrites, which keeps the two
 * prepared inserts and the running counts. write_report handles one fiscal year, while Seen
 * carries account names across years, so the incidents about unused classifications can only be
 * written after the last report. rebuild_divuv makes the tables and its own transaction;
 * rewrite_divuv expects both from its caller.
 */
#include "money/divuv_rebuild.hpp"

#include <cstdint>
#include <map>
#include <optional>
#include <set>

#include "money/expense_mapping.hpp"
#include "money/report_rows.hpp"
#include "money/stored_reports.hpp"
#include "money/whole_numbers.hpp"
#include "store/db.hpp"
#include "store/query.hpp"
#include "store/schema_core.hpp"

namespace money {

using store::Error;

namespace {

// Lines that are not expenses to classify: sales (already in the sales
// total), miscellaneous income and household consumption.
bool is_not_an_expense(std::string_view name) {
    // Whole names are compared byte for byte, so a longer name that merely contains one of these
    // still goes on to be classified.
    return name == "売上高" || name == "雑収入" || name == "家事消費等";
}

struct Classification {
    std::map<std::string, std::string, std::less<>> kinds;  // account name → kind, byte order
    std::int64_t sub_account_rows = 0;  // rows by sub-account: the reports carry no such amounts
};

// One row of `expense_mapping` as read; without a sub_account it classifies the whole account.
struct MappingLine {
    std::string account;
    std::optional<std::string> sub_account;
    std::string kind;
};

std::expected<Classification, Error> read_classification(const store::Db& db) {
    auto stmt = store::Stmt::prepare(db, "SELECT account_name, sub_account_name, kind FROM expense_mapping");
    if (!stmt) return std::unexpected(stmt.error());
    auto lines = store::query_readable<MappingLine>(*stmt, [](store::Row row) -> store::RowRead<MappingLine> {
        auto account = store::read_text(row, 0);
        if (!account) return std::unexpected(account.error());
        auto sub = store::read_opt_text(row, 1);
        if (!sub) return std::unexpected(sub.error());
        auto kind = store::read_text(row, 2);
        if (!kind) return std::unexpected(kind.error());
        return MappingLine{std::move(*account), std::move(*sub), std::move(*kind)};
    });
    if (!lines) return std::unexpected(lines.error());
    Classification out;
    for (auto& line : *lines) {
        // Rows by sub-account are only counted, never used as a fallback for the account. With (A,
        // none, fixed) and (A, x, human), kinds holds A → fixed and the count is 1; with the
        // second row alone, A stays unmapped.
        if (line.sub_account)
            ++out.sub_account_rows;
        else
            out.kinds[line.account] = std::move(line.kind);  // a later row of the same name wins
    }
    return out;
}

// A month's amount: a whole number of the signed range other than 0.
std::optional<std::int64_t> month_amount(const base::JsonArray& values, std::size_t column) {
    // A row may carry fewer values than the report has month columns; the absent ones count as no
    // amount.
    if (column >= values.size()) return std::nullopt;
    auto amount = whole_i64(values[column]);
    if (!amount || *amount == 0) return std::nullopt;
    return amount;
}

// The writes of one rebuild inside its transaction, with what they count.
class RebuildWrites {
public:
    // Prepares both inserts once for reuse on every row. The placeholders ?1 to ?5 of the first
    // are month, account, bumon, amount and memo, and months() must pass its values in that order.
    static std::expected<RebuildWrites, store::Error> prepare(const store::Db& db) {
        auto divuv = store::Stmt::prepare(db,
                                          "INSERT INTO divuv (source, genre, month, account, sub_account, bumon, "
                                          "amount, memo) VALUES ('moneyforward','money',?1,?2,NULL,?3,?4,?5)");
        if (!divuv) return std::unexpected(divuv.error());
        auto incident = store::Stmt::prepare(db,
                                             "INSERT INTO seiri_incident (source, ref_id, phase, reason, raw_snippet) "
                                             "VALUES ('moneyforward', NULL, 'shred', ?1, ?2)");
        if (!incident) return std::unexpected(incident.error());
        return RebuildWrites(std::move(*divuv), std::move(*incident));
    }

    // One row per month column with an amount.
    std::expected<void, store::Error> months(const std::vector<std::size_t>& columns,
                                             const std::vector<std::string>& labels, const base::JsonArray& values,
                                             const std::string& account, const std::string& bumon,
                                             const std::string& memo) {
        // columns and labels run in parallel: labels[i] names the month found at
        // values[columns[i]], so labels must be at least as long as columns. With columns {2, 3},
        // labels {a, b} and values [7, 8, 500, 0], one row is written: month a, amount 500.
        for (std::size_t i = 0; i < columns.size(); ++i) {
            auto amount = month_amount(values, columns[i]);
            if (!amount) continue;
            if (auto r = divuv_.execute({labels[i], account, bumon, *amount, memo}); !r) return r;
            ++result_.divuv_rows_written;
            // A set, because the same month comes up for many accounts but counts once in
            // months_seen.
            months_.insert(labels[i]);
        }
        return {};
    }

    // Counts the incident only after its insert succeeded, as months() does for its rows.
    std::expected<void, store::Error> incident(std::string_view reason, const std::string& snippet) {
        if (auto r = incident_.execute({std::string(reason), snippet}); !r) return r;
        ++result_.incidents_written;
        return {};
    }

    DivuvRebuildResult& result() { return result_; }
    // Call it last and once: it fills in the month count and moves the result out, leaving the
    // member without its content.
    DivuvRebuildResult finish() {
        result_.months_seen = months_.size();
        return std::move(result_);
    }

private:
    // Private, so that prepare() is the way in and a half-prepared pair of statements never
    // becomes an object.
    RebuildWrites(store::Stmt divuv, store::Stmt incident) : divuv_(std::move(divuv)), incident_(std::move(incident)) {}
    store::Stmt divuv_;
    store::Stmt incident_;
    DivuvRebuildResult result_;
    std::set<std::string> months_;
};

// What the classification met over the whole run.
struct Seen {
    // Names of account rows that found a kind in some year; write_rows compares them with the
    // whole classification at the end.
    std::set<std::string, std::less<>> classified;
    // Names already reported as unmapped: an account missing from the classification in three
    // yearly reports gives one incident, not three.
    std::set<std::string, std::less<>> unmapped_noted;
};

std::expected<void, store::Error> write_report(const YearReport& year, const Classification& cls, Seen& seen,
                                               RebuildWrites& writes) {
    const auto& report = year.report;
    auto months = report_months(report);
    // A report without readable months or rows adds nothing and is no error; its fiscal year is
    // still listed, since write_rows notes it before calling.
    if (!months) return {};
    const auto& [columns, labels] = *months;
    const auto* rows = array_member(report, "rows");
    if (!rows) return {};
    const std::string memo = "fy=" + std::to_string(year.fiscal_year);

    // Sales come from the total row alone. The single sales account is skipped in the loop below,
    // otherwise its amounts would also land among the unmapped expenses.
    if (const auto* sales = sales_total_values(*rows))
        if (auto r = writes.months(columns, labels, *sales, "売上高合計", "sales", memo); !r) return r;

    for (const auto& [name, values] : flatten_report_rows(*rows)) {
        if (is_not_an_expense(name)) continue;
        // An account without a kind is still written, as "unmapped", so its amounts stay in the
        // table; the incident comes in addition to the rows.
        std::string kind = "unmapped";
        if (auto it = cls.kinds.find(name); it != cls.kinds.end()) {
            kind = it->second;
            seen.classified.insert(name);
        } else if (seen.unmapped_noted.insert(name).second) {
            if (auto r = writes.incident("unmapped_account", name); !r) return r;
        }
        if (auto r = writes.months(columns, labels, *values, name, kind, memo); !r) return r;
    }
    return {};
}

// What a rebuild reads before it writes.
struct RebuildInputs {
    Classification cls;
    std::vector<YearReport> reports;
};

// Only reads, so a failure here leaves the existing rows untouched.
std::expected<RebuildInputs, Error> read_inputs(const store::Db& db) {
    auto cls = read_classification(db);
    if (!cls) return std::unexpected(cls.error());
    auto reports = transition_reports_by_year(db);
    if (!reports) return std::unexpected(reports.error());
    return RebuildInputs{std::move(*cls), std::move(*reports)};
}

// The rows of a rebuild, in the caller's transaction.
std::expected<DivuvRebuildResult, store::Error> write_rows(const store::Db& db, const RebuildInputs& inputs) {
    // The value pointers used while writing point into these reports, so inputs must outlive the
    // whole run.
    const auto& [cls, reports] = inputs;
    // Without this, a second rebuild would add every row again. The source filter spares rows from
    // elsewhere, and the phase filter below spares incidents of other phases.
    if (auto r = store::run_script(db, "DELETE FROM divuv WHERE source='moneyforward'"); !r)
        return std::unexpected(r.error());
    if (auto r = store::run_script(db, "DELETE FROM seiri_incident WHERE source='moneyforward' AND phase='shred'"); !r)
        return std::unexpected(r.error());
    auto writes = RebuildWrites::prepare(db);
    if (!writes) return std::unexpected(writes.error());

    // Declared outside the loop because an account may appear in one year's report and not in
    // another's.
    Seen seen;
    for (const auto& year : reports) {
        writes->result().fiscal_years_seen.push_back(year.fiscal_year);
        if (auto r = write_report(year, cls, seen, *writes); !r) return std::unexpected(r.error());
    }
    // Runs after all years: a classified account found in any one report is not an incident. The
    // map's order makes the order of these incidents repeatable.
    for (const auto& [account, kind] : cls.kinds)
        if (!seen.classified.contains(account))
            if (auto r = writes->incident("mapping_without_amount", account); !r) return std::unexpected(r.error());
    // One incident carries the number of such rows, instead of one incident per row.
    if (cls.sub_account_rows > 0) {
        auto text = "sub_account 付き mapping が " + std::to_string(cls.sub_account_rows) +
                    " 件ありますが、transition_pl の raw には sub_account 別の金額が入っていません";
        if (auto r = writes->incident("sub_account_absent_in_raw", text); !r) return std::unexpected(r.error());
    }
    return writes->finish();
}

// Descends into a row's children whatever the row's own type, so accounts inside groups are found,
// and an account below another account is listed as well as its parent.
void flatten_into(const base::JsonArray& rows, std::vector<std::pair<std::string, const base::JsonArray*>>& out) {
    for (const auto& row : rows) {
        const auto* type = text_member(row, "type");
        const auto* values = array_member(row, "values");
        if (type && *type == "account" && values) {
            const auto* name = text_member(row, "name");
            // A nameless account row is kept under an empty name, so its amounts are not lost.
            out.emplace_back(name ? *name : std::string(), values);
        }
        if (const auto* children = array_member(row, "rows")) flatten_into(*children, out);
    }
}

}  // namespace

// The pointers refer into the given tree and own nothing; they hold only while that tree lives
// unchanged.
std::vector<std::pair<std::string, const base::JsonArray*>> flatten_report_rows(const base::JsonArray& rows) {
    std::vector<std::pair<std::string, const base::JsonArray*>> out;
    flatten_into(rows, out);
    return out;
}

// The first row with the name ends the search, even if it has no `values` array; a later row of
// the same name is not tried.
const base::JsonArray* sales_total_values(const base::JsonArray& rows) {
    for (const auto& row : rows)
        if (const auto* name = text_member(row, "name"); name && *name == "売上高合計")
            return array_member(row, "values");
    return nullptr;
}

std::expected<DivuvRebuildResult, Error> rebuild_divuv(const std::string& db_path) {
    auto db = store::open_db(db_path);
    if (!db) return std::unexpected(db.error());
    // The tables must exist before the reads and prepared statements below, which name them; on a
    // new database those would fail otherwise.
    for (auto script : {store::apply_core_schema, store::apply_sync_log, store::apply_triage})
        if (auto r = script(*db); !r) return std::unexpected(r.error());
    if (auto r = apply_expense_mapping(*db); !r) return std::unexpected(r.error());
    // Read first, then one write transaction that holds the lock only for the writes.
    auto inputs = read_inputs(*db);
    if (!inputs) return std::unexpected(inputs.error());
    // Deferred: the write lock is taken at the first DELETE, not here. Each early return below
    // leaves before the commit, so the old rows stay in place if a write fails.
    auto tx = store::Transaction::begin(*db, store::TxMode::Deferred);
    if (!tx) return std::unexpected(tx.error());
    auto written = write_rows(*db, *inputs);
    if (!written) return std::unexpected(written.error());
    if (auto r = tx->commit(); !r) return std::unexpected(r.error());
    return std::move(*written);
}

// Begins no transaction itself. Without one open in the caller, a failure after the deletes would
// leave `divuv` partly filled.
std::expected<DivuvRebuildResult, Error> rewrite_divuv(const store::Db& db) {
    auto inputs = read_inputs(db);
    if (!inputs) return std::unexpected(inputs.error());
    auto written = write_rows(db, *inputs);
    if (!written) return std::unexpected(written.error());
    return std::move(*written);
}

// Same rebuild, with the store error turned into message text for the command's caller.
std::expected<DivuvRebuildResult, std::string> divuv_rebuild(const store::AppState& state) {
    auto result = rebuild_divuv(state.db_path);
    if (!result) return std::unexpected(store::message(result.error()));
    return std::move(*result);
}

}  // namespace money
