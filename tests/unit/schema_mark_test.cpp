// The mark a finished pass of the schema steps leaves in the file: which
// files get it, that an open of a marked file runs no step, and that any
// other file gets every step as before.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>
#include <vector>

#include "store/db.hpp"
#include "store/query.hpp"
#include "store/schema_core.hpp"
#include "store/schema_mark.hpp"
#include "store/schema_memo.hpp"
#include "store/schema_upgrades.hpp"
#include "test_env.hpp"

namespace {

using test_support::TempDir;

void exec(const store::Db& db, const std::string& sql) {
    auto r = store::run_script(db, sql);
    ASSERT_TRUE(r) << store::message(r.error()) << "\n" << sql;
}

// Column 0 of each row as text ("NULL" for a null), one per line.
std::string lines_of(const std::string& path, const std::string& sql) {
    auto db = store::open_db(path);
    EXPECT_TRUE(db);
    if (!db) return "";
    std::string out;
    auto stmt = store::Stmt::prepare(*db, sql);
    EXPECT_TRUE(stmt) << (stmt ? "" : store::message(stmt.error())) << "\n" << sql;
    while (stmt) {
        auto more = stmt->next_row();
        if (!more || !*more) break;
        const unsigned char* text = sqlite3_column_text(stmt->get(), 0);
        out += text ? reinterpret_cast<const char*>(text) : "NULL";
        out += '\n';
    }
    return out;
}

void write(const std::string& path, const std::vector<std::string>& statements) {
    auto db = store::open_db(path);
    ASSERT_TRUE(db);
    for (const auto& sql : statements) exec(*db, sql);
}

std::string mark_of(const std::string& path) {
    return lines_of(path, "SELECT value FROM app_meta WHERE key = 'schema_done'");
}

// The mark this release writes on the file as its schema stands now.
std::string current_mark(const std::string& path) {
    return store::schema_step_list() + "@" + lines_of(path, "PRAGMA schema_version");
}

bool opens(const std::string& path) {
    auto db = store::open_torvanel_db(path);
    EXPECT_TRUE(db) << (db ? "" : store::message(db.error()));
    return db.has_value();
}

// Rows each data upgrade acts on, as a file of an older release holds them
// or as the steps would find them at any open without the mark.
const std::vector<std::string> kRowsToUpgrade = {
    "INSERT INTO import_payment (source, txn_id, amount, raw) VALUES "
    "('utage_kessai', 'utage_event_9', 100, NULL), ('csv', 'csv_1', 3000, '2026-01-05,山田,3000')",
    "UPDATE customer_settings SET threshold_amount = 60000, threshold_stay_low = 87, threshold_stay_hi = 205",
};
const char* const kUpgraded =
    "SELECT source || '|' || COALESCE(currency, 'NULL') || '|' || COALESCE(amount_jpy, 'NULL') FROM import_payment "
    "NOT INDEXED UNION ALL SELECT threshold_amount FROM customer_settings";
const char* const kAfterSteps = "utage_kessai_deprecated_applicant|jpy|100\ncsv|jpy|3000\n70000\n";
const char* const kWithoutSteps = "utage_kessai|NULL|NULL\ncsv|NULL|NULL\n60000\n";

// A file as a release before the upgrades left it: the core tables, the
// first settings and rows of the time, then `more`.
void make_old_file(const std::string& path, const std::vector<std::string>& more) {
    {
        auto db = store::open_db(path);
        ASSERT_TRUE(db);
        ASSERT_TRUE(store::apply_core_schema(*db));
        exec(*db, store::kCustomerMeterScript);
        for (const auto& sql : kRowsToUpgrade) exec(*db, sql);
        for (const auto& sql : more) exec(*db, sql);
    }
    store::forget_current_schemas();
}

TEST(SchemaMark, ANewFileIsMarkedAndItsNextOpenRunsNoStep) {
    TempDir dir;
    std::string path = (dir.path() / "torvanel.db").string();
    ASSERT_TRUE(opens(path));
    EXPECT_NE(store::schema_step_list().find("013-015"), std::string::npos);
    EXPECT_EQ(mark_of(path), current_mark(path));

    // Rows that any step would act on stay as they are, and the open writes
    // nothing: no step ran.
    write(path, kRowsToUpgrade);
    store::forget_current_schemas();
    for (int open = 0; open < 2; ++open) ASSERT_TRUE(opens(path));
    EXPECT_EQ(lines_of(path, kUpgraded), kWithoutSteps);
    EXPECT_EQ(mark_of(path), current_mark(path));
}

TEST(SchemaMark, AFileWithAnotherMarkOrNoneGetsEveryStep) {
    struct Case {
        const char* name;
        std::string unmark;  // after the rows are written
    };
    const Case cases[] = {
        {"no mark", "DELETE FROM app_meta WHERE key = 'schema_done'"},
        {"another release's steps", "UPDATE app_meta SET value = 'core 008@' || "
                                    "(SELECT schema_version FROM pragma_schema_version) WHERE key = 'schema_done'"},
        {"this release's steps at another schema version", "UPDATE app_meta SET value = value || '0' WHERE key = 'schema_done'"},
        {"a schema changed since", "DROP INDEX ix_customer_email"},
        {"no app_meta", "DROP TABLE app_meta"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        std::string path = (dir.path() / "torvanel.db").string();
        ASSERT_TRUE(opens(path));
        auto statements = kRowsToUpgrade;
        statements.push_back(c.unmark);
        write(path, statements);
        store::forget_current_schemas();
        ASSERT_TRUE(opens(path));
        EXPECT_EQ(lines_of(path, kUpgraded), kAfterSteps);
        EXPECT_EQ(lines_of(path, "SELECT COUNT(*) FROM sqlite_master WHERE name = 'ix_customer_email'"), "1\n");
        EXPECT_EQ(mark_of(path), current_mark(path));
    }
}

// The open of an old file upgrades its rows, then marks it.
TEST(SchemaMark, AnOldFileIsUpgradedThenMarked) {
    TempDir dir;
    std::string path = (dir.path() / "torvanel.db").string();
    make_old_file(path, {});
    ASSERT_TRUE(opens(path));
    EXPECT_EQ(lines_of(path, kUpgraded), kAfterSteps);
    EXPECT_EQ(mark_of(path), current_mark(path));
}

// Steps that stop part way leave no mark; the open after the cause is gone
// runs them all and marks the file.
TEST(SchemaMark, StepsThatFailLeaveNoMark) {
    TempDir dir;
    std::string path = (dir.path() / "torvanel.db").string();
    // A view where a step makes a table and indexes it fails that step.
    make_old_file(path, {"CREATE TABLE app_meta (key TEXT PRIMARY KEY, value TEXT)",
                         "CREATE VIEW customer_merge_candidate AS SELECT 1 AS left_id, 2 AS right_id"});
    {
        auto db = store::open_torvanel_db(path);
        ASSERT_FALSE(db);
    }
    EXPECT_EQ(mark_of(path), "");
    write(path, {"DROP VIEW customer_merge_candidate"});
    ASSERT_TRUE(opens(path));
    EXPECT_EQ(lines_of(path, kUpgraded), kAfterSteps);
    EXPECT_EQ(mark_of(path), current_mark(path));
}

// A key that stored rows break is left out; the file stays unmarked, so the
// open after the rows are gone still makes it.
TEST(SchemaMark, AKeyLeftOutKeepsTheFileUnmarked) {
    TempDir dir;
    std::string path = (dir.path() / "torvanel.db").string();
    ASSERT_TRUE(opens(path));
    write(path, {"DROP INDEX ux_customer_name_email",
                 "INSERT INTO customer (source, name) VALUES ('csv', '山田'), ('utage', '山田')"});
    store::forget_current_schemas();
    ASSERT_TRUE(opens(path));
    EXPECT_NE(mark_of(path), current_mark(path));  // the mark of before the key went stays void
    write(path, {"DELETE FROM customer WHERE source = 'utage'"});
    store::forget_current_schemas();  // as at the program's next start
    ASSERT_TRUE(opens(path));
    EXPECT_EQ(lines_of(path, "SELECT COUNT(*) FROM sqlite_master WHERE name = 'ux_customer_name_email'"), "1\n");
    EXPECT_EQ(mark_of(path), current_mark(path));
}

}  // namespace
