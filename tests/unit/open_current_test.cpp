// Opening a database that is already current: no write lock, no write, no
// wait for another connection's write; and, on a file without the mark of
// a finished pass, the data upgrades still act on rows written since the
// last open.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "shell/setup_commands.hpp"
#include "store/db.hpp"
#include "store/schema_memo.hpp"
#include "store/schema_upgrades.hpp"
#include "store_env.hpp"
#include "test_env.hpp"
#include "write_lock_watch.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test_support::TempDir;

// How the open under test meets the file: running every schema step, or,
// after an earlier full pass found this file current, the data steps alone.
enum class Pass { Full, Remembered };
constexpr Pass kPasses[] = {Pass::Full, Pass::Remembered};

const char* name_of(Pass pass) { return pass == Pass::Full ? "full pass" : "remembered as current"; }

void exec(const store::Db& db, const std::string& sql) {
    auto r = store::run_script(db, sql);
    ASSERT_TRUE(r) << store::message(r.error()) << "\n" << sql;
}

// Each row as its columns' text joined by "|", NULL for a null, one per line.
std::string text_of(const store::Db& db, const std::string& sql) {
    auto stmt = store::Stmt::prepare(db, sql);
    EXPECT_TRUE(stmt) << (stmt ? "" : store::message(stmt.error())) << "\n" << sql;
    std::string out;
    while (stmt) {
        auto more = stmt->next_row();
        EXPECT_TRUE(more) << (more ? "" : store::message(more.error()));
        if (!more || !*more) break;
        for (int i = 0; i < sqlite3_column_count(stmt->get()); ++i) {
            if (i) out += '|';
            const unsigned char* text = sqlite3_column_text(stmt->get(), i);
            out += text ? reinterpret_cast<const char*>(text) : "NULL";
        }
        out += '\n';
    }
    return out;
}

// Statements on a plain connection, as other commands write between opens.
void write_rows(const std::string& path, const std::vector<std::string>& statements) {
    auto db = store::open_db(path);
    ASSERT_TRUE(db);
    for (const auto& sql : statements) exec(*db, sql);
}

// A file as the program's first open leaves it.
void make_current(const std::string& path) {
    auto db = store::open_torvanel_db(path);
    ASSERT_TRUE(db) << store::message(db.error());
}

// Takes away the mark a full pass leaves, as a file of a release before
// the mark, or one whose last pass could not write it, is.
const char* const kUnmark = "DELETE FROM app_meta WHERE key = 'schema_done'";

void unmark(const std::string& path) { write_rows(path, {kUnmark}); }

// Readies the next open of `path` for the pass; whether the file now counts
// as current. A remembered file is left without its mark, so that the next
// open meets it through what the process remembers.
bool prepare(const std::string& path, Pass pass) {
    store::forget_current_schemas();
    if (pass == Pass::Full) return false;
    unmark(path);
    bool remembered = false;
    {
        auto db = store::open_torvanel_db(path);  // a full pass that finds the file as it is
        EXPECT_TRUE(db) << store::message(db.error());
        if (!db) return false;
        auto stamp = store::schema_stamp(*db);
        remembered = stamp && store::known_current(*stamp);
    }
    unmark(path);  // rows only: what is remembered still holds
    return remembered;
}

std::uintmax_t size_or_zero(const fs::path& p) {
    std::error_code ec;
    auto size = fs::file_size(p, ec);
    return ec ? 0 : size;
}

