// The customer screen's reads on 10,000 customers with 200,000 purchase rows:
// kokyaku_bubble, kokyaku_status10, kokyaku_xray_list and
// kokyaku_monthly_series, each with its answer written as the page receives
// it, against one floor.
//
// The floor is a bare connection running the engine's grouping of every
// customer's purchases (the join grouped by customer) and reading its
// columns: what the commands would cost if they only asked SQLite for the
// figures. It is printed beside each figure with the cost of the opener's
// schema steps (open_torvanel_db) that each call pays.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/json.hpp"
#include "customers/gauges.hpp"
#include "customers/monthly_series.hpp"
#include "store/db.hpp"
#include "temp_folder.hpp"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kCustomers = 10000;
constexpr int kPurchases = 200000;

constexpr const char* kGroupedQuery =
    "SELECT c.id, c.name, c.email, c.first_paid_at, MIN(cm.transacted_at), MAX(cm.transacted_at), "
    "COALESCE(SUM(cm.amount_incl), 0), COUNT(cm.id) FROM customer c LEFT JOIN customer_month cm ON cm.customer_id = c.id "
    "GROUP BY c.id";

// Purchases spread over four years, 20 per customer on average, each with
// its own payment id (two on one day of one amount are two payments); the
// last 500 customers without any.
class BenchDb {
public:
    BenchDb() : path_((folder_ / "torvanel.db").string()) {
        auto db = store::open_torvanel_db(path_);
        if (!db) std::abort();
        auto tx = store::Transaction::begin(*db, store::TxMode::Immediate);
        if (!tx) std::abort();
        auto customer = store::Stmt::prepare(*db, "INSERT INTO customer (id, source, name, email) VALUES (?1, 'bench', ?2, ?3)");
        auto purchase = store::Stmt::prepare(
            *db, "INSERT INTO customer_month (source, customer_id, transacted_at, amount_incl, txn_id) VALUES "
                 "('bench', ?1, date('2026-12-15', '-' || ?2 || ' days'), ?3, ?4)");
        if (!customer || !purchase) std::abort();
        for (std::int64_t i = 1; i <= kCustomers; ++i)
            if (!customer->execute({i, "顧客" + std::to_string(i), "c" + std::to_string(i) + "@example.jp"})) std::abort();
        std::uint64_t seed = 12345;
        for (std::int64_t p = 0; p < kPurchases; ++p) {
            seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
            auto r = static_cast<std::int64_t>(seed >> 33);
            std::int64_t who = 1 + (r % (kCustomers - 500));  // the last 500 stay unfilled
            if (auto done = purchase->execute({who, p % 1460, 1000 + (r % 50000), "b" + std::to_string(p)}); !done) {
                std::fprintf(stderr, "purchase %lld: %s\n", static_cast<long long>(p), done.error().detail.c_str());
                std::abort();
            }
        }
        if (!tx->commit()) std::abort();
    }
    const std::string& path() const { return path_; }

private:
    test_support::TempFolder folder_{"torvanel-customer-bench"};
    std::string path_;
};

const BenchDb& bench_db() {
    static BenchDb db;
    return db;
}

void floor_query(const std::string& path) {
    sqlite3* db = nullptr;
    sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX, nullptr);
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(db, kGroupedQuery, -1, &s, nullptr);
    std::int64_t sum = 0;
    std::size_t bytes = 0;
    while (sqlite3_step(s) == SQLITE_ROW) {
        sum += sqlite3_column_int64(s, 0) + sqlite3_column_int64(s, 6) + sqlite3_column_int64(s, 7);
        for (int c : {1, 2, 3, 4, 5}) bytes += static_cast<std::size_t>(sqlite3_column_bytes(s, c));
    }
    sqlite3_finalize(s);
    sqlite3_close_v2(db);
    benchmark::DoNotOptimize(sum);
    benchmark::DoNotOptimize(bytes);
}

void open_only(const std::string& path) {
    auto db = store::open_torvanel_db(path);
    if (!db) std::abort();
}

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// Ours, the floor and the opener in turn within each iteration, so that a
// change of load on the machine does not pass for a difference between them.
template <class Ours>
void against_floor(benchmark::State& state, Ours ours) {
    const std::string& path = bench_db().path();
    store::AppState app{path};
    Clock::duration ours_t{}, floor_t{}, open_t{};
    for (auto _ : state) {
        auto t0 = Clock::now();
        floor_query(path);
        auto t1 = Clock::now();
        auto answer = ours(app);
        if (!answer) std::abort();
        benchmark::DoNotOptimize(base::write_json(*answer));
        auto t2 = Clock::now();
        open_only(path);
        auto t3 = Clock::now();
        floor_t += t1 - t0;
        ours_t += t2 - t1;
        open_t += t3 - t2;
    }
    auto n = static_cast<double>(state.iterations());
    state.counters["ours_ms"] = ms(ours_t) / n;
    state.counters["floor_ms"] = ms(floor_t) / n;
    state.counters["open_ms"] = ms(open_t) / n;
    state.counters["ratio"] = ms(ours_t) / ms(floor_t);
}

void BM_BubbleAgainstFloor(benchmark::State& state) { against_floor(state, customers::kokyaku_bubble); }
void BM_Status10AgainstFloor(benchmark::State& state) { against_floor(state, customers::kokyaku_status10); }
void BM_XrayListAgainstFloor(benchmark::State& state) { against_floor(state, customers::kokyaku_xray_list); }
void BM_MonthlySeriesAgainstFloor(benchmark::State& state) {
    against_floor(state, [](const store::AppState& app) { return customers::kokyaku_monthly_series(app, {}); });
}

BENCHMARK(BM_BubbleAgainstFloor)->MinTime(2.0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Status10AgainstFloor)->MinTime(2.0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_XrayListAgainstFloor)->MinTime(2.0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MonthlySeriesAgainstFloor)->MinTime(2.0)->Unit(benchmark::kMillisecond);

// The command a benchmark times, by the benchmark's name.
const char* command_of(const std::string& benchmark) {
    if (benchmark == "BM_BubbleAgainstFloor") return "kokyaku_bubble";
    if (benchmark == "BM_Status10AgainstFloor") return "kokyaku_status10";
    if (benchmark == "BM_XrayListAgainstFloor") return "kokyaku_xray_list";
    return "kokyaku_monthly_series";
}

// The console report, then one line per benchmark.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    RatioReporter() : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_Defaults : OO_Tabular) {}
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const auto& run : runs) {
            if (run.error_occurred || run.run_type != Run::RT_Iteration) continue;
            const auto& c = run.counters;
            const double ours = c.at("ours_ms").value, floor = c.at("floor_ms").value, open = c.at("open_ms").value;
            char buf[400];
            std::snprintf(buf, sizeof buf,
                          "%s %.2f ms, floor %.2f ms, ratio %.2f (%d customers, %d purchases); the engine's grouping "
                          "alone %.0f%% of ours, the opener's schema steps %.2f ms (%.0f%%)",
                          command_of(run.run_name.function_name),
                          ours, floor, c.at("ratio").value, kCustomers, kPurchases, 100.0 * floor / ours, open,
                          100.0 * open / ours);
            lines_.push_back(buf);
        }
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        for (const auto& l : lines_) std::printf("%s\n", l.c_str());
    }

private:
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
