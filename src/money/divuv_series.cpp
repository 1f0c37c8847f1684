#include "money/divuv_series.hpp"

#include <optional>
#include <string_view>
#include <utility>

#include "base/text.hpp"
#include "money/divuv_rebuild.hpp"
#include "money/report_rows.hpp"
#include "money/whole_numbers.hpp"
#include "store/db.hpp"
#include "store/query.hpp"

namespace money {

using store::Error;

namespace {

constexpr std::string_view kSumsByMonthAndBumon =
    "SELECT month, bumon, SUM(amount) FROM divuv WHERE source='moneyforward' GROUP BY month, bumon";
constexpr std::string_view kBumons[] = {"sales", "human", "fixed", "future", "variable", "unmapped"};
// The kinds the expense figure sums: accounts not sorted yet count as
// expenses until the owner sorts them, so that every screen shows the same
// expense as the accounting report.
constexpr std::string_view kExpenseBumons[] = {"human", "fixed", "future", "unmapped"};
constexpr std::string_view kOfficerPayByMonth =
    "SELECT month, SUM(amount) FROM divuv WHERE source='moneyforward' AND account=?1 "
    "AND bumon IN ('human','fixed','future','unmapped') GROUP BY month";
constexpr std::string_view kUnmappedAccounts =
    "SELECT COUNT(DISTINCT account) FROM divuv WHERE source='moneyforward' AND bumon='unmapped'";

// A stored time as "YYYY-MM-DD HH:MM:SS": "T" read as a blank, the first 19
// characters kept, so the fetch's RFC 3339 stamp and the database's own
// time compare by their texts.
std::string second_of(std::string text) {
    for (auto& c : text)
        if (c == 'T') c = ' ';
    return std::string(base::first_chars(text, 19));
}

// Reports and a classification exist, and DIVUV is missing, unreadable or
// built before the newest report came in. Only a guess of whether to
// rebuild: a query that fails here fails again in the read that follows,
// which reports it.
bool divuv_needs_rebuild(const std::string& db_path) {
    auto db = store::open_db(db_path);
    if (!db) return false;
    auto newest = [&](std::string_view sql) {
        return store::query_scalar(*db, sql, {}, store::read_opt_text).value_or(std::nullopt);
    };
    // Only whether rows exist matters: a count would read every stored
    // report, each of which holds its whole reply.
    auto any = [&](std::string_view sql) {
        return store::query_scalar(*db, sql, {}, store::read_integer).value_or(0) != 0;
    };
    if (!any(kAnyReport) || !any(kAnyMapping)) return false;
    if (!any(kAnyDivuv)) return true;
    auto last_built = newest("SELECT MAX(created_at) FROM divuv WHERE source='moneyforward'");
    auto last_import = newest("SELECT MAX(imported_at) FROM import_accounting WHERE source='moneyforward'");
    return last_built && last_import && second_of(*last_built) < second_of(*last_import);
}

MonthlySeries empty_series() {
    MonthlySeries s;
    s.source_label = "divuv";
    return s;
}

std::expected<MonthBumonAmounts, store::Error> sums_by_month_and_bumon(const store::Db& db) {
    auto stmt = store::Stmt::prepare(db, kSumsByMonthAndBumon);
    if (!stmt) return std::unexpected(stmt.error());
    using Sum = std::pair<std::pair<std::string, std::string>, std::int64_t>;
    auto rows = store::query_readable<Sum>(*stmt, [](store::Row row) -> store::RowRead<Sum> {
        auto month = store::read_text(row, 0);
        if (!month) return std::unexpected(month.error());
        auto bumon = store::read_text(row, 1);
        if (!bumon) return std::unexpected(bumon.error());
        auto sum = store::read_integer(row, 2);
        if (!sum) return std::unexpected(sum.error());
        return Sum{{std::move(*month), std::move(*bumon)}, *sum};
    });
    if (!rows) return std::unexpected(rows.error());
    return MonthBumonAmounts(std::make_move_iterator(rows->begin()), std::make_move_iterator(rows->end()));
}

// Month → the 役員報酬 inside that month's expense figure.
std::expected<std::map<std::string, std::int64_t, std::less<>>, store::Error> officer_pay_by_month(const store::Db& db) {
    auto stmt = store::Stmt::prepare(db, kOfficerPayByMonth);
    if (!stmt) return std::unexpected(stmt.error());
    if (auto r = stmt->bind_all({std::string(kOfficerPayName)}); !r) return std::unexpected(r.error());
    using Sum = std::pair<std::string, std::int64_t>;
    auto rows = store::query_readable<Sum>(*stmt, [](store::Row row) -> store::RowRead<Sum> {
        auto month = store::read_text(row, 0);
        if (!month) return std::unexpected(month.error());
        auto sum = store::read_integer(row, 1);
        if (!sum) return std::unexpected(sum.error());
        return Sum{std::move(*month), *sum};
    });
    if (!rows) return std::unexpected(rows.error());
    return std::map<std::string, std::int64_t, std::less<>>(std::make_move_iterator(rows->begin()),
                                                            std::make_move_iterator(rows->end()));
}

// The DIVUV months, the month-by-kind sums, the booked officer pay by month
// and how many accounts are not sorted yet, read on one connection; none
// when the database cannot be opened, its month list cannot be prepared or
// there is no month; a failing read of any of them is the error.
struct DivuvSums {
    std::vector<std::string> months;
    MonthBumonAmounts sums;
    std::map<std::string, std::int64_t, std::less<>> officer_pay;
    std::int64_t unmapped_accounts = 0;
};

std::expected<std::optional<DivuvSums>, store::Error> read_divuv(const std::string& db_path) {
    auto db = store::open_db(db_path);
    if (!db) return std::nullopt;
    auto month_stmt =
        store::Stmt::prepare(*db, "SELECT DISTINCT month FROM divuv WHERE source='moneyforward' ORDER BY month ASC");
    if (!month_stmt) return std::nullopt;
    auto months =
        store::query_readable<std::string>(*month_stmt, [](store::Row row) { return store::read_text(row, 0); });
    if (!months) return std::unexpected(months.error());
    if (months->empty()) return std::nullopt;
    auto sums = sums_by_month_and_bumon(*db);
    if (!sums) return std::unexpected(sums.error());
    auto officer_pay = officer_pay_by_month(*db);
    if (!officer_pay) return std::unexpected(officer_pay.error());
    auto unmapped = store::query_scalar(*db, kUnmappedAccounts, {}, store::read_integer);
    if (!unmapped) return std::unexpected(unmapped.error());
    return DivuvSums{std::move(*months), std::move(*sums), std::move(*officer_pay), *unmapped};
}

MonthlySeries series_from(const DivuvSums& divuv) {
    MonthlySeries s = empty_series();
    s.has_data = true;
    for (const auto& month : divuv.months) {
        auto sum = [&](std::string_view bumon) { return pair_amount_or_zero(divuv.sums, month, bumon); };
        auto sales = sum("sales");
        auto variable = sum("variable");
        auto gross = sub_saturating(sales, variable);
        std::int64_t expense = 0;
        for (auto bumon : kExpenseBumons) expense = add_saturating(expense, sum(bumon));
        auto officer_pay = divuv.officer_pay.find(month);
        s.months.push_back(month);
        s.sales.push_back(sales);
        s.gross.push_back(gross);
        s.expense.push_back(expense);
        s.pretax.push_back(sub_saturating(gross, expense));
        s.cost_of_sales.push_back(variable);
        s.booked_officer_pay.push_back(officer_pay == divuv.officer_pay.end() ? 0 : officer_pay->second);
    }
    return s;
}

BumonTotals zero_totals(std::size_t months) {
    BumonTotals totals;
    for (auto bumon : kBumons) totals[std::string(bumon)].assign(months, 0);
    return totals;
}

BumonTotals totals_from(const std::vector<std::string>& months, const MonthBumonAmounts& sums) {
    BumonTotals totals = zero_totals(months.size());
    std::map<std::string_view, std::size_t> position;
    for (std::size_t i = 0; i < months.size(); ++i) position.emplace(months[i], i);
    for (const auto& [key, sum] : sums) {
        auto at = position.find(key.first);
        auto kind = totals.find(key.second);
        if (at != position.end() && kind != totals.end()) kind->second[at->second] = sum;
    }
    return totals;
}

}  // namespace

std::expected<MonthlySeries, Error> divuv_monthly_buckets(const std::string& db_path) {
    auto divuv = read_divuv(db_path);
    if (!divuv) return std::unexpected(divuv.error());
    return *divuv ? series_from(**divuv) : empty_series();
}

std::expected<BumonTotals, Error> divuv_bucket_totals(const std::string& db_path,
                                                      const std::vector<std::string>& months) {
    if (months.empty()) return zero_totals(0);
    auto db = store::open_db(db_path);
    if (!db) return zero_totals(months.size());
    auto sums = sums_by_month_and_bumon(*db);
    if (!sums) return std::unexpected(sums.error());
    return totals_from(months, *sums);
}

std::expected<base::Json, std::string> divuv_series(const store::AppState& state) {
    if (divuv_needs_rebuild(state.db_path)) (void)rebuild_divuv(state.db_path);  // a failure shows the old rows
    // The series and the per-kind arrays come from one reading of the sums.
    auto divuv = read_divuv(state.db_path);
    if (!divuv) return std::unexpected(store::message(divuv.error()));
    MonthlySeries series = *divuv ? series_from(**divuv) : empty_series();
    BumonTotals totals = *divuv ? totals_from(series.months, (*divuv)->sums) : zero_totals(0);
    base::Json out = to_json(series);
    for (auto bumon : {"human", "fixed", "future", "variable", "unmapped"}) out.as_object()[bumon] = base::to_json(totals[bumon]);
    out.as_object()["unmapped_accounts"] = *divuv ? (*divuv)->unmapped_accounts : std::int64_t{0};
    return out;
}

std::int64_t pair_amount_or_zero(const MonthBumonAmounts& amounts, std::string_view month, std::string_view bumon) {
    auto it = amounts.find({std::string(month), std::string(bumon)});
    return it == amounts.end() ? 0 : it->second;
}

}  // namespace money
