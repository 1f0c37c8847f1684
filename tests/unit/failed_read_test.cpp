// A read that fails half-way through a table reaches the money figure
// commands as their error, never as figures summed over the rows read before
// the failure. The failure is a real one: the table's later pages are
// damaged in the file itself, as a disk or a copy can damage them.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "money_db_fixture.hpp"
#include "store/db.hpp"
#include "store/query.hpp"

namespace {

using namespace test_support;

constexpr const char* kMalformed = "database disk image is malformed";

struct FailedReadTest : MoneyDbTest {
    // Damages every leaf page of the table but its last, so a scan from the
    // newest row reads that page's rows and then fails.
    void damage_all_but_last_page(const std::string& table) {
        std::vector<std::int64_t> pages;
        std::int64_t page_size = 0;
        {
            auto db = store::open_db(state.db_path);
            ASSERT_TRUE(db);
            ASSERT_TRUE(store::run_script(*db, "PRAGMA wal_checkpoint(TRUNCATE)"));
            auto size = store::query_scalar(*db, "PRAGMA page_size", {}, store::read_integer);
            ASSERT_TRUE(size);
            page_size = *size;
            auto stmt = store::Stmt::prepare(
                *db, "SELECT pageno FROM dbstat WHERE name = ?1 AND pagetype = 'leaf' ORDER BY pageno");
            ASSERT_TRUE(stmt);
            ASSERT_TRUE(stmt->bind_all({table}));
            auto leaves = store::query_all<std::int64_t>(*stmt, [](store::Row r) { return store::read_integer(r, 0); });
            ASSERT_TRUE(leaves);
            pages = std::move(*leaves);
        }
        ASSERT_GE(pages.size(), 3u) << table << " fills too few pages to fail half-way";
        std::fstream file(state.db_path, std::ios::in | std::ios::out | std::ios::binary);
        ASSERT_TRUE(file);
        for (std::size_t i = 0; i + 1 < pages.size(); ++i) {
            file.seekp((pages[i] - 1) * page_size);  // the page header's type byte
            file.put(static_cast<char>(0xFF));
        }
        ASSERT_TRUE(file.flush());
    }
};

TEST_F(FailedReadTest, AFailedStepIsTheFigureCommandsErrorNotAPartialSum) {
    // Six months of rows over many pages, each month's rows on every page.
    sql("INSERT INTO divuv (source, month, account, bumon, amount, memo) "
        "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 2999) "
        "SELECT 'moneyforward', '2025-0' || (1 + i % 6), 'a' || (i % 40), 'fixed', 1, printf('%.200c', 'x') FROM n;"
        "INSERT INTO import_accounting (source, row_type, raw) "
        "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 299) "
        "SELECT 'moneyforward', 'transition_pl', '{\"pad\":\"' || printf('%.1000c', 'x') || '\"}' FROM n;");
    ASSERT_EQ(call("divuv_account_diff", R"({"month":"2025-06"})").substr(0, 3), "ok ");
    damage_all_but_last_page("divuv");
    damage_all_but_last_page("import_accounting");

    struct Case {
        const char* command;
        const char* args;
        std::string reply;
    };
    const std::string db_error = std::string("error \"DB エラー: ") + kMalformed + "\"";
    const Case cases[] = {
        {"divuv_series", "{}", db_error},
        {"divuv_account_diff", R"({"month":"2025-06"})", std::string("error \"") + kMalformed + "\""},
        {"divuv_rebuild", "{}", db_error},
        {"mf_monthly_series", "{}", db_error},
    };
    for (const auto& c : cases) EXPECT_EQ(call(c.command, c.args), c.reply) << c.command;
}

}  // namespace
