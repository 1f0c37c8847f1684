// The money figures on a business of 300 expense accounts over three fiscal
// years: the DIVUV rebuild, and the two reads the page repeats every 60 s
// (divuv_series and metrics_money), each against its floor.
//
// The rebuild's floor is the least any rebuild must do: read and parse the
// newest transition report of each year and rewrite the same rows with one
// prepared insert in one transaction on a bare connection. The reads' floor
// is one bare connection asking for the month-by-kind sums and reading and
// parsing the two newest trial balances. Every stored fetch adds a copy of
// each report, so both run with one stored copy per year and with 30 (a
// month of daily fetches); the share spent parsing the stored reports is
// printed beside each figure.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/json.hpp"
#include "base/json_read.hpp"
#include "mf_reports.hpp"
#include "money/divuv_rebuild.hpp"
#include "money/divuv_series.hpp"
#include "money/expense_mapping.hpp"
#include "money/money_metrics.hpp"
#include "temp_folder.hpp"

namespace {

using namespace test_support;
using Clock = std::chrono::steady_clock;

constexpr int kAccounts = 300;
constexpr int kYears[] = {2022, 2023, 2024};
constexpr int kCopies[] = {1, 30};
const char* const kKinds[] = {"human", "fixed", "future", "variable"};

std::string account_name(int i) { return "勘定科目" + std::to_string(i); }

base::JsonArray month_values(int seed) {
    base::JsonArray v;
    std::int64_t sum = 0;
    for (int m = 0; m < 12; ++m) {
        std::int64_t amount = 10000 + (seed * 37 + m * 101) % 90000;
        sum += amount;
        v.emplace_back(amount);
    }
    v.emplace_back(0);
    v.emplace_back(sum);
    return v;
}

// The accounts under four cost totals, as the service groups them.
std::string year_report(int year) {
    std::vector<ReportLine> groups(4);
    const char* titles[] = {"売上原価", "人件費計", "固定費計", "その他経費"};
    for (std::size_t g = 0; g < 4; ++g) groups[g] = total_line(titles[g], month_values(static_cast<int>(g)));
    for (int i = 0; i < kAccounts; ++i)
        groups[static_cast<std::size_t>(i % 4)].rows.push_back(account_line(account_name(i), month_values(i + year)));
    return transition_report(year, std::to_string(year) + "-04-01", april_year_columns(),
                             {total_line("売上高合計", month_values(7), {account_line("売上高", month_values(7))}),
                              groups[0], total_line("売上総利益", month_values(3)),
                              total_line("販売費及び一般管理費", month_values(5), {groups[1], groups[2], groups[3]})});
}

std::string trial_balances(bool balance_sheet) {
    std::vector<ReportLine> accounts;
    for (int i = 0; i < kAccounts; ++i) accounts.push_back(account_line(account_name(i), closing(1000 + i, 0.5)));
    if (balance_sheet)
        return trial_balance("2024-04-01", "2025-03-31",
                             {total_line("資産", {}, {total_line("現金及び預金合計", closing(9000000), accounts)}),
                              account_line("未払金", closing(120000)), account_line("元入金", closing(-1000000))});
    return trial_balance("2024-04-01", "2025-03-31",
                         {total_line("売上高合計", closing(48000000, 100.0)), total_line("売上総利益", closing(30000000, 62.5)),
                          total_line("販売費及び一般管理費", closing(20000000, 41.6), accounts),
                          total_line("税引前当期純利益", closing(10000000, 20.8))});
}

// One database per number of stored copies, made once.
class BenchDb {
public:
    explicit BenchDb(int copies) : path_((folder_ / "torvanel.db").string()) {
        std::vector<money::MappingRow> mapping;
        for (int i = 0; i < kAccounts - 10; ++i)  // ten accounts left unclassified
            mapping.push_back({std::nullopt, account_name(i), std::nullopt, std::nullopt, kKinds[i % 4]});
        if (!store::open_torvanel_db(path_) || !money::save_mapping(path_, mapping)) std::abort();
        for (int c = 0; c < copies; ++c)
            for (int year : kYears) store_report(path_, "transition_pl", year_report(year));
        store_report(path_, "trial_balance_pl", trial_balances(false));
        store_report(path_, "trial_balance_bs", trial_balances(true));
        if (!money::rebuild_divuv(path_)) std::abort();
    }
    const std::string& path() const { return path_; }

private:
    TempFolder folder_{"torvanel-money-bench"};
    std::string path_;
};

BenchDb& bench_db(int copies) {
    static std::map<int, std::unique_ptr<BenchDb>> dbs;
    auto& db = dbs[copies];
    if (!db) db = std::make_unique<BenchDb>(copies);
    return *db;
}

// Bare SQLite: prepare, bind texts, step; the statement's rows to a callback.
struct Bare {
    sqlite3* db = nullptr;
    explicit Bare(const std::string& path) {
        sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX, nullptr);
        sqlite3_busy_timeout(db, 5000);
    }
    ~Bare() { sqlite3_close_v2(db); }
    void exec(const char* sql) { sqlite3_exec(db, sql, nullptr, nullptr, nullptr); }
    template <class Fn>
    void rows(const char* sql, Fn&& fn) {
        sqlite3_stmt* s = nullptr;
        sqlite3_prepare_v2(db, sql, -1, &s, nullptr);
        while (sqlite3_step(s) == SQLITE_ROW) fn(s);
        sqlite3_finalize(s);
    }
};