TEST(OpenCurrent, TakesNoWriteLockAndWritesNothing) {
    struct Case {
        const char* name;
        std::vector<std::string> rows;  // written after the first open; none needs an upgrade
        bool remembered;                // whether a full pass takes the file for current
    };
    const Case cases[] = {
        {"as the first open leaves it", {}, true},
        {"payments already moved and filled",
         {"INSERT INTO import_payment (source, txn_id, amount, currency, amount_jpy, fx_rate, raw) VALUES "
          "('utage_kessai_deprecated_applicant', 'utage_event_1', 100, 'jpy', 100, 1.0, NULL),"
          "('utage_kessai', 'utage_csv_5', 500, 'jpy', 500, 1.0, '2026-01-05,山田,500'),"
          "('stripe', 'utage_event_7', 700, 'jpy', 700, 1.0, NULL),"
          "('stripe', 'ch_usd', 1250, 'usd', NULL, NULL, '{\"currency\":\"usd\"}')"},
         true},
        {"thresholds that only look like the first defaults",
         {"UPDATE customer_settings SET threshold_amount = 60000, threshold_stay_low = 87, threshold_stay_hi = 206"},
         true},
        {"the first defaults under another template",
         {"UPDATE customer_settings SET industry_template = 'service', threshold_amount = 60000, "
          "threshold_stay_low = 87, threshold_stay_hi = 205"},
         true},
        // The wide key cannot be made over rows that collide under it: the
        // open leaves the narrow one, without trying, and keeps looking.
        {"a natural key kept narrow by colliding purchases",
         {"DROP INDEX ux_customer_month_natkey",
          "INSERT INTO customer (source, name) VALUES ('csv', '山田')",
          "INSERT INTO customer_month (source, customer_id, transacted_at, amount_incl) VALUES "
          "('x', 1, '2026-01-05', 5000), ('x', 1, '2026-01-05', 5000)",
          "CREATE UNIQUE INDEX ux_customer_month_natkey ON customer_month(customer_id, transacted_at, amount_incl, "
          "product_id, memo, txn_id)"},
         false},
        // A key that stored rows break is left out after a read-only look,
        // not tried at every open under the write lock.
        {"a customer key left out for two customers of one name and e-mail",
         {"DROP INDEX ux_customer_name_email",
          "INSERT INTO customer (source, name) VALUES ('csv', '山田'), ('utage', '山田')"},
         true},
    };
    for (const auto& c : cases)
        for (Pass pass : kPasses) {
            SCOPED_TRACE(std::string(c.name) + ", " + name_of(pass));
            TempDir dir;
            std::string path = (dir.path() / "torvanel.db").string();
            make_current(path);
            write_rows(path, c.rows);
            if (pass == Pass::Remembered) {
                EXPECT_EQ(prepare(path, pass), c.remembered);
                EXPECT_EQ(prepare(path, pass), c.remembered);  // and at every later open
            } else {
                prepare(path, pass);
            }

            test_support::WriteLockWatch watch;
            // Keeps the WAL in place between opens, and sees every commit.
            auto watcher = store::open_db(path);
            ASSERT_TRUE(watcher);
            std::string before = text_of(*watcher, "PRAGMA data_version") + text_of(*watcher, "PRAGMA schema_version");
            auto wal = size_or_zero(path + "-wal");
            watch.reset();
            {
                auto db = store::open_torvanel_db(path);
                ASSERT_TRUE(db) << store::message(db.error());
                EXPECT_EQ(watch.count(), 0);
            }
            EXPECT_EQ(text_of(*watcher, "PRAGMA data_version") + text_of(*watcher, "PRAGMA schema_version"), before);
            EXPECT_EQ(size_or_zero(path + "-wal"), wal);
        }
}

TEST(OpenCurrent, SetupGetAnswersAtOnceWhileAnotherConnectionWrites) {
    for (Pass pass : kPasses) {
        SCOPED_TRACE(name_of(pass));
        TempDir dir;
        store::AppState state{(dir.path() / "torvanel.db").string()};
        auto stored = shell::setup_set(state, {2.0, 20000000, "2028-03", std::nullopt, std::nullopt, std::nullopt});
        ASSERT_TRUE(stored) << stored.error();
        EXPECT_EQ(prepare(state.db_path, pass), pass == Pass::Remembered);

        auto writer = store::open_db(state.db_path);
        ASSERT_TRUE(writer);
        exec(*writer, "BEGIN IMMEDIATE");
        exec(*writer, "INSERT INTO insight (source, observed_at, body) VALUES ('t', '2026-01-05', 'x')");
        std::expected<shell::Setup, std::string> got;
        {
            // No wait at all for a lock: a read that needed the writer's
            // lock would fail with "database is locked" at once.
            test_support::BusyTimeoutFor no_wait(0ms);
            got = shell::setup_get(state);
        }
        exec(*writer, "ROLLBACK");

        ASSERT_TRUE(got) << got.error();
        EXPECT_EQ(*got, *stored);
    }
}

