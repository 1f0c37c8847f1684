// The data check and the data status on a business of 200,000 payments and
// 10,000 customers, and the sample install, each against its floor.
//
// The floors are what any implementation must do: for the two reads, one
// bare connection (no schema steps) running the same counting queries; for
// the install, one bare connection attaching the sample and copying the nine
// tables with one INSERT … SELECT each in one transaction, without the
// checks, the kept rows of the user and the notes for the removal.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "datastore/data_status.hpp"
#include "datastore/health_snapshot.hpp"
#include "sample/sample_commands.hpp"
#include "sample_db/sample_db.hpp"
#include "store/db.hpp"
#include "temp_folder.hpp"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Sets the last value of the counter in the payment insert, so it is the exact number of rows
// made.
constexpr int kPayments = 200000;
// The months insert spreads its rows over this many customer ids, while the payment insert writes
// the same number out as 10000 in customer_ref. Change both together.
constexpr int kCustomers = 10000;

// Owns one SQLite handle from constructor to destructor. It runs none of the program's own opening
// code, so what it costs is SQLite's work alone.
struct Bare {
    sqlite3* db = nullptr;
    explicit Bare(const std::string& path) {
        // Without SQLITE_OPEN_CREATE the file must already exist, so the schema steps have to run
        // first. NOMUTEX means that one connection may not be used by two threads at once.
        sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX, nullptr);
        sqlite3_busy_timeout(db, 5000);
    }
    ~Bare() { sqlite3_close_v2(db); }
    void exec(const std::string& sql) {
        // A failed statement ends the whole run, so half-filled data or an install that did
        // nothing is never timed.
        if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) std::abort();
    }
    // Steps every row of the statement, reading its first column.
    std::int64_t first(const std::string& sql) {
        sqlite3_stmt* s = nullptr;
        sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr);
        // The values are added up only so that each row is really read. Text is converted by its
        // leading digits, so '2024-12-01 10:00:00' counts as 2024, and NULL as 0.
        std::int64_t v = 0;
        while (sqlite3_step(s) == SQLITE_ROW) v += sqlite3_column_int64(s, 0);
        sqlite3_finalize(s);
        return v;
    }
};

// The business, made once.
struct BenchData {
    // Declared first because the paths below are built from it, and members are initialised in
    // order of declaration.
    test_support::TempFolder folder{"torvanel-data-check-bench"};
    std::string db = (folder / "torvanel.db").string();
    // Holds the schema and no business rows. The install benchmark copies it before each timed
    // run.
    std::string empty = (folder / "empty.db").string();
    fs::path resources = folder / "res";

    BenchData() {
        if (!store::open_torvanel_db(db) || !store::open_torvanel_db(empty)) std::abort();
        Bare b(db);
        b.exec("BEGIN");
        // The recursive query counts i from 1 to 10,000. A CASE without ELSE gives NULL, so every
        // third customer has no email (3,333 of them) and every fifth no layer (2,000).
        b.exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<" + std::to_string(kCustomers) +
               ") INSERT INTO customer (source, name, email, layer) SELECT 'csv', 'c' || i, CASE WHEN i%3 THEN "
               "'c' || i || '@example.invalid' END, CASE WHEN i%5 THEN 'front' END FROM n");
        // Gives each customer five rows, dated from 2023-01-01 to 2024-11-30. Customer and date
        // repeat together only after 70,000 rows, so no two of these 50,000 share both.
        b.exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<50000) INSERT INTO customer_month "
               "(source, customer_id, transacted_at, amount_incl) SELECT 'csv', 1 + i % " + std::to_string(kCustomers) +
               ", date('2023-01-01', '+' || (i % 700) || ' days'), 1000 + i % 9000 FROM n");
        // Every 50th payment gets the deprecated source, 4,000 in all, and every 7th has no
        // customer_ref, 28,571 in all. The counts in the checks thus have rows on both sides.
        b.exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<" + std::to_string(kPayments) +
               ") INSERT INTO import_payment (source, txn_id, txn_date, customer_ref, amount, currency, amount_jpy) SELECT "
               "CASE WHEN i%50=0 THEN 'utage_kessai_deprecated_daily' ELSE 'stripe' END, 't' || i, "
               "date('2023-01-01', '+' || (i % 700) || ' days'), CASE WHEN i%7 THEN 'c' || (i % 10000) END, "
               "500 + i % 20000, 'jpy', 500 + i % 20000 FROM n");
        b.exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<2000) INSERT INTO divuv (source, "
               "month, account, bumon, amount) SELECT 'moneyforward', strftime('%Y-%m', date('2023-01-01', '+' || (i % 24) "
               "|| ' months')), 'a' || (i % 80), CASE WHEN i%10 THEN 'fixed' ELSE 'sales' END, 1000 * i FROM n");
        b.exec("INSERT INTO mf_sync_log (ran_at, ok) VALUES ('2024-12-01 10:00:00', 1)");
        b.exec("COMMIT");
        fs::create_directories(resources / "resources");
        if (!sample_db::write_sample_db((resources / "resources" / "sample.db").string(), {2026, 5})) std::abort();
        setenv("TORVANEL_RESOURCE_DIR", resources.c_str(), 1);
    }
};

