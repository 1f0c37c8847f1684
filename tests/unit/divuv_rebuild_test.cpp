// The DIVUV rebuild on a real database file seeded with stored transition
// reports: which report counts, the month labels, the amounts that write a
// row, the incidents, repeatability and the all-or-nothing transaction.
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "app/command_table.hpp"
#include "call_driver.hpp"
#include "mf_reports.hpp"
#include "money/divuv_rebuild.hpp"
#include "money/report_rows.hpp"
#include "store/db.hpp"
#include "store/query.hpp"
#include "money_db_fixture.hpp"
#include "temp_folder.hpp"

namespace {

using namespace test_support;
using Rows = std::vector<std::tuple<std::string, std::string, std::string, std::int64_t, std::string>>;

struct DivuvRebuildTest : MoneyDbTest {
    void classify(const std::string& items) { ASSERT_EQ(call("mapping_set", R"({"items":)" + items + "}").substr(0, 3), "ok "); }
    // (month, account, bumon, amount, memo) of the 'moneyforward' rows, in insertion order.
    Rows divuv() {
        auto db = store::open_db(state.db_path);
        auto stmt = store::Stmt::prepare(*db, "SELECT month, account, bumon, amount, memo FROM divuv WHERE source='moneyforward' ORDER BY id");
        if (!stmt) return {};
        using R = Rows::value_type;
        return store::query_all<R>(*stmt, [](store::Row r) -> store::RowRead<R> {
            return R{store::text_or_empty(r, 0), store::text_or_empty(r, 1), store::text_or_empty(r, 2),
                     sqlite3_column_int64(r.stmt, 3), store::text_or_empty(r, 4)};
        }).value();
    }
    // reason | snippet of the 'shred' incidents.
    std::vector<std::string> incidents() {
        auto db = store::open_db(state.db_path);
        auto stmt = store::Stmt::prepare(*db, "SELECT reason || ' | ' || raw_snippet FROM seiri_incident WHERE source='moneyforward' AND phase='shred' AND ref_id IS NULL ORDER BY id");
        if (!stmt) return {};
        return store::query_all<std::string>(*stmt, [](store::Row r) { return store::read_text(r, 0); }).value();
    }
};

std::string simple_report(std::int64_t year, const std::string& start, std::int64_t salary) {
    return transition_report(year, start, {"4", "5"},
                             {total_line("売上高合計", {1000, 2000}, {account_line("売上高", {1000, 2000})}),
                              total_line("販売費及び一般管理費", {salary, salary}, {account_line("給料賃金", {salary, salary})})});
}

TEST_F(DivuvRebuildTest, NewestReportOfAYearMonthLabelsAndWhichAmountsWrite) {
    classify(R"([{"account_name":"給料賃金","kind":"human"}])");
    // ids 1 and 2 are the same fiscal year: only the later one counts
    store_report(state.db_path, "transition_pl", simple_report(2024, "2024-04-01", 111));
    store_report(state.db_path, "transition_pl", simple_report(2024, "2024-04-01", 222));
    store_report(state.db_path, "trial_balance_pl", simple_report(2023, "2023-04-01", 999));  // another type
    // columns ["4","5","6","合計"] from 2024-11-01: three months, the total ignored; the
    // sales line's 0, null and 1500.5 write nothing
    store_report(state.db_path, "transition_pl",
                 transition_report(2025, "2024-11-01", {"4", "5", "6", "合計"},
                                   {total_line("売上高合計", {0, nullptr, 1500.5, 9}),
                                    total_line("販売費及び一般管理費", {}, {total_line("人件費", {}, {account_line("給料賃金", {5, 6, 7, 18})})})}));
    EXPECT_EQ(call("divuv_rebuild"),
              R"(ok {"divuv_rows_written":7,"incidents_written":0,"fiscal_years_seen":[2024,2025],"months_seen":5})");
    EXPECT_EQ(divuv(), (Rows{{"2024-04", "売上高合計", "sales", 1000, "fy=2024"},
                             {"2024-05", "売上高合計", "sales", 2000, "fy=2024"},
                             {"2024-04", "給料賃金", "human", 222, "fy=2024"},
                             {"2024-05", "給料賃金", "human", 222, "fy=2024"},
                             {"2024-11", "給料賃金", "human", 5, "fy=2025"},
                             {"2024-12", "給料賃金", "human", 6, "fy=2025"},
                             {"2025-01", "給料賃金", "human", 7, "fy=2025"}}));
}

TEST_F(DivuvRebuildTest, StartDatesAndReportsThatGiveNoRows) {
    struct Case {
        std::optional<std::string> start;
        std::vector<std::string> months;  // of the one salary row per column
    };
    const Case cases[] = {
        {"2024/4/1", {"2024-01", "2024-02"}},  // "4/" is no month: January
        {"2024/11/01", {"2024-11", "2024-12"}},  // the separators are not looked at
        {"2024-12-01", {"2024-12", "2025-01"}},
        {"2024", {"2024-01", "2024-02"}},
        {std::nullopt, {}},  // no start date: no rows, the year still seen
        {"abcd-04-01", {}},
        {"", {}},
    };
    classify(R"([{"account_name":"給料賃金","kind":"human"}])");
    for (const auto& c : cases) {
        sql("DELETE FROM import_accounting");
        store_report(state.db_path, "transition_pl",
                     transition_report(2030, c.start, {"1", "2"}, {account_line("給料賃金", {10, 20})}));
        auto reply = call("divuv_rebuild");
        EXPECT_NE(reply.find(R"("fiscal_years_seen":[2030])"), std::string::npos) << reply;
        std::vector<std::string> months;
        for (const auto& row : divuv()) months.push_back(std::get<0>(row));
        EXPECT_EQ(months, c.months) << c.start.value_or("(none)");
    }
    // no month column, no rows array, not JSON: skipped, the parsed ones' years seen
    sql("DELETE FROM import_accounting");
    store_report(state.db_path, "transition_pl", transition_report(2031, "2031-04-01", {"合計"}, {account_line("給料賃金", {1})}));
    store_report(state.db_path, "transition_pl", R"({"fiscal_year":2032,"columns":["4"],"start_date":"2032-04-01","rows":{}})");
    store_report(state.db_path, "transition_pl", "not json");
    EXPECT_EQ(call("divuv_rebuild"),
              R"(ok {"divuv_rows_written":0,"incidents_written":1,"fiscal_years_seen":[2031,2032],"months_seen":0})");
}

TEST_F(DivuvRebuildTest, IncidentsOfTheClassification) {
    classify(R"([{"account_name":"給料賃金","kind":"human"},{"account_name":"研修費","kind":"future"},
                 {"account_name":"地代家賃","kind":"fixed"},
                 {"account_name":"通信費","kind":"fixed","sub_account_name":"携帯"},
                 {"account_name":"通信費","kind":"fixed","sub_account_name":""},
                 {"account_name":"旅費","kind":"variable","sub_account_name":"出張"}])");
    for (std::int64_t year : {2022, 2023, 2024})
        store_report(state.db_path, "transition_pl",
                     transition_report(year, std::to_string(year) + "-04-01", {"4", "5"},
                                       {total_line("売上高合計", {100, 0}, {account_line("売上高", {100, 0})}),
                                        account_line("雑収入", {5, 5}),
                                        total_line("売上原価", {0, 0}, {account_line("仕入高", {30, 0})}),
                                        // three levels under a total, classified like a top-level line
                                        total_line("販売費及び一般管理費", {9, 9},
                                                   {total_line("固定費計", {9, 9},
                                                               {total_line("家賃等", {9, 9}, {account_line("地代家賃", {9, 9})})})}),
                                        account_line("給料賃金", {0, 0})}));
    EXPECT_EQ(call("divuv_rebuild"),
              R"(ok {"divuv_rows_written":12,"incidents_written":3,"fiscal_years_seen":[2022,2023,2024],"months_seen":6})");
    // 仕入高 unclassified in three years: one incident, before its rows; 給料賃金
    // with zeros only counts as seen; 研修費 is in no report; the three rows by
    // sub-account (the empty name included) make one incident
    EXPECT_EQ(incidents(), (std::vector<std::string>{
                               "unmapped_account | 仕入高",
                               "mapping_without_amount | 研修費",
                               "sub_account_absent_in_raw | sub_account 付き mapping が 3 件ありますが、transition_pl の raw には sub_account 別の金額が入っていません",
                           }));
    auto rows = divuv();
    EXPECT_EQ(rows[1], (Rows::value_type{"2022-04", "仕入高", "unmapped", 30, "fy=2022"}));
    EXPECT_EQ(rows[2], (Rows::value_type{"2022-04", "地代家賃", "fixed", 9, "fy=2022"}));
    for (const auto& row : rows) EXPECT_NE(std::get<1>(row), "雑収入");
    for (const auto& row : rows) EXPECT_NE(std::get<1>(row), "家賃等");
}