TEST(OpenCurrent, DataUpgradesStillActOnRowsWrittenSinceTheLastOpen) {
    struct Case {
        const char* name;
        std::string row;  // written after the file was current
        const char* query;
        const char* expected;  // after the next open
    };
    const char* settings = "SELECT industry_template, threshold_amount, threshold_lapse, threshold_stay_low, "
                           "threshold_stay_hi FROM customer_settings";
    const Case cases[] = {
        {"an event fee moves to the retired source",
         "INSERT INTO import_payment (source, txn_id, amount, currency, amount_jpy, fx_rate) VALUES "
         "('utage_kessai', 'utage_event_9', 1, 'jpy', 1, 1.0)",
         "SELECT source FROM import_payment", "utage_kessai_deprecated_applicant\n"},
        {"a daily aggregate moves to the retired source",
         "INSERT INTO import_payment (source, txn_id, amount, currency, amount_jpy, fx_rate) VALUES "
         "('utage_kessai', 'utage_funnel_daily_20260105', 1, 'jpy', 1, 1.0)",
         "SELECT source FROM import_payment", "utage_kessai_deprecated_daily\n"},
        {"payments without a currency get one, and yen ones their yen amount",
         "INSERT INTO import_payment (source, txn_id, amount, raw) VALUES "
         "('stripe', 'ch_usd', 1250, '{\"currency\":\"usd\"}'), ('csv', 'csv_1', 3000, '2026-01-05,山田,3000')",
         "SELECT currency, amount_jpy, fx_rate FROM import_payment ORDER BY id", "usd|NULL|NULL\njpy|3000|1.0\n"},
        {"a yen payment without its yen amount gets it",
         "INSERT INTO import_payment (source, txn_id, amount, currency) VALUES ('manual', 'm_1', 800, 'jpy')",
         "SELECT currency, amount_jpy, fx_rate FROM import_payment", "jpy|800|1.0\n"},
        {"thresholds set back to the first defaults are corrected",
         "UPDATE customer_settings SET threshold_amount = 60000, threshold_stay_low = 87, threshold_stay_hi = 205",
         settings, "default_yazuya|70000|240|90|210\n"},
        {"a removed settings row is seeded again", "DELETE FROM customer_settings", settings,
         "default_yazuya|70000|240|90|210\n"},
    };
    for (const auto& c : cases)
        for (Pass pass : kPasses) {
            SCOPED_TRACE(std::string(c.name) + ", " + name_of(pass));
            TempDir dir;
            std::string path = (dir.path() / "torvanel.db").string();
            make_current(path);
            EXPECT_EQ(prepare(path, pass), pass == Pass::Remembered);
            write_rows(path, {c.row, kUnmark});
            {
                // This open has rows to write, so it waits for another
                // writer and, past the busy timeout, fails as it always did.
                test_support::BusyTimeoutFor shorter(25ms);
                auto writer = store::open_db(path);
                ASSERT_TRUE(writer);
                exec(*writer, "BEGIN IMMEDIATE");
                auto blocked = store::open_torvanel_db(path);
                exec(*writer, "ROLLBACK");
                ASSERT_FALSE(blocked);
                EXPECT_EQ(blocked.error().detail, store::kAnotherWriteText);
            }
            auto db = store::open_torvanel_db(path);
            ASSERT_TRUE(db) << store::message(db.error());
            EXPECT_EQ(text_of(*db, c.query), c.expected);
        }
}

// Stripe charges stored by their UTC day move once to their local day, each
// from its own raw "created"; the mark the move leaves keeps every later
// open from moving them again, without a write.
TEST(OpenCurrent, StoredStripeChargesMoveOnceToTheirLocalDay) {
    test_support::EnvVar tz("TZ", "Asia/Tokyo");
    const char* stored =
        "INSERT INTO import_payment (source, txn_id, txn_date, amount, currency, amount_jpy, fx_rate, raw) VALUES "
        // 2024-12-01 08:00 in Tokyo, stored on the UTC day before
        "('stripe', 'ch_morning', '2024-11-30', 9800, 'jpy', 9800, 1.0, '{\"id\":\"ch_morning\",\"created\":1733007600}'),"
        // 2024-12-31 23:30 in Tokyo: the same day either way
        "('stripe', 'ch_night', '2024-12-31', 4000, 'jpy', 4000, 1.0, '{\"created\":1735655400}'),"
        // without a readable "created" the date stays
        "('stripe', 'ch_text', '2024-11-30', 100, 'jpy', 100, 1.0, '{\"created\":\"1733007600\"}'),"
        "('stripe', 'ch_broken', '2024-11-30', 100, 'jpy', 100, 1.0, 'not json'),"
        "('stripe', 'ch_none', '2024-11-30', 100, 'jpy', 100, 1.0, NULL),"
        // other sources keep their own dates
        "('utage_kessai', 'u_1', '2024-11-30', 9800, 'jpy', 9800, 1.0, '{\"created\":1733007600}')";
    const char* dates = "SELECT txn_id, txn_date FROM import_payment ORDER BY id";
    const char* moved = "ch_morning|2024-12-01\nch_night|2024-12-31\nch_text|2024-11-30\nch_broken|2024-11-30\n"
                        "ch_none|2024-11-30\nu_1|2024-11-30\n";
    const char* mark = "SELECT COUNT(*) FROM app_meta WHERE key = 'stripe_dates_local'";
    for (Pass pass : kPasses) {
        SCOPED_TRACE(name_of(pass));
        TempDir dir;
        std::string path = (dir.path() / "torvanel.db").string();
        make_current(path);
        // A file of the release before: its charges, and no mark.
        prepare(path, pass);
        write_rows(path, {stored, "DELETE FROM app_meta WHERE key = 'stripe_dates_local'", kUnmark});
        {
            auto db = store::open_torvanel_db(path);
            ASSERT_TRUE(db) << store::message(db.error());
            EXPECT_EQ(text_of(*db, dates), moved);
            EXPECT_EQ(text_of(*db, mark), "1\n");
        }
        // Once is all: a charge that again stands on its UTC day stays there.
        write_rows(path, {"UPDATE import_payment SET txn_date = '2024-11-30' WHERE txn_id = 'ch_morning'"});
        if (pass == Pass::Remembered) ASSERT_TRUE(prepare(path, pass));
        else store::forget_current_schemas();
        test_support::WriteLockWatch watch;
        auto watcher = store::open_db(path);  // keeps the WAL in place, as between the program's opens
        ASSERT_TRUE(watcher);
        watch.reset();
        auto db = store::open_torvanel_db(path);
        ASSERT_TRUE(db) << store::message(db.error());
        EXPECT_EQ(watch.count(), 0);
        EXPECT_EQ(text_of(*db, "SELECT txn_date FROM import_payment WHERE txn_id = 'ch_morning'"), "2024-11-30\n");
    }
}

