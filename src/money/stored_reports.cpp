#include "money/stored_reports.hpp"

#include <fmt/format.h>

#include <map>

#include "base/json_read.hpp"
#include "money/report_rows.hpp"
#include "store/query.hpp"

namespace money {

namespace {

constexpr std::string_view kNewestOfType =
    "SELECT raw FROM import_accounting WHERE row_type=?1 AND source='moneyforward' ORDER BY id DESC LIMIT 1";

// The row type is written out, not bound, so that the engine may use the
// index of the transition reports' years.
constexpr std::string_view kNextYear =
    "SELECT txn_date FROM import_accounting WHERE row_type='transition_pl' AND source='moneyforward' "
    "AND txn_date > ?1 ORDER BY txn_date LIMIT 1";
constexpr std::string_view kOfYear =
    "SELECT id, raw FROM import_accounting WHERE row_type='transition_pl' AND source='moneyforward' "
    "AND txn_date = ?1 ORDER BY id DESC";
constexpr std::string_view kUnfiled =
    "SELECT id, raw FROM import_accounting WHERE row_type='transition_pl' AND source='moneyforward' "
    "AND txn_date IS NULL ORDER BY id DESC";

std::optional<std::string> year_key(std::int64_t year) {
    if (year < 1 || year > 9999) return std::nullopt;
    return fmt::format("{:04}", year);
}

// The newest report of each year read so far, with its row id.
struct Newest {
    std::int64_t id = 0;
    base::Json report;
};
using ByYear = std::map<std::int64_t, Newest>;

// Offers each row that parses, newest first, until one filed under its own
// year (`filed`); without `filed`, every row. A row filed under another
// year than its own is offered to its own and passed over.
std::expected<void, store::Error> read_newest(store::Stmt& stmt, const std::optional<std::string>& filed,
                                              ByYear& kept) {
    for (;;) {
        auto more = stmt.next_row();
        if (!more) return std::unexpected(more.error());
        if (!*more) return {};
        store::Row row{stmt.get()};
        auto raw = store::read_text(row, 1);
        if (!raw) continue;
        auto report = base::parse_json_value(*raw);
        if (!report) continue;  // an older report of the year stands in
        const auto year = report_fiscal_year(*report);
        const auto id = sqlite3_column_int64(stmt.get(), 0);
        auto [at, fresh] = kept.try_emplace(year);
        if (fresh || id > at->second.id) at->second = {id, std::move(*report)};
        if (filed && year_key(year) == filed) return {};
    }
}

std::expected<void, store::Error> read_filed_years(const store::Db& db, ByYear& kept) {
    auto next = store::Stmt::prepare(db, kNextYear);
    if (!next) return std::unexpected(next.error());
    auto of_year = store::Stmt::prepare(db, kOfYear);
    if (!of_year) return std::unexpected(of_year.error());
    // The empty text first: it sorts below every year, and is no year's
    // own, so its rows are read whole.
    std::string filed;
    for (;;) {
        if (auto b = of_year->rebind({filed}); !b) return std::unexpected(b.error());
        if (auto r = read_newest(*of_year, filed, kept); !r) return r;
        if (auto b = next->rebind({filed}); !b) return std::unexpected(b.error());
        auto year = store::query_one<std::string>(*next, [](store::Row r) { return store::read_text(r, 0); });
        if (!year) {
            if (year.error().kind == store::Error::Kind::NoRows) return {};
            return std::unexpected(year.error());
        }
        filed = std::move(*year);
    }
}

}  // namespace

std::optional<std::string> report_year_key(std::string_view row_type, std::string_view raw) {
    if (row_type != "transition_pl") return std::nullopt;
    auto report = base::parse_json_value(raw);
    if (!report) return std::nullopt;
    return year_key(report_fiscal_year(*report));
}

std::expected<void, store::Error> insert_mf_report(const store::Db& db, const std::string& imported_at,
                                                   std::string_view row_type, const std::string& raw) {
    auto year = report_year_key(row_type, raw);
    auto done = store::execute_with_params(
        db,
        "INSERT INTO import_accounting (source, genre, imported_at, row_type, txn_date, raw) "
        "VALUES ('moneyforward', 'money', ?1, ?2, ?3, ?4)",
        {imported_at, std::string(row_type), year ? store::SqlValue(*year) : store::SqlValue(nullptr), raw});
    if (!done) return std::unexpected(done.error());
    return {};
}

std::expected<std::optional<std::string>, store::Error> latest_mf_report_raw(const store::Db& db,
                                                                             std::string_view row_type) {
    auto stmt = store::Stmt::prepare(db, kNewestOfType);
    if (!stmt) return std::nullopt;
    if (auto b = stmt->bind_all({std::string(row_type)}); !b) return std::unexpected(b.error());
    auto raw = store::query_one<std::string>(*stmt, [](store::Row row) { return store::read_text(row, 0); });
    if (raw) return std::move(*raw);
    if (raw.error().kind == store::Error::Kind::Db) return std::unexpected(raw.error());
    return std::nullopt;
}

std::vector<std::string_view> transition_report_statements() { return {kUnfiled, kNextYear, kOfYear}; }

std::expected<std::vector<YearReport>, store::Error> transition_reports_by_year(const store::Db& db) {
    // Rows nobody filed (stored by an older release, or without a year) are
    // read whole; of the filed ones, each year's newest that parses.
    auto unfiled = store::Stmt::prepare(db, kUnfiled);
    if (!unfiled) return std::vector<YearReport>{};  // the table is not there yet
    // One snapshot for all the reads: a fetch that stores meanwhile is seen
    // whole or not at all. A caller's own transaction is that snapshot.
    std::optional<store::Transaction> snapshot;
    if (sqlite3_get_autocommit(db.get()) != 0) {
        auto begun = store::Transaction::begin(db, store::TxMode::Deferred);
        if (!begun) return std::unexpected(begun.error());
        snapshot.emplace(std::move(*begun));
    }
    ByYear kept;
    if (auto r = read_newest(*unfiled, std::nullopt, kept); !r) return std::unexpected(r.error());
    if (auto r = read_filed_years(db, kept); !r) return std::unexpected(r.error());
    std::vector<YearReport> out;
    out.reserve(kept.size());
    for (auto& [year, newest] : kept) out.push_back({year, std::move(newest.report)});
    return out;
}

}  // namespace money
