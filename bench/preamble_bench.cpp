// The data preamble the user waits for before every answer, on a business of
// 10,000 customers, 200,000 purchases (each both a purchase row and a
// payment) and 24 months of accounting reports, against its floor.
//
// The floor is the least any preamble over the same data must read: one
// bare connection that scans each large table once (counts, sums, first and
// last dates, per-source and per-customer groups) and parses the newest
// transition report and the two trial balances.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "advisor/data_preamble.hpp"
#include "base/json_read.hpp"
#include "mf_reports.hpp"
#include "shell/setup_commands.hpp"
#include "temp_folder.hpp"

namespace {

using namespace test_support;
using Clock = std::chrono::steady_clock;

constexpr int kCustomers = 10'000;
// Bounded by the int product i * 7919 in fill(): at 200,000 its largest value is 1,583,792,081,
// and it would overflow beyond 271,182 purchases.
constexpr int kPurchases = 200'000;
constexpr int kProducts = 60;

// Fourteen values: twelve months, a zero, then the sum of the twelve. The same seed gives the same
// figures on every run: seed 2023 starts at 1,074,851 (2023 * 37 = 74,851) and rises by 101 a
// month.
base::JsonArray month_values(int seed) {
    base::JsonArray v;
    std::int64_t sum = 0;
    for (int m = 0; m < 12; ++m) {
        std::int64_t amount = 1'000'000 + (seed * 37 + m * 101) % 900'000;
        sum += amount;
        v.emplace_back(amount);
    }
    v.emplace_back(0);
    v.emplace_back(sum);
    return v;
}

// Each line has a seed of its own, one apart, so neighbouring lines differ by 37 in every month.
// The lines are not computed from one another.
std::string year_report(int year) {
    return transition_report(year, std::to_string(year) + "-04-01", april_year_columns(),
                             {total_line("売上高合計", month_values(year)), total_line("売上原価", month_values(year + 1)),
                              total_line("売上総利益", month_values(year + 2)),
                              total_line("販売費及び一般管理費", month_values(year + 3)),
                              total_line("税引前当期純利益", month_values(year + 4))});
}

// Ends the process on any SQL error, so nothing is ever measured on a half-filled database.
void exec(sqlite3* db, const std::string& sql) {
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) std::abort();
}