TEST(OpenCurrent, SchemaChangedSinceTheLastOpenGetsTheFullPass) {
    struct Case {
        const char* name;
        std::vector<std::string> change;  // by another connection, after the file was current
        const char* query;
        const char* expected;  // after the next open
    };
    const Case cases[] = {
        {"a dropped index is made again", {"DROP INDEX ix_customer_email"},
         "SELECT name FROM sqlite_master WHERE name = 'ix_customer_email'", "ix_customer_email\n"},
        {"a dropped table is made again", {"DROP TABLE customer_merge_candidate"},
         "SELECT name FROM sqlite_master WHERE name = 'customer_merge_candidate'", "customer_merge_candidate\n"},
        {"a dropped column is added again", {"DROP INDEX ix_customer_first_paid_at", "ALTER TABLE customer DROP COLUMN first_paid_at"},
         "SELECT name FROM pragma_table_info('customer') WHERE name = 'first_paid_at'", "first_paid_at\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        std::string path = (dir.path() / "torvanel.db").string();
        make_current(path);
        ASSERT_TRUE(prepare(path, Pass::Remembered));
        write_rows(path, c.change);
        auto db = store::open_torvanel_db(path);
        ASSERT_TRUE(db) << store::message(db.error());
        EXPECT_EQ(text_of(*db, c.query), c.expected);
    }

    // A new file under the same name, even at the remembered schema version,
    // is not the file remembered.
    TempDir dir;
    std::string path = (dir.path() / "torvanel.db").string();
    make_current(path);
    ASSERT_TRUE(prepare(path, Pass::Remembered));
    std::string version;
    {
        auto db = store::open_db(path);
        ASSERT_TRUE(db);
        version = text_of(*db, "PRAGMA schema_version");
    }
    for (const char* suffix : {"", "-wal", "-shm"}) fs::remove(path + suffix);
    make_current(path);
    write_rows(path, {"DROP INDEX ix_customer_email", kUnmark, "PRAGMA schema_version = " + version});
    {
        auto plain = store::open_db(path);
        ASSERT_TRUE(plain);
        ASSERT_EQ(text_of(*plain, "PRAGMA schema_version"), version);
    }
    auto db = store::open_torvanel_db(path);
    ASSERT_TRUE(db) << store::message(db.error());
    EXPECT_EQ(text_of(*db, "SELECT name FROM sqlite_master WHERE name = 'ix_customer_email'"), "ix_customer_email\n");
}

TEST(OpenCurrent, NarrowKeyIsWidenedOnceTheCollidingRowsAreGone) {
    TempDir dir;
    std::string path = (dir.path() / "torvanel.db").string();
    make_current(path);
    write_rows(path, {"DROP INDEX ux_customer_month_natkey",
                      "INSERT INTO customer (source, name) VALUES ('csv', '山田')",
                      "INSERT INTO customer_month (source, customer_id, transacted_at, amount_incl) VALUES "
                      "('x', 1, '2026-01-05', 5000), ('x', 1, '2026-01-05', 5000)",
                      // NULLs count as distinct here, so the twins pass this key.
                      "CREATE UNIQUE INDEX ux_customer_month_natkey ON customer_month(customer_id, transacted_at, "
                      "amount_incl, product_id, memo, txn_id)"});
    const char* key = "SELECT sql FROM sqlite_master WHERE name = 'ux_customer_month_natkey'";
    for (int open = 0; open < 2; ++open) {
        auto db = store::open_torvanel_db(path);
        ASSERT_TRUE(db) << store::message(db.error());
        EXPECT_EQ(text_of(*db, key).find("COALESCE"), std::string::npos);
    }
    write_rows(path, {"DELETE FROM customer_month WHERE id = 2"});  // rows only: no schema change
    auto db = store::open_torvanel_db(path);
    ASSERT_TRUE(db) << store::message(db.error());
    EXPECT_EQ(text_of(*db, key), std::string(store::kCustomerMonthNatkeyDefinition) + "\n");
}

}  // namespace
