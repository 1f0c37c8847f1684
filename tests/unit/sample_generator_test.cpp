// The generator of the shipped sample database: same anchor, same bytes;
// whole numbers in whole-number columns; and the spread the screens need.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>

#include "base/text_readers.hpp"
#include "sample_db/sample_db.hpp"
#include "sample_db_dump.hpp"
#include "store/db.hpp"
#include "store/rows.hpp"
#include "test_env.hpp"

namespace {

namespace fs = std::filesystem;
using test_support::dump_rows;

// Writes sample databases for a given year and month into a temporary folder and checks them by
// SQL. Most answers come from dump_rows, which writes a value as its SQLite type code, a colon,
// the text and a bar, so 25 customers read as "1:25|" and a check pins type and value together.
// make notes a failed write as a test failure yet still returns the path, so the tests that query
// the file assert the open themselves.
struct SampleGeneratorTest : ::testing::Test {
    test_support::TempFolder folder{"sample-gen"};
    std::string make(const std::string& name, sample_db::Anchor anchor) {
        auto path = (folder.path() / name).string();
        auto done = sample_db::write_sample_db(path, anchor);
        EXPECT_TRUE(done) << done.error();
        return path;
    }
};

TEST_F(SampleGeneratorTest, TwoRunsWithTheSameAnchorGiveTheSameBytes) {
    auto a = make("a.db", {2026, 5});
    auto b = make("b.db", {2026, 5});
    auto c = make("c.db", {2026, 6});
    EXPECT_EQ(test_support::slurp(a), test_support::slurp(b));
    // Without a second anchor that must differ, a generator that ignored its anchor would pass.
    EXPECT_NE(test_support::slurp(a), test_support::slurp(c));
    EXPECT_FALSE(fs::exists(a + ".work"));
    // Rows still in a -wal file would be missed by comparing the main files alone.
    EXPECT_FALSE(fs::exists(a + "-wal"));
}

TEST_F(SampleGeneratorTest, NoIntegerColumnHoldsARealNumber) {
    auto path = make("s.db", {2026, 1});
    auto db = store::open_db(path);
    ASSERT_TRUE(db);
    auto tables = dump_rows(*db, "SELECT name FROM sqlite_master WHERE type='table' AND name NOT LIKE 'sqlite_%' AND sql NOT LIKE '%VIRTUAL%'");
    int checked = 0;
    for (std::size_t at = 0; at < tables.size();) {
        std::size_t end = tables.find('\n', at);
        // A row reads "3:NAME|": for "3:axis|" at 0, end is 7, so 4 characters are taken from
        // position 2.
        std::string table = tables.substr(at + 2, end - at - 3);
        at = end + 1;
        auto columns = dump_rows(*db, "SELECT name FROM pragma_table_info('" + table + "') WHERE upper(type) LIKE 'INT%'");
        for (std::size_t c = 0; c < columns.size();) {
            std::size_t e = columns.find('\n', c);
            std::string column = columns.substr(c + 2, e - c - 3);
            c = e + 1;
            // An INTEGER column turns 3.0 into 3 by itself but keeps 12.5 as a real, so this finds
            // values left with a fraction.
            EXPECT_EQ(dump_rows(*db, "SELECT COUNT(*) FROM \"" + table + "\" WHERE typeof(\"" + column + "\")='real'"), "1:0|\n")
                << table << "." << column;
            ++checked;
        }
    }
    // Keeps the test from passing when the loops find nothing to check.
    EXPECT_GT(checked, 30);
}

// The class of each customer by the class rule with the default thresholds,
// as "class/active".
std::set<std::string> classes_seen(const store::Db& db, const std::string& today) {
    auto stmt = store::Stmt::prepare(db,
                                     "SELECT c.first_paid_at, MIN(cm.transacted_at), MAX(cm.transacted_at), "
                                     "COALESCE(SUM(cm.amount_incl),0) FROM customer c LEFT JOIN customer_month cm ON "
                                     "cm.customer_id=c.id GROUP BY c.id");
    std::set<std::string> seen;
    while (stmt && *stmt->next_row()) {
        store::Row row{stmt->get()};
        std::string fp = store::text_or_empty(row, 0), mn = store::text_or_empty(row, 1), mx = store::text_or_empty(row, 2);
        std::int64_t total = sqlite3_column_int64(stmt->get(), 3);
        // The earlier of the two dates, or the one that is there; year-first dates sort correctly
        // as text.
        std::string first = fp.empty() ? mn : (mn.empty() || fp < mn ? fp : mn);
        auto since_first = base::days_between(first, today), since_last = base::days_between(mx, today);
        // today cancels out here, so a customer's class holds as months pass and only active or
        // lapsed changes.
        auto stay = since_first - since_last;
        // The total counts only from 90 days on: 120 days with 50000 gives 2, with 70000 gives 3,
        // and 210 days with 70000 gives 1.
        int cls = stay <= 0 ? 5 : stay < 90 ? 4 : total < 70000 ? 2 : stay < 210 ? 3 : 1;
        seen.insert(std::to_string(cls) + (since_last < 240 ? "/active" : "/lapsed"));
    }
    return seen;
}

TEST_F(SampleGeneratorTest, EveryClassHasActiveAndLapsedCustomersForMonthsAfterTheAnchor) {
    auto path = make("s.db", {2026, 5});
    auto db = store::open_db(path);
    ASSERT_TRUE(db);
    std::set<std::string> all;
    for (int c = 1; c <= 5; ++c)
        for (const char* s : {"/active", "/lapsed"}) all.insert(std::to_string(c) + s);
    for (const char* today : {"2026-05-01", "2026-05-31", "2026-07-20"}) EXPECT_EQ(classes_seen(*db, today), all) << today;
    EXPECT_EQ(dump_rows(*db, "SELECT COUNT(*) FROM customer"), "1:25|\n");
    // Some customers lack an email or a layer, but not all of them.
    EXPECT_EQ(dump_rows(*db, "SELECT COUNT(*) > 0, COUNT(*) < 25 FROM customer WHERE email IS NULL OR layer IS NULL"), "1:1|1:1|\n");
}

TEST_F(SampleGeneratorTest, TheBooksCoverTwentyMonthsWithOneExpenseAccountLeftUnclassified) {
    auto path = make("s.db", {2026, 5});
    auto db = store::open_db(path);
    ASSERT_TRUE(db);
    // October 2024 to May 2026 is 3 + 12 + 5 = 20 months, so 20 distinct ones also mean no gap.
    EXPECT_EQ(dump_rows(*db, "SELECT MIN(month), MAX(month), COUNT(DISTINCT month) FROM divuv WHERE source='moneyforward'"),
              "3:2024-10|3:2026-05|1:20|\n");
    EXPECT_EQ(dump_rows(*db, "SELECT raw_snippet FROM seiri_incident WHERE reason='unmapped_account'"), "3:雑費|\n");
    EXPECT_EQ(dump_rows(*db, "SELECT row_type, COUNT(*) FROM import_accounting GROUP BY row_type"),
              "3:transition_pl|1:3|\n3:trial_balance_bs|1:1|\n3:trial_balance_pl|1:1|\n");
    EXPECT_EQ(dump_rows(*db, "SELECT COUNT(DISTINCT ppm_quadrant), COUNT(DISTINCT layer) FROM product"), "1:4|1:3|\n");
    EXPECT_EQ(dump_rows(*db, "SELECT axis_type FROM axis ORDER BY id"), "3:setup|\n3:cpf|\n3:dmi|\n");
    EXPECT_EQ(dump_rows(*db, "SELECT COUNT(*) FROM atmark"), "1:20|\n");
}

}  // namespace