// Built on the first call and shared by the benchmarks. Each calls it before its timed loop, so
// making the data is not measured.
BenchData& data() {
    static BenchData d;
    return d;
}

// Starts with AND, so it must follow a condition; queries with none of their own write WHERE 1.
// The backslash makes each underscore literal, where LIKE would otherwise match any character.
const std::string kLive = R"( AND source NOT LIKE '%\_deprecated\_%' ESCAPE '\')";

// Opens its own connection inside the timed part, so opening is in the floor too. A query added to
// the snapshot belongs here as well, or the ratio grows for the wrong reason.
void snapshot_floor(const std::string& path) {
    Bare b(path);
    b.first("SELECT ran_at FROM mf_sync_log WHERE ok=1 ORDER BY id DESC LIMIT 1");
    b.first("SELECT MAX(created_at) FROM divuv WHERE source='moneyforward'");
    b.first("SELECT MAX(imported_at) FROM import_payment WHERE 1" + kLive);
    b.first("SELECT COUNT(*) FROM seiri_incident WHERE source='moneyforward' AND phase='shred' AND reason='unmapped_account'");
    b.first("SELECT COUNT(*), SUM(amount_jpy) FROM import_payment WHERE 1" + kLive);
    b.first("SELECT COUNT(*) FROM import_payment WHERE customer_ref IS NOT NULL AND customer_ref<>''" + kLive);
    // The complement of the query before it: of the 196,000 live payments, 168,000 have a
    // customer_ref and 28,000 do not.
    b.first("SELECT COUNT(*), SUM(amount_jpy) FROM import_payment WHERE (customer_ref IS NULL OR customer_ref='')" + kLive);
    b.first("SELECT MAX(transacted_at) FROM customer_month");
    b.first("SELECT SUM(amount) FROM divuv WHERE source='moneyforward' AND bumon='sales' AND month='2024-12'");
    b.first("SELECT SUM(amount_jpy) FROM import_payment WHERE substr(txn_date,1,7)='2024-12'" + kLive);
    b.first("SELECT MAX(txn_date) FROM import_payment WHERE txn_date IS NOT NULL AND txn_date<>''" + kLive);
    b.first("SELECT COUNT(*) FROM customer");
    for (const char* c : {"email", "layer", "type", "dmi_position", "strength_slot", "inflow_source"})
        b.first(std::string("SELECT COUNT(*) FROM customer WHERE ") + c + " IS NOT NULL AND " + c + "<>''");
    b.first("SELECT COUNT(*) FROM product");
    // Counts customers who have both a bare row with memo 'a' and some other kind of row. The
    // inner test uses IS because = on a NULL memo gives NULL, and NOT would then drop that row.
    b.first("SELECT COUNT(DISTINCT customer_id) FROM customer_month WHERE memo = 'a' AND product_id IS NULL AND txn_id IS "
            "NULL AND customer_id IN (SELECT customer_id FROM customer_month WHERE NOT (memo IS 'a' AND product_id IS "
            "NULL AND txn_id IS NULL))");
    b.first("SELECT COUNT(*) FROM sqlite_master WHERE type = 'index' AND name IN ('ux_import_payment_source_txn', "
            "'ux_customer_name_email', 'ux_product_name', 'ux_atmark_month', 'ux_customer_month_natkey')");
}