std::string column_text(sqlite3_stmt* s, int i) {
    auto p = reinterpret_cast<const char*>(sqlite3_column_text(s, i));
    return p ? std::string(p, static_cast<std::size_t>(sqlite3_column_bytes(s, i))) : std::string();
}

void bare_account_rows(const base::JsonArray& rows, sqlite3_stmt* insert, const std::string& year) {
    for (const auto& row : rows) {
        const auto* type = row.find("type");
        const auto* values = row.find("values");
        if (type && type->is_string() && type->as_string() == "account" && values && values->is_array()) {
            const std::string& name = row.find("name")->as_string();
            const auto& v = values->as_array();
            for (int m = 0; m < 12; ++m) {
                std::string month = year + "-" + (m < 9 ? "0" : "") + std::to_string(m < 9 ? m + 4 : m - 8);
                sqlite3_bind_text(insert, 1, month.c_str(), -1, SQLITE_TRANSIENT);
                sqlite3_bind_text(insert, 2, name.c_str(), -1, SQLITE_TRANSIENT);
                sqlite3_bind_text(insert, 3, "fixed", -1, SQLITE_STATIC);
                sqlite3_bind_int64(insert, 4, static_cast<sqlite3_int64>(std::get<std::uint64_t>(v[static_cast<std::size_t>(m)].value)));
                sqlite3_step(insert);
                sqlite3_reset(insert);
            }
        }
        if (const auto* children = row.find("rows"); children && children->is_array())
            bare_account_rows(children->as_array(), insert, year);
    }
}

// The least a rebuild must do: the newest report of each year, parsed, and
// its rows written again in one transaction.
void rebuild_floor(const std::string& path) {
    Bare bare(path);
    std::vector<std::string> raws;
    bare.rows("SELECT raw FROM import_accounting WHERE id IN (SELECT MAX(id) FROM import_accounting WHERE "
              "row_type='transition_pl' GROUP BY json_extract(raw, '$.fiscal_year'))",
              [&](sqlite3_stmt* s) { raws.push_back(column_text(s, 0)); });
    bare.exec("BEGIN");
    bare.exec("DELETE FROM divuv WHERE source='moneyforward'");
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(bare.db,
                       "INSERT INTO divuv (source, genre, month, account, sub_account, bumon, amount, memo) VALUES "
                       "('moneyforward','money',?1,?2,NULL,?3,?4,'fy')",
                       -1, &insert, nullptr);
    for (const auto& raw : raws) {
        auto report = base::parse_json_value(raw);
        if (!report) std::abort();
        bare_account_rows(report->find("rows")->as_array(), insert,
                          std::to_string(std::get<std::uint64_t>(report->find("fiscal_year")->value)));
    }
    sqlite3_finalize(insert);
    bare.exec("COMMIT");
}

// The least the page's two reads must do.
void reads_floor(const std::string& path) {
    Bare bare(path);
    std::int64_t total = 0;
    bare.rows("SELECT month, bumon, SUM(amount) FROM divuv WHERE source='moneyforward' GROUP BY month, bumon",
              [&](sqlite3_stmt* s) { total += sqlite3_column_int64(s, 2); });
    for (const char* type : {"trial_balance_pl", "trial_balance_bs"}) {
        std::string sql = std::string("SELECT raw FROM import_accounting WHERE row_type='") + type + "' ORDER BY id DESC LIMIT 1";
        bare.rows(sql.c_str(), [&](sqlite3_stmt* s) { benchmark::DoNotOptimize(base::parse_json_value(column_text(s, 0))); });
    }
    benchmark::DoNotOptimize(total);
}

