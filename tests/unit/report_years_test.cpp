// The readers of the stored transition reports take, per fiscal year, the
// newest report that parses, an older one of the year standing in when the
// newest does not. The answers pinned here are those of the reading that
// parsed every stored report; they must not move whichever way the rows
// came to be: stored by the fetch (filed under their year), stored before
// it filed them (filed by the open), stored after the open by a release that
// does not file them, or damaged.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "mf_reports.hpp"
#include "money/stored_reports.hpp"
#include "money_db_fixture.hpp"
#include "query_plan.hpp"
#include "store/db.hpp"
#include "store/query.hpp"
#include "store/schema_core.hpp"

namespace {

using namespace test_support;

// Builds a report with the months 4, 5 and 6 and a total column. Each one also holds 仕入高 with 9,
// 0, 9 below the expense total but not counted in it, so the expense series shows the salary
// alone, while the rebuild meets an account without a mapping.
std::string three_months(std::optional<std::int64_t> year, const std::string& start, base::JsonArray sales,
                         base::JsonArray salary) {
    return transition_report(year, start, {"4", "5", "6", "合計"},
                             {total_line("売上高合計", sales, {account_line("売上高", sales)}),
                              total_line("販売費及び一般管理費", salary,
                                         {account_line("給料賃金", salary), account_line("仕入高", {9, 0, 9})})});
}

// How a row gets its txn_date: ByFetch through money::insert_mf_report, Unfiled as NULL, AsIs with
// the value given in the row.
enum class Filed { ByFetch, Unfiled, AsIs };

struct StoredRow {
    std::string row_type;
    std::string raw;
    Filed filed;
    std::optional<std::string> txn_date;  // of an AsIs row, and what the open files
};

// Several reports of each year, in the order stored.
std::vector<StoredRow> books() {
    // The rows are stored with one and the same imported_at, so the later row counts as the newer.
    // The winners are the yearless report as year 0, the Unfiled ones of 2023 and 2025, the first
    // of 2024, and the 2026 one without months. The trial balance must not reach the answers; its
    // sales of 1000 would show at once.
    return {
        {"transition_pl", three_months(2023, "2023-04-01", {10, 20, 30}, {1, 2, 3}), Filed::ByFetch, "2023"},
        {"transition_pl", three_months(2024, "2024-04-01", {40, 50, 60}, {4, 5, 6}), Filed::ByFetch, "2024"},
        {"trial_balance_pl", three_months(2022, "2022-04-01", {1000, 1000, 1000}, {0, 0, 0}), Filed::ByFetch, {}},
        // the newest of 2023, stored before reports were filed
        {"transition_pl", three_months(2023, "2023-04-01", {11, 21, 31}, {7, 8, 9}), Filed::Unfiled, "2023"},
        {"transition_pl", three_months(2025, "2025-04-01", {70, 80, 90}, {1, 1, 1}), Filed::ByFetch, "2025"},
        // the newest of 2024 is damaged: the one before it stands in
        {"transition_pl", R"({"fiscal_year":2024,"columns":["4","5"],"rows":[)", Filed::AsIs, "2024"},
        {"transition_pl", three_months(2025, "2025-04-01", {71, 81, 0}, {2, 2, 2}), Filed::ByFetch, "2025"},
        {"transition_pl", three_months(2026, "2026-04-01", {5, 6, 7}, {3, 3, 3}), Filed::ByFetch, "2026"},
        // the newest of 2026 parses but has no month: it wins and adds nothing
        {"transition_pl", transition_report(2026, "2026-04-01", {"合計"}, {}), Filed::ByFetch, "2026"},
        // without a fiscal year: year 0, never filed
        {"transition_pl", three_months(std::nullopt, "2022-04-01", {1, 2, 3}, {0, 1, 0}), Filed::ByFetch, {}},
        {"transition_pl", "not json", Filed::Unfiled, {}},
        // the newest of 2025
        {"transition_pl", three_months(2025, "2025-04-01", {72, 82, 0}, {5, 5, 0}), Filed::Unfiled, "2025"},
    };
}

// Eleven months: three each for years 0, 2023 and 2024, and two for 2025, where June has zero in
// both totals and drops out. A month with one zero stays, as 2022-04 with sales 1 and expense 0.
constexpr const char* kSeries =
    R"(ok {"booked_officer_pay":[0,0,0,0,0,0,0,0,0,0,0],"cost_of_sales":[0,0,0,0,0,0,0,0,0,0,0],)"
    R"("expense":[0,1,0,7,8,9,4,5,6,5,5],"gross":[0,0,0,0,0,0,0,0,0,0,0],"has_data":true,)"
    R"("months":["2022-04","2022-05","2022-06","2023-04","2023-05","2023-06","2024-04","2024-05","2024-06",)"
    R"("2025-04","2025-05"],"pretax":[0,0,0,0,0,0,0,0,0,0,0],"sales":[1,2,3,11,21,31,40,50,60,72,82],)"
    R"("source_label":"MF 推移表 2022-04 〜 2025-05（11ヶ月）"})";
// The 28 rows are 6 + 8 + 8 + 6 for years 0, 2023, 2024 and 2025. Here June 2025 does count,
// through its 9 of 仕入高, so 12 months are seen and not 11; 2026 is seen as a year though it gives
// no row.
constexpr const char* kRebuild =
    R"(ok {"divuv_rows_written":28,"incidents_written":2,"fiscal_years_seen":[0,2023,2024,2025,2026],"months_seen":12})";
// A zero amount gives no row: the salary of year 0, {0, 1, 0}, leaves just the one of 2022-05.
constexpr const char* kDivuv =
    "2022-04 売上高合計 sales 1 fy=0; 2022-05 売上高合計 sales 2 fy=0; 2022-06 売上高合計 sales 3 fy=0; "
    "2022-05 給料賃金 human 1 fy=0; 2022-04 仕入高 unmapped 9 fy=0; 2022-06 仕入高 unmapped 9 fy=0; "
    "2023-04 売上高合計 sales 11 fy=2023; 2023-05 売上高合計 sales 21 fy=2023; 2023-06 売上高合計 sales 31 fy=2023; "
    "2023-04 給料賃金 human 7 fy=2023; 2023-05 給料賃金 human 8 fy=2023; 2023-06 給料賃金 human 9 fy=2023; "
    "2023-04 仕入高 unmapped 9 fy=2023; 2023-06 仕入高 unmapped 9 fy=2023; "
    "2024-04 売上高合計 sales 40 fy=2024; 2024-05 売上高合計 sales 50 fy=2024; 2024-06 売上高合計 sales 60 fy=2024; "
    "2024-04 給料賃金 human 4 fy=2024; 2024-05 給料賃金 human 5 fy=2024; 2024-06 給料賃金 human 6 fy=2024; "
    "2024-04 仕入高 unmapped 9 fy=2024; 2024-06 仕入高 unmapped 9 fy=2024; "
    "2025-04 売上高合計 sales 72 fy=2025; 2025-05 売上高合計 sales 82 fy=2025; "
    "2025-04 給料賃金 human 5 fy=2025; 2025-05 給料賃金 human 5 fy=2025; "
    "2025-04 仕入高 unmapped 9 fy=2025; 2025-06 仕入高 unmapped 9 fy=2025";
// The first is an account with amounts and no mapping, the second a mapping whose account appears
// in none of the reports.
constexpr const char* kIncidents = "unmapped_account | 仕入高; mapping_without_amount | 研修費";

// Two of the tests store the same books in different ways and share one expectation, so a
// difference in the answers comes from how the rows were filed.
struct ReportYearsTest : MoneyDbTest {
    // A release that does not file years writes txn_date as given (NULL here).
    void store_as_is(const store::Db& db, const StoredRow& row, std::optional<std::string> txn_date) {
        auto r = store::execute_with_params(
            db,
            "INSERT INTO import_accounting (source, genre, imported_at, row_type, txn_date, raw) "
            "VALUES ('moneyforward', 'money', '2025-04-01T03:00:00+00:00', ?1, ?2, ?3)",
            {row.row_type, txn_date ? store::SqlValue(*txn_date) : store::SqlValue(nullptr), row.raw});
        ASSERT_TRUE(r) << store::message(r.error());
    }
    // A ByFetch row is not handed its year: insert_mf_report has to take it from the report, and
    // filed_years then shows whether it did.
    void store(const store::Db& db, const StoredRow& row) {
        if (row.filed == Filed::ByFetch) {
            auto r = money::insert_mf_report(db, "2025-04-01T03:00:00+00:00", row.row_type, row.raw);
            ASSERT_TRUE(r) << store::message(r.error());
        } else {
            store_as_is(db, row, row.filed == Filed::AsIs ? row.txn_date : std::nullopt);
        }
    }
    std::string text(const std::string& sql) {
        auto db = store::open_db(state.db_path);
        auto stmt = store::Stmt::prepare(*db, sql);
        if (!stmt) return "no statement";
        return store::query_one<std::string>(*stmt, [](store::Row r) { return store::read_text(r, 0); }).value_or("");
    }
    std::vector<std::optional<std::string>> filed_years() {
        auto db = store::open_db(state.db_path);
        auto stmt = store::Stmt::prepare(*db, "SELECT txn_date FROM import_accounting ORDER BY id");
        return store::query_all<std::optional<std::string>>(
                   *stmt, [](store::Row r) { return store::read_opt_text(r, 0); })
            .value();
    }
    void expect_the_answers_of_every_report_read() {
        // The mapping comes before the rebuild, whose rows show its kinds: 給料賃金 becomes human, and
        // 研修費, which has no amount, yields the second incident.
        ASSERT_EQ(call("mapping_set", R"({"items":[{"account_name":"給料賃金","kind":"human"},)"
                                      R"({"account_name":"研修費","kind":"fixed"}]})")
                      .substr(0, 3),
                  "ok ");
        EXPECT_EQ(call("mf_monthly_series"), kSeries);
        EXPECT_EQ(call("divuv_rebuild"), kRebuild);
        // Read after the rebuild has written the rows; the inner ORDER BY id sets the order in
        // which they are joined.
        EXPECT_EQ(text("SELECT group_concat(month || ' ' || account || ' ' || bumon || ' ' || amount || ' ' || memo, "
                       "'; ') FROM (SELECT * FROM divuv WHERE source='moneyforward' ORDER BY id)"),
                  kDivuv);
        EXPECT_EQ(text("SELECT group_concat(reason || ' | ' || raw_snippet, '; ') FROM (SELECT * FROM seiri_incident "
                       "WHERE source='moneyforward' AND phase='shred' ORDER BY id)"),
                  kIncidents);
    }
};

TEST_F(ReportYearsTest, StoredAfterTheOpenByTheFetchOrWithoutAYear) {
    {
        // The filing done by the open meets an empty table here, so Unfiled rows stay NULL and the
        // readers have to cope with them.
        auto db = store::open_torvanel_db(state.db_path);
        ASSERT_TRUE(db) << store::message(db.error());
        for (const auto& row : books()) store(*db, row);
    }
    std::vector<std::optional<std::string>> want;
    // ByFetch and AsIs rows are expected under the year listed in books; the damaged row keeps
    // 2024, which was given and not read from it.
    for (const auto& row : books()) want.push_back(row.filed == Filed::Unfiled ? std::nullopt : row.txn_date);
    EXPECT_EQ(filed_years(), want);
    expect_the_answers_of_every_report_read();
}

TEST_F(ReportYearsTest, StoredBeforeAreFiledOnceByTheOpen) {
    {
        auto db = store::open_db(state.db_path);
        ASSERT_TRUE(db);
        // The core schema on a plain open_db gives the tables without the filing that
        // open_torvanel_db does, so the rows can be laid down first, ByFetch ones without their
        // year too.
        ASSERT_TRUE(store::apply_core_schema(*db));
        for (const auto& row : books()) store_as_is(*db, row, row.filed == Filed::AsIs ? row.txn_date : std::nullopt);
    }
    ASSERT_TRUE(store::open_torvanel_db(state.db_path));
    std::vector<std::optional<std::string>> want;
    for (const auto& row : books()) want.push_back(row.txn_date);
    EXPECT_EQ(filed_years(), want);
    expect_the_answers_of_every_report_read();
    // once: a report stored later without its year is left for the readers
    {
        auto db = store::open_db(state.db_path);
        store_as_is(*db, {"transition_pl", three_months(2019, "2019-04-01", {0}, {0}), Filed::Unfiled, {}}, {});
    }
    // The second open leaves the 2019 row at NULL: report_years_filed in app_meta was set when the
    // first one filed the rows.
    ASSERT_TRUE(store::open_torvanel_db(state.db_path));
    EXPECT_EQ(filed_years().back(), std::nullopt);
    EXPECT_EQ(text("SELECT value FROM app_meta WHERE key = 'report_years_filed'"), "1");
}

TEST_F(ReportYearsTest, TheOpenFilesAYearAsTheFetchDoes) {
    const std::string raws[] = {
        R"({"fiscal_year":2025,"rows":[1]})", R"({"fiscal_year":7})", R"({"fiscal_year":9999})",
        R"({"fiscal_year":0})", R"({"fiscal_year":-5})", R"({"fiscal_year":10000})",
        R"({"fiscal_year":2025.0})", R"({"fiscal_year":"2025"})", R"({"fiscal_year":9223372036854775808})",
        R"({"rows":[]})", R"([2025])", "2025", "{\"fiscal_year\":2025", "",
    };
    {
        auto db = store::open_db(state.db_path);
        ASSERT_TRUE(db);
        ASSERT_TRUE(store::apply_core_schema(*db));
        for (const auto& raw : raws) store_as_is(*db, {"transition_pl", raw, Filed::Unfiled, {}}, {});
        store_as_is(*db, {"trial_balance_pl", raws[0], Filed::Unfiled, {}}, {});
    }
    ASSERT_TRUE(store::open_torvanel_db(state.db_path));
    std::vector<std::optional<std::string>> want;
    // Expected keys come from report_year_key, so both ways of filing are held to one rule, odd
    // years and broken texts included.
    for (const auto& raw : raws) want.push_back(money::report_year_key("transition_pl", raw));
    want.push_back(money::report_year_key("trial_balance_pl", raws[0]));
    EXPECT_EQ(filed_years(), want);
    // Agreement alone would also hold if both sides gave nothing, so three keys are fixed: the
    // year is padded to four digits, 7 becoming "0007".
    EXPECT_EQ(want[0], "2025");
    EXPECT_EQ(want[1], "0007");
    EXPECT_EQ(want[2], "9999");
}

TEST_F(ReportYearsTest, RowsFiledUnderAnythingElseAreReadWhole) {
    // The report itself says 2019, and none of these is that year's key, so the reader has to go
    // by the text and not by txn_date.
    const std::optional<std::string> filed_as[] = {std::nullopt, "", "2019-04-01", "2018"};
    for (const auto& as : filed_as) {
        SCOPED_TRACE(as.value_or("NULL"));
        {
            auto db = store::open_torvanel_db(state.db_path);
            ASSERT_TRUE(db);
            // Clears the rows of the pass before. Of the two stored next the later must win,
            // giving 2,2,2 and not 1,1,1.
            ASSERT_TRUE(store::run_script(*db, "DELETE FROM import_accounting"));
            store_as_is(*db, {"transition_pl", three_months(2019, "2019-04-01", {1, 1, 1}, {0}), Filed::AsIs, {}}, as);
            store_as_is(*db, {"transition_pl", three_months(2019, "2019-04-01", {2, 2, 2}, {0}), Filed::AsIs, {}}, as);
        }
        EXPECT_NE(call("mf_monthly_series").find(R"("sales":[2,2,2])"), std::string::npos);
    }
}

TEST_F(ReportYearsTest, TheReadersSeekByTheIndexOfTheYears) {
    auto db = store::open_torvanel_db(state.db_path);
    ASSERT_TRUE(db) << store::message(db.error());
    for (auto sql : money::transition_report_statements()) {
        auto plan = plan_of(*db, sql);
        // A single step means no separate sort in the plan, and makes plan[0] valid below.
        ASSERT_EQ(plan.size(), 1u) << sql << "\n" << joined(plan);
        EXPECT_TRUE(plan[0].starts_with("SEARCH import_accounting USING ")) << joined(plan);
        // The expected text stops after txn_date, so an equality and a range on the year both
        // match.
        EXPECT_NE(plan[0].find("INDEX ix_import_accounting_report_year (source=? AND txn_date"), std::string::npos)
            << joined(plan);
    }
}

}  // namespace