void status_floor(const std::string& path) {
    Bare b(path);
    for (const char* t : {"customer", "customer_month", "product", "import_marketing", "import_payment",
                          "import_accounting", "pocket", "divuv"})
        b.first(std::string("SELECT COUNT(*) FROM ") + t);
}

void install_floor(const std::string& path, const std::string& sample) {
    Bare b(path);
    b.exec("ATTACH DATABASE '" + sample + "' AS s");
    b.exec("BEGIN");
    // SELECT * matches columns by position, so the sample's tables must have the same columns in
    // the same order as the target's.
    for (const char* t : {"customer", "product", "customer_month", "import_accounting", "divuv", "expense_mapping",
                          "atmark", "axis", "customer_settings"})
        b.exec(std::string("INSERT OR REPLACE INTO ") + t + " SELECT * FROM s." + t);
    b.exec("COMMIT");
    // Comes after COMMIT because SQLite refuses to detach a database inside a transaction.
    b.exec("DETACH DATABASE s");
}

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// Runs both sides in every iteration, so a slow spell of the machine falls on both. The library's
// own time covers prepare and both sides together; the counters hold the separate figures.
template <class Ours, class Floor, class Prepare>
void against_floor(benchmark::State& state, Prepare prepare, Ours ours, Floor floor) {
    Clock::duration ours_t{}, floor_t{};
    for (auto _ : state) {
        prepare();
        auto t0 = Clock::now();
        ours();
        auto t1 = Clock::now();
        // Prepares again so the floor starts from the same state as ours, outside both timed
        // spans.
        prepare();
        auto t2 = Clock::now();
        floor();
        auto t3 = Clock::now();
        ours_t += t1 - t0;
        floor_t += t3 - t2;
    }
    auto n = static_cast<double>(state.iterations());
    state.counters["ours_ms"] = ms(ours_t) / n;
    state.counters["floor_ms"] = ms(floor_t) / n;
    // Divides the totals, not the mean of each round's ratio: 300 ms against 200 ms gives 1.5.
    state.counters["ratio"] = ms(ours_t) / ms(floor_t);
}

void BM_DataCheckSnapshot(benchmark::State& state) {
    auto& d = data();
    store::AppState app{d.db};
    against_floor(state, [] {}, [&] { if (!datastore::bansou_tenken_snapshot(app)) std::abort(); },
                  [&] { snapshot_floor(d.db); });
}

// The opener's share is printed beside it: every command that opens with
// the schema steps pays it, whatever it then reads.
void BM_DataStatus(benchmark::State& state) {
    auto& d = data();
    store::AppState app{d.db};
    against_floor(state, [] {}, [&] { if (!datastore::data_status(app)) std::abort(); }, [&] { status_floor(d.db); });
    // Timed after the loop, so these ten opens do not enter ours_ms.
    auto t0 = Clock::now();
    for (int i = 0; i < 10; ++i)
        if (!store::open_torvanel_db(d.db)) std::abort();
    state.counters["open_ms"] = ms(Clock::now() - t0) / 10;
}

void BM_SampleInstall(benchmark::State& state) {
    auto& d = data();
    const std::string target = (d.folder / "install.db").string();
    store::AppState app{target};
    auto fresh = [&] {
        std::error_code ec;
        // Removes the -wal and -shm files too, since a log left from the last install must not
        // meet the new copy. The database itself has to go because copy_file fails on an existing
        // target.
        for (const char* side : {"", "-wal", "-shm"}) fs::remove(target + side, ec);
        fs::copy_file(d.empty, target);
        // The schema steps of the first open are not the install's work.
        if (!store::open_torvanel_db(target)) std::abort();
    };
    const std::string sample = (d.resources / "resources" / "sample.db").string();
    against_floor(state, fresh, [&] { if (!sample::sample_data_install(app)) std::abort(); },
                  [&] { install_floor(target, sample); });
}

}  // namespace

// The iteration counts are fixed, so the library does not pick them from a time that includes the
// floor and the preparing.
BENCHMARK(BM_DataCheckSnapshot)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_DataStatus)->Unit(benchmark::kMillisecond)->Iterations(30);
BENCHMARK(BM_SampleInstall)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK_MAIN();