TEST_F(DivuvRebuildTest, RepeatableAndAllOrNothing) {
    classify(R"([{"account_name":"給料賃金","kind":"human"},{"account_name":"研修費","kind":"future"}])");
    store_report(state.db_path, "transition_pl", simple_report(2024, "2024-04-01", 300));
    // rows of other sources and other phases are never touched
    sql("INSERT INTO divuv (source, month, account, bumon, amount) VALUES ('manual', '2024-04', '手入力', 'fixed', 1);"
        "INSERT INTO seiri_incident (source, phase, reason) VALUES ('moneyforward', 'reconcile', 'keep');");
    const auto first = call("divuv_rebuild");
    const auto rows = divuv();
    const auto notes = incidents();
    EXPECT_EQ(call("divuv_rebuild"), first);
    EXPECT_EQ(divuv(), rows);
    EXPECT_EQ(incidents(), notes);

    // An insert refused half-way: the whole rebuild is rolled back.
    store_report(state.db_path, "transition_pl",
                 transition_report(2025, "2025-04-01", {"4"}, {account_line("給料賃金", {1}), account_line("爆発", {2})}));
    sql("CREATE TRIGGER refuse BEFORE INSERT ON divuv WHEN NEW.account = '爆発' BEGIN SELECT RAISE(ABORT, 'refused'); END;");
    EXPECT_EQ(call("divuv_rebuild"), R"(error "DB エラー: refused")");
    EXPECT_EQ(divuv(), rows);
    EXPECT_EQ(incidents(), notes);
    auto db = store::open_db(state.db_path);
    auto other = store::Stmt::prepare(*db, "SELECT (SELECT COUNT(*) FROM divuv WHERE source='manual') + (SELECT COUNT(*) FROM seiri_incident WHERE phase='reconcile')");
    ASSERT_TRUE(*other->next_row());
    EXPECT_EQ(sqlite3_column_int64(other->get(), 0), 2);
}

TEST(MonthLabels, FromADateText) {
    using V = std::vector<std::string>;
    EXPECT_EQ(money::month_labels_from("2024-11-01", 4), (V{"2024-11", "2024-12", "2025-01", "2025-02"}));
    EXPECT_EQ(money::month_labels_from("", 3), V{});
    EXPECT_EQ(money::month_labels_from("0000-05-01", 3), V{});
    EXPECT_EQ(money::month_labels_from("-202-11", 2), (V{"-202-11", "-202-12"}));
    EXPECT_EQ(money::month_labels_from("+999-+9", 1), (V{"0999-09"}));
    EXPECT_EQ(money::month_labels_from("2024-13", 2), (V{"2024-13", "2025-01"}));
    EXPECT_EQ(money::month_labels_from("202年-04", 2), V{});   // the fourth byte ends inside a character
    EXPECT_EQ(money::month_labels_from("2024-0年", 1), (V{"2024-01"}));  // the month slice splits a character
}

}  // namespace
