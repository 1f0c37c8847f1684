/*
 * Opens SQLite files in temporary folders through store::open_torvanel_db and checks the schema,
 * rows and error texts it leaves. Most open tests first build a file in an earlier state with
 * store::open_db and the core script, then run the full open and read the result back as plain
 * text through rows_of and text_of. The state under test is in the database file, so connections
 * are closed and reopened to show what was really stored. The last tests need no database: they
 * check the line filter for ALTER TABLE statements and the table of threshold templates.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "store/schema_advisor.hpp"
#include "temp_folder.hpp"
#include "store/db.hpp"
#include "store/schema_core.hpp"
#include "store/thresholds.hpp"
#include "store/schema_upgrades.hpp"
#include "store_env.hpp"

using namespace store;
namespace fs = std::filesystem;

namespace {

using TempDir = test_support::TempFolder;

// A failed ASSERT_TRUE leaves only this helper, not the test that called it. The test is marked as
// failed but goes on with its next statement.
void exec(const store::Db& db, std::string_view sql) {
    auto r = store::run_script(db, sql);
    ASSERT_TRUE(r) << store::message(r.error()) << "\n" << sql;
}

// Each row as its columns' text joined by "|", NULL for a null.
std::vector<std::string> rows_of(const store::Db& db, const std::string& sql) {
    std::vector<std::string> rows;
    auto stmt = store::Stmt::prepare(db, sql);
    EXPECT_TRUE(stmt) << (stmt ? "" : store::message(stmt.error())) << "\n" << sql;
    // The function returns a value, so it can use only EXPECT checks. A statement that does not
    // prepare is recorded as a failure and gives an empty list.
    if (!stmt) return rows;
    for (;;) {
        auto more = stmt->next_row();
        EXPECT_TRUE(more) << (more ? "" : store::message(more.error()));
        // An error in the middle ends the loop just as the last row does, so the caller gets the
        // rows read so far and the failure is already recorded.
        if (!more || !*more) return rows;
        std::string line;
        for (int i = 0; i < sqlite3_column_count(stmt->get()); ++i) {
            if (i) line += '|';
            // SQLite owns this text and may drop it at the next step, so it is copied into the
            // line here. A stored text 'NULL' would read the same as a null.
            const unsigned char* text = sqlite3_column_text(stmt->get(), i);
            line += text ? reinterpret_cast<const char*>(text) : "NULL";
        }
        rows.push_back(line);
    }
}

// Each row ends with a newline, so no row at all gives "" while one row with an empty text gives
// "\n". Expected values in the tests rely on this difference.
std::string text_of(const store::Db& db, const std::string& sql) {
    std::string out;
    for (const auto& row : rows_of(db, sql)) out += row + "\n";
    return out;
}

// Everything a schema step could change: the schema with its version and root
// pages, and every row of every table (rows sorted, so that tables without a
// rowid dump alike).
std::string full_dump(const store::Db& db) {
    // SQLite raises schema_version with each schema change. An index dropped and made again with
    // the same text therefore still changes the dump, even if it gets its old root page back.
    std::string out = "schema_version " + text_of(db, "PRAGMA schema_version");
    out += text_of(db, "SELECT type, name, tbl_name, rootpage, sql FROM sqlite_master ORDER BY type, name");
    for (const auto& table : rows_of(db, "SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name")) {
        auto rows = rows_of(db, "SELECT * FROM \"" + table + "\"");
        std::sort(rows.begin(), rows.end());
        out += "== " + table + "\n";
        for (const auto& r : rows) out += r + "\n";
    }
    return out;
}

// The checked-in picture of a current database.
std::string golden_text(const store::Db& db) {
    // Only these 14 tables are pictured column by column. Any other table shows up in the picture
    // by its type and name alone, so a new column in one of those does not change the text.
    static const char* const kCoreTables[] = {"atmark",   "divuv",    "pocket",   "customer",          "customer_month",
                                              "product",  "axis",     "ronten",   "insight",           "decision",
                                              "incident", "import_accounting", "import_payment", "import_marketing"};
    std::string out = "# sqlite_master (type|name)\n";
    out += text_of(db, "SELECT type, name FROM sqlite_master ORDER BY type, name");
    for (const char* table : kCoreTables) {
        out += std::string("# table_info ") + table + " (cid|name|type|notnull|dflt_value|pk)\n";
        out += text_of(db, std::string("PRAGMA table_info(") + table + ")");
    }
    return out;
}

// A database file as a release with only the core tables left it, plus the
// given statements.
void make_core_only_db(const std::string& path, std::initializer_list<std::string_view> statements = {}) {
    // This uses open_db and the core script instead of open_torvanel_db, which would run the later
    // steps as well. The connection ends with the function, so callers start from a file that
    // nothing here still holds open.
    auto db = store::open_db(path);
    ASSERT_TRUE(db);
    ASSERT_TRUE(store::apply_core_schema(*db));
    for (auto sql : statements) exec(*db, sql);
}

// Binary mode keeps the line ends as stored, which matters for a comparison byte for byte. A file
// that cannot be opened reads as "", so the caller checks that it exists first.
std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// GoogleTest builds a new fixture object for each test, so no test sees a database file of
// another.
class SchemaTest : public ::testing::Test {
protected:
    // The folders "config" and "nested" do not exist at the start, so the first open of this path
    // also has to make its parent folders.
    std::string db_path() const { return (dir_.path() / "config" / "nested" / "torvanel.db").string(); }

    store::Db open_current() {
        // On failure the test gets an empty Db and runs on. Checks that fail after this one are
        // then usually only its consequences.
        auto db = store::open_torvanel_db(db_path());
        EXPECT_TRUE(db) << (db ? "" : store::message(db.error()));
        return db ? std::move(*db) : store::Db();
    }

    // A database as a release with only the core tables left it.
    store::Db open_core_only() {
        auto db = store::open_db(db_path());
        EXPECT_TRUE(db) << (db ? "" : store::message(db.error()));
        if (!db) return store::Db();
        auto r = store::apply_core_schema(*db);
        EXPECT_TRUE(r) << (r ? "" : store::message(r.error()));
        return std::move(*db);
    }

    // As a member, the folder outlives the connections that are local to a test body, so these are
    // closed before it is destroyed.
    TempDir dir_;
};

using SchemaOpen = SchemaTest;
using SchemaUpgrade = SchemaTest;
using SchemaNatkey = SchemaTest;
using SchemaColumns = SchemaTest;

TEST_F(SchemaOpen, FreshOpenMakesFolderAndFileWithConnectionSettings) {
    ASSERT_FALSE(fs::exists(fs::path(db_path()).parent_path()));
    store::Db first = open_current();
    EXPECT_TRUE(fs::is_regular_file(db_path()));
    auto plain = store::open_db(db_path());
    ASSERT_TRUE(plain);
    // SQLite keeps the WAL mode in the file, but foreign_keys and busy_timeout belong to one
    // connection. That is why a second connection, made by open_db alone, is checked along with
    // the first.
    for (const store::Db* db : {&first, &*plain}) {
        EXPECT_EQ(text_of(*db, "PRAGMA journal_mode"), "wal\n");
        EXPECT_EQ(text_of(*db, "PRAGMA foreign_keys"), "1\n");
        EXPECT_EQ(text_of(*db, "PRAGMA busy_timeout"), "5000\n");
    }
    // Exactly the seed row, holding the default template's values.
    EXPECT_EQ(text_of(first, "SELECT id, industry_template, threshold_amount, threshold_lapse, threshold_stay_low, "
                             "threshold_stay_hi, fiscal_month, decided_at FROM customer_settings"),
              "1|default_yazuya|70000|240|90|210|12|NULL\n");
    // Ties the seed row above to the template table: a change of the default template must be made
    // in both, or one of the two checks fails.
    EXPECT_EQ(store::template_thresholds("default_yazuya"), (store::Thresholds{70000, 240, 90, 210}));
}

TEST_F(SchemaOpen, SchemaEqualsGolden) {
    store::Db db = open_current();
    fs::path golden = fs::path(TORVANEL_TEST_UNIT_DIR) / "golden" / "schema.txt";
    ASSERT_TRUE(fs::exists(golden)) << golden;
    // The whole text is compared, so adding, renaming or removing a table, index or core column
    // also needs a new golden file.
    EXPECT_EQ(golden_text(db), read_file(golden));
    // The core script alone makes no index and no row.
    TempDir other;
    // A separate folder is needed because the file at db_path() already went through every step.
    // Here only the core script runs.
    auto bare = store::open_db((other.path() / "core.db").string());
    ASSERT_TRUE(bare);
    ASSERT_TRUE(store::apply_core_schema(*bare));
    EXPECT_EQ(text_of(*bare, "SELECT count(*) FROM sqlite_master WHERE type <> 'table'"), "0\n");
    // SQLite makes sqlite_sequence by itself for AUTOINCREMENT columns, so it is not counted among
    // the script's own 14 tables.
    EXPECT_EQ(text_of(*bare, "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name <> 'sqlite_sequence'"),
              "14\n");
}

TEST_F(SchemaOpen, SecondOpenChangesNothing) {
    std::string before;
    {
        // The block closes the first connection before the second open. The rows give the data
        // steps something to find: ch_1 is in usd and has no yen amount, which must stay NULL, and
        // ch_2 already has every value filled in.
        store::Db db = open_current();
        exec(db, R"(
            INSERT INTO customer (source, name, email) VALUES ('csv', '山田', 'y@example.com');
            INSERT INTO customer_month (source, customer_id, transacted_at, amount_incl, txn_id) VALUES ('stripe', 1, '2026-01-05', 5000, 'ch_1');
            INSERT INTO import_payment (source, txn_id, amount, raw, currency) VALUES ('stripe', 'ch_1', 1250, '{"currency":"usd"}', 'usd');
            INSERT INTO import_payment (source, txn_id, amount, currency, amount_jpy, fx_rate) VALUES ('stripe', 'ch_2', 5000, 'jpy', 5000, 1.0);
            INSERT INTO incident (source, happened_at) VALUES ('torvanel', '2026-01-05 10:00:00');
            INSERT INTO sanbo_message (incident_id, role, body) VALUES (1, 'me', 'こんにちは');
            INSERT INTO kiroku_fts (title, body, source, path, doc_date) VALUES ('記録', '本文です', 'x', '/a', '2026-01-01');
        )");
        before = full_dump(db);
    }
    store::Db again = open_current();
    // Equal dumps mean more than equal content: the root pages and schema_version must match too,
    // so a step that rebuilds an identical object would fail here.
    EXPECT_EQ(full_dump(again), before);
}

TEST_F(SchemaOpen, StepFailuresReturnTheStepsText) {
    struct Case {
        const char* name;
        const char* before;      // on a database with the core tables only
        const char* expected;    // the open's error text
        const char* never_made;  // a table of a later step
    };
    // Tables and indexes share one set of names in SQLite. An index that already has the name of a
    // table a step wants to make stops that step, and the table of a later step shows whether the
    // open went on after the error.
    const Case cases[] = {
        {"the sync-log script prefixes the engine's text", "CREATE INDEX mf_sync_log ON atmark(month);",
         "DB エラー: there is already an index named mf_sync_log", "seiri_incident"},
        {"the advisor schema gives its error's display text", "CREATE INDEX sanbo_message ON atmark(month);",
         "DB エラー: there is already an index named sanbo_message", "kiroku_index_state"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        std::string path = (dir.path() / "torvanel.db").string();
        make_core_only_db(path, {c.before});
        auto opened = store::open_torvanel_db(path);
        ASSERT_FALSE(opened);
        EXPECT_EQ(store::message(opened.error()), c.expected);
        // A plain open runs no schema step, so it shows the file just as the failed open left it.
        auto db = store::open_db(path);
        ASSERT_TRUE(db);
        EXPECT_EQ(text_of(*db, std::string("SELECT count(*) FROM sqlite_master WHERE name = '") + c.never_made + "'"),
                  "0\n");
    }
    // The folder cannot be made: the other kind, and no file.
    std::ofstream(dir_.path() / "plain-file") << "x";
    auto opened = store::open_torvanel_db((dir_.path() / "plain-file" / "torvanel.db").string());
    ASSERT_FALSE(opened);
    EXPECT_TRUE(store::message(opened.error()).starts_with("その他: ")) << store::message(opened.error());
}

TEST_F(SchemaOpen, LockHeldLongerThanBusyTimeoutFailsTheOpen) {
    // The same wait as with the 5 s of the program, scaled down: the lock is
    // held until the open has given up, which it does after the timeout.
    constexpr auto timeout = std::chrono::milliseconds(250);
    // The shorter timeout has to be set before the connections are opened, and lasts until the end
    // of the test.
    test_support::BusyTimeoutFor shorter(timeout);
    auto holder = store::open_db(db_path());
    ASSERT_TRUE(holder);
    // IMMEDIATE takes the write lock at once. A plain BEGIN would take no lock until its first
    // statement, and the open below would not have to wait.
    exec(*holder, "BEGIN IMMEDIATE");
    auto start = std::chrono::steady_clock::now();
    auto opened = store::open_torvanel_db(db_path());
    auto waited = std::chrono::steady_clock::now() - start;
    // The lock is released before the first check that can end the test, and the last open below
    // needs it gone.
    exec(*holder, "COMMIT");
    ASSERT_FALSE(opened);
    EXPECT_EQ(store::message(opened.error()), "DB エラー: " + std::string(store::kAnotherWriteText));
    // The limit is 250 * 98 / 100 = 245 ms, a little under the timeout so that a slightly early
    // wake-up does not fail the test. There is no upper limit, since a busy machine may take much
    // longer.
    EXPECT_GE(waited, timeout * 98 / 100);
    // The same path opens once the lock is gone, so the failed attempt left nothing behind that
    // blocks a later one.
    EXPECT_TRUE(store::open_torvanel_db(db_path()));
}

TEST_F(SchemaOpen, ReaderDoesNotHoldOffAnOpen) {
    open_current();
    auto reader = store::open_db(db_path());
    ASSERT_TRUE(reader);
    exec(*reader, "BEGIN");
    // BEGIN alone starts no read. This SELECT does, and the reader then holds its snapshot until
    // COMMIT. In WAL mode such a reader does not block a writer, so the open in between must
    // succeed.
    EXPECT_EQ(text_of(*reader, "SELECT count(*) FROM customer"), "0\n");
    EXPECT_TRUE(store::open_torvanel_db(db_path()));
    exec(*reader, "COMMIT");
}

TEST_F(SchemaOpen, ForeignKeysAreEnforced) {
    store::Db db = open_current();
    // Each statement names a parent row 999 that does not exist in the new, still empty database.
    const char* refused[] = {
        "INSERT INTO customer_month (source, customer_id, transacted_at, amount_incl) VALUES ('csv', 999, '2026-01-05', 5000)",
        "INSERT INTO sanbo_message (incident_id, role, body) VALUES (999, 'me', 'x')",
        "INSERT INTO customer_reader_label (customer_id, label_key) VALUES (999, 'k')",
    };
    for (const char* sql : refused) {
        auto r = store::run_script(db, sql);
        ASSERT_FALSE(r) << sql;
        EXPECT_EQ(r.error().detail, "FOREIGN KEY constraint failed") << sql;
    }
    exec(db, "INSERT INTO customer (source, name) VALUES ('csv', '山田');"
             "INSERT INTO customer_month (source, customer_id, transacted_at, amount_incl) VALUES ('csv', 1, '2026-01-05', 5000);");
    // The purchase inserted above still refers to customer 1, so the delete is refused rather than
    // passed on to the purchase.
    auto removed = store::run_script(db, "DELETE FROM customer WHERE id = 1");
    ASSERT_FALSE(removed);
    EXPECT_EQ(removed.error().detail, "FOREIGN KEY constraint failed");
}

TEST_F(SchemaUpgrade, OldDatabasesAreBroughtUpToDate) {
    struct Case {
        const char* name;
        std::vector<std::string_view> before;  // on a database with the core tables only
        const char* query;                     // after open_torvanel_db
        const char* expected;
    };
    const char* payments = "SELECT txn_id, amount, currency, amount_jpy, fx_rate FROM import_payment ORDER BY id";
    // The comparison of updated_at gives 1 when a step rewrote the row and 0 when it still holds
    // the old date. It tells a corrected row from one that was left alone.
    const char* settings = "SELECT industry_template, threshold_amount, threshold_lapse, threshold_stay_low, "
                           "threshold_stay_hi, updated_at <> '2020-01-01 00:00:00', decided_at FROM customer_settings";
    const char* old_settings = "UPDATE customer_settings SET industry_template = ?, threshold_amount = ?, "
                               "threshold_stay_low = 87, threshold_stay_hi = 205, updated_at = '2020-01-01 00:00:00'";
    // Each replace fills the first '?' still left, so the template must go in before the amount.
    // With ("service", "60000") the text begins "SET industry_template = 'service',
    // threshold_amount = 60000".
    auto settings_row = [&](const char* tmpl, const char* amount) {
        std::string sql = old_settings;
        sql.replace(sql.find('?'), 1, std::string("'") + tmpl + "'");
        sql.replace(sql.find('?'), 1, amount);
        return sql;
    };
    // The three rows differ in one point each: 60000 with default_yazuya is the untouched old
    // default and becomes 70000, 60001 counts as the user's own value, and the service template is
    // not corrected even at 60000.
    const std::string yazuya_old = settings_row("default_yazuya", "60000");
    const std::string yazuya_touched = settings_row("default_yazuya", "60001");
    const std::string service_old = settings_row("service", "60000");
    // Payments without a readable currency count as yen, whether raw is JSON without one, an
    // array, plain CSV text or NULL; the usd row gets no yen amount. The UTAGE rows guard the
    // prefix match. A plain LIKE ignores ASCII case and takes '_' for any character, so it would
    // also move rows 2, 3 and 11. Row 10 has the character right after '_' in ASCII, so it lies
    // just past the end of a range for the prefix. Row 8 is the bare prefix and moves; row 9 is
    // one character short and stays.
    const Case cases[] = {
        {"payments get their currency and yen amount",
         {R"(INSERT INTO import_payment (source, txn_id, amount, raw) VALUES
               ('stripe', 'ch_usd', 1250, '{"id":"ch_usd","currency":"usd"}'),
               ('stripe', 'ch_nocur', 5000, '{"id":"ch_nocur"}'),
               ('csv', 'csv_1', 3000, '2026-01-05,山田,3000'),
               ('manual', 'm_1', 800, NULL),
               ('stripe', 'ch_arr', 700, '[1,2]'))"},
         payments,
         "ch_usd|1250|usd|NULL|NULL\n"
         "ch_nocur|5000|jpy|5000|1.0\n"
         "csv_1|3000|jpy|3000|1.0\n"
         "m_1|800|jpy|800|1.0\n"
         "ch_arr|700|jpy|700|1.0\n"},
        {"UTAGE event fees and daily aggregates move to retired sources",
         {R"(INSERT INTO import_payment (source, txn_id, amount) VALUES
               ('utage_kessai', 'utage_event_1', 1),
               ('utage_kessai', 'UTAGE_EVENT_2', 2),
               ('utage_kessai', 'utageXevent_3', 3),
               ('utage_kessai', 'utage_funnel_daily_20260101', 4),
               ('utage_kessai', 'utage_csv_5', 5),
               ('utage_kessai', NULL, 6),
               ('stripe', 'utage_event_7', 7),
               ('utage_kessai', 'utage_event_', 8),
               ('utage_kessai', 'utage_event', 9),
               ('utage_kessai', 'utage_event`1', 10),
               ('utage_kessai', 'utage_funnel_dailyX1', 11))"},
         "SELECT amount, source FROM import_payment ORDER BY id",
         // Only the exact lower-case prefixes: the program writes no other.
         "1|utage_kessai_deprecated_applicant\n"
         "2|utage_kessai\n"
         "3|utage_kessai\n"
         "4|utage_kessai_deprecated_daily\n"
         "5|utage_kessai\n"
         "6|utage_kessai\n"
         "7|stripe\n"
         "8|utage_kessai_deprecated_applicant\n"
         "9|utage_kessai\n"
         "10|utage_kessai\n"
         "11|utage_kessai\n"},
        {"untouched first defaults are corrected", {store::kCustomerMeterScript, yazuya_old}, settings,
         "default_yazuya|70000|240|90|210|1|NULL\n"},
        {"thresholds the user changed stay", {store::kCustomerMeterScript, yazuya_touched}, settings,
         "default_yazuya|60001|240|87|205|0|NULL\n"},
        {"another template stays", {kCustomerMeterScript, service_old}, settings, "service|60000|240|87|205|0|NULL\n"},
        {"old customers and consultations read NULL and engine B",
         {"INSERT INTO customer (source, name) VALUES ('csv', '山田')",
          "INSERT INTO incident (source, customer_id, happened_at) VALUES ('torvanel', 1, '2026-01-05 10:00:00')",
          "INSERT INTO decision (source, decided_at, what) VALUES ('torvanel', '2026-01-05', '電話する')"},
         "SELECT c.name, c.ext_source, c.ext_id, c.first_paid_at, i.engine, i.title, i.archived_at, i.deleted_at, "
         "d.incident_id, d.reported_at FROM customer c JOIN incident i ON i.customer_id = c.id JOIN decision d",
         "山田|NULL|NULL|NULL|B|NULL|NULL|NULL|NULL|NULL\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        std::string path = (dir.path() / "torvanel.db").string();
        {
            auto db = store::open_db(path);
            ASSERT_TRUE(db);
            ASSERT_TRUE(store::apply_core_schema(*db));
            // The order of the statements matters: the settings cases update a row that
            // kCustomerMeterScript has to make first, and the incident refers to customer 1
            // inserted before it.
            for (auto sql : c.before) exec(*db, sql);
        }
        auto db = store::open_torvanel_db(path);
        ASSERT_TRUE(db) << store::message(db.error());
        EXPECT_EQ(text_of(*db, c.query), c.expected);
    }
}

TEST_F(SchemaNatkey, WideKeyIsKeptAndTellsPaymentsApart) {
    open_current();
    std::string version;
    std::string stored;
    {
        store::Db db = open_current();
        version = text_of(db, "PRAGMA schema_version");
        stored = text_of(db, "SELECT rootpage, sql FROM sqlite_master WHERE name = 'ux_customer_month_natkey'");
        // The row reads "rootpage|sql". The root page is a number, so the first '|' is the
        // separator and the rest is the index's SQL text, compared exactly with the wanted
        // definition.
        EXPECT_EQ(stored.substr(stored.find('|') + 1), std::string(store::kCustomerMonthNatkeyDefinition) + "\n");
    }
    store::Db db = open_current();
    EXPECT_EQ(text_of(db, "PRAGMA schema_version"), version);  // no DROP, no CREATE
    // An unchanged root page and text, with the version above, show that the open recognised the
    // key and did not build it again.
    EXPECT_EQ(text_of(db, "SELECT rootpage, sql FROM sqlite_master WHERE name = 'ux_customer_month_natkey'"), stored);

    exec(db, "INSERT INTO customer (source, name) VALUES ('csv', '山田')");
    const char* purchase = "INSERT INTO customer_month (source, customer_id, transacted_at, amount_incl, product_id, "
                           "memo, txn_id) VALUES ('x', 1, '2026-01-05', 5000, NULL, NULL, ?1)";
    // These purchases differ only in txn_id, so ch_1, ch_2 and a single null can stand side by
    // side. A second null is refused although SQLite treats nulls in plain index columns as
    // distinct, because the key is built on expressions. That is also why the message names the
    // index and not its columns.
    EXPECT_TRUE(store::execute_with_params(db, purchase, {std::string("ch_1")}));
    EXPECT_TRUE(store::execute_with_params(db, purchase, {std::string("ch_2")}));
    EXPECT_TRUE(store::execute_with_params(db, purchase, {nullptr}));
    auto again = store::execute_with_params(db, purchase, {nullptr});
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().detail, "UNIQUE constraint failed: index 'ux_customer_month_natkey'");
}

TEST_F(SchemaNatkey, OldKeyStaysWhenTheWideOneCannotBeMade) {
    const std::string wide = std::string(store::kCustomerMonthNatkeyDefinition) + "\n";
    const char* narrow = "CREATE UNIQUE INDEX ux_customer_month_natkey ON customer_month(customer_id, transacted_at, "
                         "amount_incl, COALESCE(product_id, 0), COALESCE(memo, ''))";
    // This key uses bare columns, where nulls never collide, so it accepts the twins below. The
    // narrow key turns nulls into 0 and '' and would refuse them, so it could not serve in the
    // case with colliding rows.
    const char* plain = "CREATE UNIQUE INDEX ux_customer_month_natkey ON customer_month(customer_id, transacted_at, "
                        "amount_incl, product_id, memo, txn_id)";
    // Two purchases equal under the wide key (NULL product, memo and txn_id).
    const char* twins = "INSERT INTO customer_month (source, customer_id, transacted_at, amount_incl) "
                        "VALUES ('x', 1, '2026-01-05', 5000), ('x', 1, '2026-01-05', 5000)";
    struct Case {
        const char* name;
        const char* index;  // the key before the open, or none
        bool collide;
        std::string after;  // the key's stored text after the open
    };
    const Case cases[] = {
        {"narrow key is widened", narrow, false, wide},
        {"key of another form and colliding rows: old key stays", plain, true, std::string(plain) + "\n"},
        {"no key and colliding rows: still none", nullptr, true, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        std::string path = (dir.path() / "torvanel.db").string();
        {
            auto db = store::open_db(path);
            ASSERT_TRUE(db);
            ASSERT_TRUE(store::apply_core_schema(*db));
            // The core table has no txn_id yet, and the plain key needs it, so the column is added
            // by hand before the index is made.
            exec(*db, "ALTER TABLE customer_month ADD COLUMN txn_id TEXT;"
                      "INSERT INTO customer (source, name) VALUES ('csv', '山田');");
            if (c.index) exec(*db, c.index);
            if (c.collide) exec(*db, twins);
        }
        // The first open must not spoil what the second finds: a wide key that cannot be made
        // leaves the old one in place both times, and the open still succeeds.
        for (int open = 0; open < 2; ++open) {  // and every later open as well
            auto db = store::open_torvanel_db(path);
            ASSERT_TRUE(db) << store::message(db.error());
            EXPECT_EQ(text_of(*db, "SELECT sql FROM sqlite_master WHERE name = 'ux_customer_month_natkey'"), c.after);
            // Both twins must survive. The open may not delete purchases to make the wide key fit.
            EXPECT_EQ(text_of(*db, "SELECT count(*) FROM customer_month"), c.collide ? "2\n" : "0\n");
        }
    }
}

TEST_F(SchemaColumns, ListingAndAdding) {
    store::Db db = open_current();
    auto cols = store::table_columns(db, std::nullopt, "kiroku_index_state");
    ASSERT_TRUE(cols);
    EXPECT_EQ(*cols, (std::vector<std::string>{"id", "indexed_at", "doc_count", "chunk_count"}));
    auto in_main = table_columns(db, "main", "mf_sync_log");
    ASSERT_TRUE(in_main);
    EXPECT_EQ(in_main->size(), 8u);
    // An unknown table gives an empty list and counts as success, while an unknown schema name is
    // an error. Callers cannot take success as proof that the table exists.
    auto missing = table_columns(db, std::nullopt, "no_such_table");
    ASSERT_TRUE(missing);
    EXPECT_TRUE(missing->empty());
    EXPECT_FALSE(table_columns(db, "no_such_schema", "customer"));

    EXPECT_EQ(store::column_exists(db, "customer", "first_paid_at"), true);
    EXPECT_EQ(store::column_exists(db, "customer", "FIRST_PAID_AT"), false);  // byte for byte

    // The second call finds the table already there and must succeed as well.
    ASSERT_TRUE(store::ensure_app_meta(db));
    ASSERT_TRUE(store::ensure_app_meta(db));
    EXPECT_EQ(*table_columns(db, std::nullopt, "app_meta"), (std::vector<std::string>{"key", "value"}));

    // The later of two openers finds the column made by the other: success,
    // and the table is as wanted.
    auto again = store::add_column(db, "customer", store::ColumnDef{"ext_id", "TEXT"});
    EXPECT_TRUE(again) << (again ? "" : store::message(again.error()));
    // The count is still 17, so the repeated add made no second column.
    EXPECT_EQ(table_columns(db, std::nullopt, "customer")->size(), 17u);

    // A column under another letter case is not the wanted one.
    exec(db, "CREATE TABLE cased (id INTEGER, Title TEXT)");
    // SQLite compares column names without regard to case and refuses "title" beside "Title". The
    // check for an existing column goes byte for byte and does not find it, so the engine's error
    // is passed on instead of being taken for another opener's success.
    auto cased = add_column(db, "cased", store::ColumnDef{"title", "TEXT"});
    ASSERT_FALSE(cased);
    EXPECT_EQ(cased.error().detail, "duplicate column name: title");
    auto advisor = store::add_column_if_missing(db, "cased", "title", "TEXT");
    ASSERT_FALSE(advisor);
    EXPECT_EQ(store::message(advisor.error()), "DB エラー: duplicate column name: title");

    // Columns are added in order; the first failure stops the rest.
    const store::ColumnDef wanted[] = {{"a", "TEXT"}, {"title", "TEXT"}, {"b", "TEXT"}};
    // "a" is added, "title" fails against "Title", and "b" is never tried. What was added before
    // the failure stays in the table.
    EXPECT_FALSE(store::add_missing_columns(db, "cased", wanted).has_value());
    EXPECT_EQ(*table_columns(db, std::nullopt, "cased"), (std::vector<std::string>{"id", "Title", "a"}));
    const store::ColumnDef fine[] = {{"a", "TEXT"}, {"b", "INTEGER NOT NULL DEFAULT 0"}};
    // The second list shows a repeat after a partial run: "a" is already there and is skipped, and
    // only "b" is added.
    EXPECT_TRUE(store::add_missing_columns(db, "cased", fine));
    EXPECT_EQ(*table_columns(db, std::nullopt, "cased"), (std::vector<std::string>{"id", "Title", "a", "b"}));
}

TEST_F(SchemaColumns, OpenersRacingOnAnOldDatabaseAllSucceed) {
    // Eight first opens at once after an upgrade of the program: all of them
    // find the same columns missing and add them.
    for (int round = 0; round < 8; ++round) {
        // Each round needs a new old-style file, because only the first opens find columns
        // missing.
        TempDir dir;
        std::string path = (dir.path() / "torvanel.db").string();
        make_core_only_db(path);
        // Every thread writes only its own element and the vector is never resized while they run,
        // so no lock is needed. The texts are checked in the main thread after the joins.
        std::vector<std::string> errors(8);
        // The threads spin on this flag until all eight have been started, which brings their
        // opens as close together as possible.
        std::atomic<bool> go{false};
        std::vector<std::thread> openers;
        for (std::size_t i = 0; i < errors.size(); ++i)
            openers.emplace_back([&, i] {
                while (!go) std::this_thread::yield();
                auto db = store::open_torvanel_db(path);
                if (!db) errors[i] = store::message(db.error());
            });
        go = true;
        for (auto& t : openers) t.join();
        for (const auto& e : errors) EXPECT_EQ(e, "") << "round " << round;
    }
}

TEST(SchemaScripts, AlterLinesAreDropped) {
    struct Case {
        const char* line;
        bool kept;
    };
    // A line is dropped only if it begins with ALTER TABLE in any letter case, after optional
    // white space that may include the wide space U+3000. The same words later in a line, in a
    // comment or in a string keep it, and so does ALTERTABLE without a space.
    const Case cases[] = {
        {"ALTER TABLE customer ADD COLUMN ext_id TEXT;", false},
        {"   alter table customer ADD COLUMN x TEXT;", false},
        {"\u3000\tAlter Table x", false},
        {"ALTER TABLE", false},
        {"-- ALTER TABLE is run only when the column is missing", true},
        {"CREATE INDEX IF NOT EXISTS ix ON t(a);", true},
        {"", true},
        {"ALTER", true},
        {"ALTERTABLE x", true},
        {"UPDATE t SET a = 'ALTER TABLE';", true},
    };
    for (const auto& c : cases) EXPECT_EQ(store::keep_non_alter_line(c.line), c.kept) << c.line;

    // The two ALTER lines go, CRLF becomes LF, and the last line stays without a line end because
    // it had none.
    EXPECT_EQ(store::strip_alter_lines("-- head\r\nALTER TABLE t ADD COLUMN a TEXT;\r\nCREATE INDEX i ON t(a);\n  alter table t x\nEND"),
              "-- head\nCREATE INDEX i ON t(a);\nEND");
    // What the upgrades run after their own column additions.
    EXPECT_EQ(store::strip_alter_lines(store::kPaymentCurrencyScript).find("ALTER"), std::string::npos);
    // The filter must leave the other statements of the script in place, here the one that
    // mentions ux_merge_pair.
    EXPECT_NE(store::strip_alter_lines(store::kCustomerExternalIdScript).find("ux_merge_pair"), std::string::npos);
}

TEST(SchemaThresholds, TemplateLookup) {
    struct Case {
        const char* key;
        std::optional<store::Thresholds> values;
    };
    // The lookup is exact: another letter case, a trailing space or a misspelt key gives no value
    // instead of falling back to the default template.
    const Case cases[] = {
        {"default_yazuya", store::Thresholds{70000, 240, 90, 210}},
        {"kyoiku", Thresholds{100000, 365, 180, 365}},
        {"hardware", Thresholds{80000, 540, 180, 365}},
        {"Service", std::nullopt},
        {"service ", std::nullopt},
        {"", std::nullopt},
        {"shigy0", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(template_thresholds(c.key), c.values) << c.key;

    std::vector<std::string_view> keys;
    for (const auto& t : threshold_templates()) {
        keys.push_back(t.key);
        EXPECT_LT(t.values.stay_low, t.values.stay_hi) << t.key;
    }
    // The order of the templates is part of the check, and the index 5 used below for "hardware"
    // depends on it.
    EXPECT_EQ(keys, (std::vector<std::string_view>{"default_yazuya", "shokuhin", "service", "kyoiku", "shigyo",
                                                   "hardware"}));
    EXPECT_EQ(threshold_templates()[5].label, "ハードウェア");
}

TEST(SchemaAlterLines, OnlyAlterTableStatementsAreDropped) {
    // The line end after the note closes that line, and the next one closes an empty line, which
    // is kept as "". Nothing follows the last line end, so no second empty entry appears.
    EXPECT_EQ(collect_non_alter_lines("CREATE INDEX i ON t(a);\n   Alter Table t ADD b;\n-- ALTER TABLE note\n\n"),
              (std::vector<std::string>{"CREATE INDEX i ON t(a);", "-- ALTER TABLE note", ""}));
}

}  // namespace