// The two commands with their answers written; the series' share of the time.
Clock::duration g_series_time{};
void reads_ours(const std::string& path) {
    store::AppState app{path};
    auto t0 = Clock::now();
    auto series = money::divuv_series(app);
    if (!series) std::abort();
    benchmark::DoNotOptimize(base::write_json(*series));
    g_series_time += Clock::now() - t0;
    auto metrics = money::metrics_money(app);
    if (!metrics) std::abort();
    benchmark::DoNotOptimize(base::write_json(base::to_json(*metrics)));
}

// What parsing the stored reports alone costs: every transition report for
// the rebuild (it reads each stored copy's fiscal year), the two trial
// balances for the reads.
double parse_ms(const std::string& path, bool transition) {
    Bare bare(path);
    std::vector<std::string> raws;
    bare.rows(transition ? "SELECT raw FROM import_accounting WHERE row_type='transition_pl'"
                         : "SELECT raw FROM import_accounting WHERE row_type LIKE 'trial_balance_%'",
              [&](sqlite3_stmt* s) { raws.push_back(column_text(s, 0)); });
    auto t0 = Clock::now();
    for (const auto& raw : raws) benchmark::DoNotOptimize(base::parse_json_value(raw));
    return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// Ours and the floor in turn within each iteration, so a change of load
// on the machine does not pass for a difference between them.
template <class Ours, class Floor>
void against_floor(benchmark::State& state, bool transition, Ours ours, Floor floor) {
    const std::string& path = bench_db(static_cast<int>(state.range(0))).path();
    Clock::duration ours_t{}, floor_t{};
    double parse_t = 0;
    g_series_time = {};
    for (auto _ : state) {
        auto t0 = Clock::now();
        floor(path);
        auto t1 = Clock::now();
        ours(path);
        auto t2 = Clock::now();
        floor_t += t1 - t0;
        ours_t += t2 - t1;
        parse_t += parse_ms(path, transition);
    }
    auto n = static_cast<double>(state.iterations());
    state.counters["ours_ms"] = ms(ours_t) / n;
    state.counters["floor_ms"] = ms(floor_t) / n;
    state.counters["ratio"] = ms(ours_t) / ms(floor_t);
    state.counters["parse_ms"] = parse_t / n;
    if (!transition) state.counters["series_ms"] = ms(g_series_time) / n;
}

void BM_RebuildAgainstFloor(benchmark::State& state) {
    against_floor(state, true, [](const std::string& p) { if (!money::rebuild_divuv(p)) std::abort(); }, rebuild_floor);
}
void BM_PageReadsAgainstFloor(benchmark::State& state) { against_floor(state, false, reads_ours, reads_floor); }

BENCHMARK(BM_RebuildAgainstFloor)->ArgName("copies")->Arg(kCopies[0])->Arg(kCopies[1])->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PageReadsAgainstFloor)->ArgName("copies")->Arg(kCopies[0])->Arg(kCopies[1])->Unit(benchmark::kMillisecond);

// The console report, then one line per benchmark and number of copies.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    RatioReporter() : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_Defaults : OO_Tabular) {}
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const auto& run : runs) {
            bool single = run.run_type == Run::RT_Iteration && run.repetitions <= 1;
            bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            if (run.error_occurred || (!single && !median)) continue;
            lines_.push_back(line(run));
        }
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        for (const auto& l : lines_) std::printf("%s\n", l.c_str());
    }

private:
    static std::string line(const Run& run) {
        const auto& c = run.counters;
        bool rebuild = run.run_name.function_name == "BM_RebuildAgainstFloor";
        char buf[400];
        std::snprintf(buf, sizeof buf,
                      "%s %.2f ms, floor %.2f ms, ratio %.2f (%d accounts, 3 fiscal years, %s stored copies); "
                      "parsing the stored reports %.2f ms (%.0f%% of ours)",
                      rebuild ? "rebuild_divuv" : "divuv_series + metrics_money", c.at("ours_ms").value,
                      c.at("floor_ms").value, c.at("ratio").value, kAccounts,
                      run.run_name.args.substr(run.run_name.args.find(':') + 1).c_str(), c.at("parse_ms").value,
                      100.0 * c.at("parse_ms").value / c.at("ours_ms").value);
        std::string out = buf;
        if (!rebuild) {
            std::snprintf(buf, sizeof buf, "; divuv_series alone %.2f ms", c.at("series_ms").value);
            out += buf;
        }
        return out;
    }
    std::vector<std::string> lines_;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