class BenchDb {
public:
    BenchDb() : path_((folder_ / "torvanel.db").string()) {
        // Comes first because it creates the file and its tables; fill() opens the file without
        // SQLITE_OPEN_CREATE and inserts straight into them.
        if (!store::open_torvanel_db(path_)) std::abort();
        for (int year : {2023, 2024}) store_report(path_, "transition_pl", year_report(year));
        // The second figure of each line is its share of sales in percent: 30,000,000 of
        // 48,000,000 is 62.5.
        store_report(path_, "trial_balance_pl",
                     trial_balance("2024-04-01", "2025-03-31",
                                   {total_line("売上高合計", closing(48'000'000, 100.0)),
                                    total_line("売上総利益", closing(30'000'000, 62.5)),
                                    total_line("販売費及び一般管理費", closing(20'000'000, 41.6)),
                                    total_line("税引前当期純利益", closing(10'000'000, 20.8))}));
        store_report(path_, "trial_balance_bs",
                     trial_balance("2024-04-01", "2025-03-31",
                                   {total_line("資産", {}, {total_line("現金及び預金合計", closing(9'000'000))})}));
        fill();
        store::AppState state{path_};
        if (!shell::setup_set(state, {3.0, 20'000'000, "2027-03", std::nullopt, "hojin", 600'000})) std::abort();
    }
    const std::string& path() const { return path_; }

private:
    void fill() {
        sqlite3* db = nullptr;
        sqlite3_open_v2(path_.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
        // One transaction around all 410,260 inserts; otherwise each would be a commit of its own.
        exec(db, "BEGIN");
        const char* layers[] = {"front", "middle", "back"};
        const char* inflows[] = {"広告", "紹介", "SNS", "セミナー"};
        for (int p = 1; p <= kProducts; ++p)
            exec(db, "INSERT INTO product (source, name, price, ppm_quadrant, layer) VALUES ('manual', '商品" +
                         std::to_string(p) + "', " + std::to_string(p * 1000) + ", 'star', '" + layers[p % 3] + "')");
        // The purchases below use c as customer_id and rebuild the same address as customer_ref,
        // so ids must be handed out from 1 in insertion order. Names repeat after 9,000 customers
        // while addresses stay unique.
        for (int c = 1; c <= kCustomers; ++c)
            exec(db, "INSERT INTO customer (source, name, email, inflow_source, layer, type, dmi_position) VALUES "
                     "('utage', '顧客" + std::to_string(c % 9000) + "', 'c" + std::to_string(c) + "@example.jp', '" +
                         inflows[c % 4] + "', '" + layers[c % 3] + "', 'T" + std::to_string(c % 5) + "', 'D" +
                         std::to_string(c % 7) + "')");
        // Pairs that do share a name: customers 1 and 9001 are both 顧客1, since 9001 % 9000 is 1.
        for (int m = 1; m <= 200; ++m)
            exec(db, "INSERT INTO customer_merge_candidate (left_id, right_id, reason) VALUES (" + std::to_string(m) +
                         ", " + std::to_string(m + 9000) + ", 'same_name')");
        // Both statements are prepared once and reused for every purchase. If a prepare fails the
        // statement stays null, and the first step on it aborts.
        sqlite3_stmt* month = nullptr;
        sqlite3_stmt* pay = nullptr;
        sqlite3_prepare_v2(db,
                           "INSERT INTO customer_month (source, customer_id, transacted_at, amount_incl, product_id, "
                           "txn_id) VALUES ('stripe', ?1, ?2, ?3, ?4, ?5)",
                           -1, &month, nullptr);
        sqlite3_prepare_v2(db,
                           "INSERT INTO import_payment (source, txn_id, txn_date, customer_ref, amount, product_ref) "
                           "VALUES (?1, ?2, ?3, ?4, ?5, ?6)",
                           -1, &pay, nullptr);
        for (int i = 0; i < kPurchases; ++i) {
            // 7919 shares no factor with 10,000, so any 10,000 purchases in a row reach every
            // customer once, and each ends up with exactly 20. Purchase 1 goes to customer 7920.
            const int customer = 1 + (i * 7919) % kCustomers;
            const int product = 1 + i % kProducts;
            char date[16];
            // Days stop at 28, so the date exists in every month. Year and month both follow i:
            // even i falls in the odd months of 2023, odd i in the even months of 2024. Purchase 0
            // is 2023-01-01, purchase 1 is 2024-02-02.
            std::snprintf(date, sizeof date, "20%02d-%02d-%02d", 23 + i % 2, 1 + i % 12, 1 + i % 28);
            // The same transaction id, date and amount go into both tables, so every purchase row
            // has its matching payment.
            const std::string txn = "t" + std::to_string(i);
            const std::int64_t amount = 1000 + (i % 50) * 500;
            sqlite3_bind_int(month, 1, customer);
            sqlite3_bind_text(month, 2, date, -1, SQLITE_TRANSIENT);
            sqlite3_bind_int64(month, 3, amount);
            sqlite3_bind_int(month, 4, product);
            sqlite3_bind_text(month, 5, txn.c_str(), -1, SQLITE_TRANSIENT);
            if (sqlite3_step(month) != SQLITE_DONE) std::abort();
            // A stepped statement refuses new bindings until it is reset, and the bind results are
            // not checked here.
            sqlite3_reset(month);
            // Every third payment, 66,667 in all, gets the second source, while the purchase row
            // always says stripe. SQLITE_STATIC suits the literals, which outlive the statement;
            // the loop's own strings are copied.
            sqlite3_bind_text(pay, 1, i % 3 ? "stripe" : "utage_kessai", -1, SQLITE_STATIC);
            sqlite3_bind_text(pay, 2, txn.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(pay, 3, date, -1, SQLITE_TRANSIENT);
            const std::string ref = "c" + std::to_string(customer) + "@example.jp";
            sqlite3_bind_text(pay, 4, ref.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_int64(pay, 5, amount);
            const std::string product_ref = "商品" + std::to_string(product);
            sqlite3_bind_text(pay, 6, product_ref.c_str(), -1, SQLITE_TRANSIENT);
            if (sqlite3_step(pay) != SQLITE_DONE) std::abort();
            sqlite3_reset(pay);
        }
        // Finalized before the close, since sqlite3_close_v2 keeps a connection alive while
        // statements remain.
        sqlite3_finalize(month);
        sqlite3_finalize(pay);
        exec(db, "COMMIT");
        sqlite3_close_v2(db);
    }

    // Declared before path_, because members are initialised in this order and path_ is built from
    // folder_.
    TempFolder folder_{"torvanel-preamble-bench"};
    std::string path_;
};

// Built on the first call and shared by any later run of the benchmark.
BenchDb& bench_db() {
    static BenchDb db;
    return db;
}

// The least a preamble over this data must read.
void floor_read(const std::string& path) {
    sqlite3* db = nullptr;
    sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_URI, nullptr);
    std::int64_t sink = 0;
    // Runs one query to its end. A query that fails to prepare gives no rows and no error, so
    // these texts must follow any change of the tables.
    auto rows = [&](const char* sql, auto&& fn) {
        sqlite3_stmt* s = nullptr;
        sqlite3_prepare_v2(db, sql, -1, &s, nullptr);
        while (sqlite3_step(s) == SQLITE_ROW) fn(s);
        sqlite3_finalize(s);
    };
    // Column 1 is COUNT(*) in all four grouped queries; the sums and dates are there to make the
    // engine read those columns.
    auto add = [&](sqlite3_stmt* s) { sink += sqlite3_column_int64(s, 1); };
    rows("SELECT customer_id, COUNT(*), SUM(amount_incl), MIN(transacted_at), MAX(transacted_at) FROM customer_month "
         "GROUP BY customer_id",
         add);
    rows("SELECT source, COUNT(*), SUM(amount), MIN(txn_date), MAX(txn_date) FROM import_payment GROUP BY source", add);
    rows("SELECT product_ref, COUNT(*), SUM(amount) FROM import_payment GROUP BY product_ref", add);
    rows("SELECT inflow_source, COUNT(*), COUNT(DISTINCT email) FROM customer GROUP BY inflow_source", add);
    // The highest id of each row_type is the report stored last, so the 2024 transition report is
    // parsed and the 2023 one is not.
    rows("SELECT raw FROM import_accounting WHERE id IN (SELECT MAX(id) FROM import_accounting GROUP BY row_type)",
         [&](sqlite3_stmt* s) {
             // The text belongs to the statement and lasts only until its next step, so it is
             // parsed within the callback. A NULL is parsed as an empty string.
             auto p = reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
             benchmark::DoNotOptimize(base::parse_json_value(p ? p : ""));
         });
    sqlite3_close_v2(db);
    // Keeps the compiler from dropping the sum as unused.
    benchmark::DoNotOptimize(sink);
}

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// The two sides run in turn within each iteration and are timed separately, because the library's
// own time covers both together. The database is built before the loop, outside the timing.
void BM_PreambleAgainstFloor(benchmark::State& state) {
    const auto& db = bench_db();
    Clock::duration ours{}, floor{};
    std::size_t length = 0;
    for (auto _ : state) {
        auto t0 = Clock::now();
        auto text = advisor::build_data_preamble({db.path(), std::nullopt, std::nullopt}, "keiei");
        auto t1 = Clock::now();
        floor_read(db.path());
        auto t2 = Clock::now();
        ours += t1 - t0;
        floor += t2 - t1;
        length = text.size();
        benchmark::DoNotOptimize(text);
    }
    const auto n = static_cast<double>(state.iterations());
    state.counters["ours_ms"] = ms(ours) / n;
    state.counters["floor_ms"] = ms(floor) / n;
    // Needs no division by n, as both totals cover the same iterations.
    state.counters["ratio"] = ms(ours) / ms(floor);
    state.counters["preamble_bytes"] = static_cast<double>(length);
}
// With the count fixed at five, each millisecond counter is a mean over five pairs.
BENCHMARK(BM_PreambleAgainstFloor)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

// Defines main, so it stands outside the unnamed namespace.
BENCHMARK_MAIN();
