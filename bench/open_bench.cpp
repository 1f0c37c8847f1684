// Opening an up-to-date database through open_torvanel_db and closing it,
// against the least any open of the file costs: the bare engine open, the
// journal-mode request and one read of a real table. No other connection is
// open, so both create the -wal and -shm files and remove them on close.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>

#include "store/db.hpp"
#include "store/schema_memo.hpp"

namespace {

namespace fs = std::filesystem;

constexpr int kPaymentRows[] = {0, 2000, 200000};

// One up-to-date file per row count, made once and removed at exit.
class BenchFiles {
public:
    BenchFiles() {
        std::string pattern = (fs::temp_directory_path() / "torvanel-open-bench-XXXXXX").string();
        dir_ = mkdtemp(pattern.data());
    }
    ~BenchFiles() {
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    const std::string& path_for(int payments) {
        auto [it, made] = paths_.try_emplace(payments);
        if (made) it->second = make(payments);
        return it->second;
    }

private:
    std::string make(int payments) {
        std::string path = (dir_ / ("torvanel-" + std::to_string(payments) + ".db")).string();
        auto db = store::open_torvanel_db(path);
        if (!db) std::abort();
        // Payments as the imports leave them: currency and yen amount filled.
        std::string sql = "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i + 1 < " +
                          std::to_string(payments) +
                          ") INSERT INTO import_payment (source, txn_id, amount, currency, amount_jpy, fx_rate, raw) "
                          "SELECT 'stripe', 'ch_' || i, 5000, 'jpy', 5000, 1.0, '{\"currency\":\"jpy\"}' FROM n "
                          "WHERE " + std::to_string(payments) + " > 0;";
        if (!store::run_script(*db, sql)) std::abort();
        // A second open, so the file is as every later open finds it.
        db = store::open_torvanel_db(path);
        if (!db) std::abort();
        return path;
    }

    fs::path dir_;
    std::map<int, std::string> paths_;
};

BenchFiles& files() {
    static BenchFiles f;
    return f;
}

void open_ours(benchmark::State& state, const std::string& path) {
    auto db = store::open_torvanel_db(path);
    if (!db) state.SkipWithError(store::message(db.error()).c_str());
}

bool step_ok(sqlite3* db, const char* sql) {
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) != SQLITE_OK) return false;
    int rc = sqlite3_step(stmt);
    sqlite3_finalize(stmt);
    return rc == SQLITE_ROW || rc == SQLITE_DONE;
}

void open_floor(benchmark::State& state, const std::string& path) {
    sqlite3* db = nullptr;
    bool ok = sqlite3_open_v2(path.c_str(), &db,
                              SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX,
                              nullptr) == SQLITE_OK &&
              step_ok(db, "PRAGMA journal_mode=WAL") &&
              step_ok(db, "SELECT threshold_amount FROM customer_settings WHERE id = 1");
    sqlite3_close_v2(db);
    if (!ok) state.SkipWithError("bare open failed");
}

const std::string& bench_path(const benchmark::State& state) {
    return files().path_for(static_cast<int>(state.range(0)));
}

void BM_OpenTorvanelDb(benchmark::State& state) {
    const std::string& path = bench_path(state);
    for (auto _ : state) open_ours(state, path);
}

void BM_BareOpenFloor(benchmark::State& state) {
    const std::string& path = bench_path(state);
    for (auto _ : state) open_floor(state, path);
}

// Both opens in turn within each iteration, so that a change of machine
// load between two separate runs does not pass for a difference.
void against_floor(benchmark::State& state, bool full_pass) {
    const std::string& path = bench_path(state);
    using Clock = std::chrono::steady_clock;
    Clock::duration ours{}, floor{};
    for (auto _ : state) {
        if (full_pass) store::forget_current_schemas();
        auto t0 = Clock::now();
        open_floor(state, path);
        auto t1 = Clock::now();
        open_ours(state, path);
        auto t2 = Clock::now();
        floor += t1 - t0;
        ours += t2 - t1;
    }
    auto us = [&](Clock::duration d) {
        return std::chrono::duration<double, std::micro>(d).count() / static_cast<double>(state.iterations());
    };
    state.counters["ours_us"] = us(ours);
    state.counters["floor_us"] = us(floor);
    state.counters["ratio"] = us(ours) / us(floor);
}

void BM_OpenAgainstFloor(benchmark::State& state) { against_floor(state, false); }
// Every open as the first of the process: all schema steps, none remembered.
void BM_FullPassAgainstFloor(benchmark::State& state) { against_floor(state, true); }

#define PAYMENT_ROWS \
    ArgName("payments")->Arg(kPaymentRows[0])->Arg(kPaymentRows[1])->Arg(kPaymentRows[2])->Unit(benchmark::kMicrosecond)
BENCHMARK(BM_OpenTorvanelDb)->PAYMENT_ROWS;
BENCHMARK(BM_BareOpenFloor)->PAYMENT_ROWS;
BENCHMARK(BM_OpenAgainstFloor)->PAYMENT_ROWS;
BENCHMARK(BM_FullPassAgainstFloor)->PAYMENT_ROWS;

// The console report, then one line per file and pass from the interleaved runs.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    RatioReporter() : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_Defaults : OO_Tabular) {}

    // With --benchmark_repetitions the median is taken, else the one run.
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const auto& run : runs) {
            const std::string& name = run.run_name.function_name;
            if (run.error_occurred || (name != "BM_OpenAgainstFloor" && name != "BM_FullPassAgainstFloor")) continue;
            bool single = run.run_type == Run::RT_Iteration && run.repetitions <= 1;
            bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            if (!single && !median) continue;
            int payments = std::stoi(run.run_name.args.substr(run.run_name.args.find(':') + 1));
            figures_[{name != "BM_OpenAgainstFloor", payments}] = {run.counters.at("ours_us"), run.counters.at("floor_us")};
        }
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        for (const auto& [which, f] : figures_)
            std::printf("open_torvanel_db %.1f us, floor %.1f us, ratio %.2f (%d payment rows%s)\n", f.first,
                        f.second, f.first / f.second, which.second, which.first ? ", full pass" : "");
    }

private:
    // (full pass, payment rows) -> (ours, floor) in microseconds
    std::map<std::pair<bool, int>, std::pair<double, double>> figures_;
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
