// The money snapshot and the monthly series on real database files seeded
// with stored trial balances and transition reports.
#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>

#include "app/command_table.hpp"
#include "call_driver.hpp"
#include "mf_reports.hpp"
#include "money/money_metrics.hpp"
#include "store/db.hpp"
#include "money_db_fixture.hpp"
#include "temp_folder.hpp"

namespace {

using namespace test_support;

// Checks how stored accounting reports become the figures of the money page. Helpers build report
// texts, store_report puts them into the test's database file, and the commands metrics_money and
// mf_monthly_series are called through the dispatcher and compared as exact JSON text. The
// TrialBalance tests skip the database and give such texts straight to the parser. Storing order
// matters: a later report of a type, or of the same fiscal year in the series, replaces the
// earlier one, and a later setup row replaces the earlier headcount, so several tests change their
// data just by storing again.
struct MoneyMetricsTest : MoneyDbTest {
    void setup_headcount(const std::string& headcount) {
        auto db = store::open_torvanel_db(state.db_path);
        ASSERT_TRUE(db);
        // The headcount is pasted into the JSON unquoted, so a caller can pass 3, 0.05 or null as
        // written. The rows share one decided_at, so of several setups the one inserted last has
        // to win.
        ASSERT_TRUE(store::execute_with_params(
            *db, "INSERT INTO axis (source, genre, axis_type, decided_at, content) VALUES ('t','operation','setup','2099-01-01',?1)",
            {R"({"done":true,"headcount":)" + headcount + "}"}));
    }
};

// Defaults the rows to none. Despite its name it also builds the balance sheets below, since both
// reports have the same shape.
std::string pl(std::optional<std::string> start, std::optional<std::string> end, const std::vector<ReportLine>& rows = {}) {
    return trial_balance(std::move(start), std::move(end), rows);
}

TEST(TrialBalance, PeriodMonthsAndTheirWords) {
    struct Case {
        std::optional<std::string> start, end;
        std::optional<std::uint32_t> months;
        std::optional<std::string> label;
    };
    // Months are counted with both ends and without regard to days: April 2024 to March 2025 is
    // 12, and five days of April are 1. The second year is left out of the words when it equals
    // the first. Dates in the wrong order still get words but no month count; an unreadable date
    // gets the general wording, and a missing one gets nothing.
    const Case cases[] = {
        {"2024-04-01", "2025-03-31", 12, "MF 2024年4〜2025年3月"},
        {"2024-01-01", "2024-12-31", 12, "MF 2024年1〜12月"},
        {"2024-04-15", "2024-04-20", 1, "MF 2024年4〜4月"},
        {"2025-03-31", "2024-04-01", std::nullopt, "MF 2025年3〜2024年4月"},  // the end before the start
        {"2024/04/01", "2025-03-31", std::nullopt, "自社データ可"},
        {"", "2025-03-31", std::nullopt, "自社データ可"},  // an empty date text
        {"2024-02-30", "2025-03-31", std::nullopt, "自社データ可"},  // no such day
        {"2024-04-01", std::nullopt, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        auto m = money::parse_trial_balance(pl(c.start, c.end), std::nullopt);
        EXPECT_EQ(m.period_months, c.months) << c.start.value_or("-") << " " << c.end.value_or("-");
        EXPECT_EQ(m.source_label, c.label) << c.start.value_or("-") << " " << c.end.value_or("-");
    }
    // the balance sheet fills a missing end, but gives no months or words
    auto m = money::parse_trial_balance(pl("2024-04-01", std::nullopt), pl("2023-01-01", "2025-03-31"));
    // The balance sheet starts in 2023, but fills only what is missing, so the start of the first
    // report stays.
    EXPECT_EQ(m.period_start, "2024-04-01");
    EXPECT_EQ(m.period_end, "2025-03-31");
    EXPECT_EQ(m.period_months, std::nullopt);
    EXPECT_EQ(m.source_label, std::nullopt);
}

TEST(TrialBalance, AmountsAreCutAndClampedIntoTheSignedRange) {
    constexpr auto max = std::numeric_limits<std::int64_t>::max();
    constexpr auto min = std::numeric_limits<std::int64_t>::min();
    struct Case {
        base::Json value;
        std::optional<std::int64_t> sales;
    };
    // Fractions are cut towards zero, so -1234.9 gives -1234 and not -1235. The double
    // 9223372036854775807.0 is really 2 to the 63rd, one more than the largest signed value, and a
    // plain cast of it would be undefined. Text is not converted, even when it holds a number.
    const Case cases[] = {
        {1234.9, 1234}, {-1234.9, -1234}, {1e300, max}, {-1e300, min}, {9223372036854775807.0, max},
        {std::uint64_t{18446744073709551615u}, max}, {std::int64_t{-42}, -42}, {"12", std::nullopt}, {nullptr, std::nullopt},
    };
    for (const auto& c : cases) {
        auto m = money::parse_trial_balance(pl("2024-04-01", "2025-03-31", {total_line("売上高合計", closing(c.value))}),
                                            std::nullopt);
        EXPECT_EQ(m.sales, c.sales) << base::write_json(c.value);
    }
    // a gross profit at the end of the range gives an ＠ clamped, not wrapped
    auto m = money::parse_trial_balance(pl("2024-04-01", "2025-03-31", {total_line("売上総利益", closing(1e300))}), std::nullopt);
    // No headcount comes with this call, so the gross profit is divided by one and the limit
    // itself is the expected value.
    EXPECT_EQ(m.atmark, max);
    // −1,000,001 of expense over 12 months: −83,333 a month, and no 余裕度 for it
    m = money::parse_trial_balance(pl("2024-04-01", "2025-03-31", {total_line("経費合計", closing(-1000001))}),
                                   pl(std::nullopt, std::nullopt, {total_line("現金及び預金合計", closing(5000000))}));
    EXPECT_EQ(m.monthly_expense, -83333);
    EXPECT_EQ(m.yoyudo_months, std::nullopt);
    // The cash figure survives although the ratio built on it is left out.
    EXPECT_EQ(m.cash, 5000000);
}

TEST(TrialBalance, BookedOfficerPayOfTheExpenseRowByTheMonth) {
    // The name the parser looks for; the tests differ in where the row hangs.
    const auto officer = [](std::int64_t v) { return account_line("役員報酬", closing(v)); };
    struct Case {
        const char* what;
        std::optional<std::string> end;
        std::vector<ReportLine> rows;
        std::optional<std::int64_t> booked;
    };
    // The booked amount is divided by the months of the report: 6,060,000 over 12 gives 505,000,
    // and 300,000 over January to June gives 50,000, found two levels down. A booked 0 stays 0 and
    // is not the same as no account. The same account under the cost of sales does not count, and
    // an end before the start leaves no divisor.
    const Case cases[] = {
        {"among the expenses", "2024-12-31",
         {total_line("販売費及び一般管理費合計", closing(9000000), {officer(6060000), account_line("雑費", closing(2940000))})},
         505000},
        {"under a total of the expenses", "2024-06-30",
         {total_line("経費合計", closing(900000), {total_line("人件費", closing(900000), {officer(300000)})})}, 50000},
        {"booked as nothing", "2024-12-31", {total_line("経費合計", closing(100), {officer(0)})}, 0},
        {"no such account", "2024-12-31", {total_line("経費合計", closing(100), {account_line("給料手当", closing(100))})},
         std::nullopt},
        {"outside the expenses", "2024-12-31",
         {total_line("売上原価", closing(100), {officer(100)}), total_line("経費合計", closing(100))}, std::nullopt},
        {"no months to divide by", "2023-12-31", {total_line("経費合計", closing(100), {officer(100)})}, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(money::parse_trial_balance(pl("2024-01-01", c.end, c.rows), std::nullopt).booked_officer_pay_monthly, c.booked)
            << c.what;
}

TEST_F(MoneyMetricsTest, TheWholeSnapshotWithItsKeysAndNumberForms) {
    // Holds no rows, so if it were picked the figures below would be null.
    store_report(state.db_path, "trial_balance_pl", pl("2024-01-01", "2024-12-31"));  // an older report of the type
    // The expense total is found below a heading that has no values of its own, and gives
    // 6,000,000 instead of the 1 of the competing row. Its accounts include a zero, a tie at
    // 1,200,000 and one without a percentage, to fix how the breakdown treats them.
    store_report(
        state.db_path, "trial_balance_pl",
        pl("2024-04-01", "2025-03-31",
           {total_line("売上高合計", closing(12000000, 100.0)),
            total_line("売上原価", closing(2000000)),
            total_line("売上総利益", closing(10000000, 83.3)),
            // the second name of the list wins over the third, wherever they stand
            total_line("販管費合計", closing(1)),
            total_line("営業費用", {}, {total_line("販売費及び一般管理費", closing(6000000, 50.0),
                                                   {account_line("給料賃金", closing(3000000, 25.0)),
                                                    account_line("地代家賃", closing(1200000, 12.5)),
                                                    account_line("旅費交通費", closing(0, 0.0)),
                                                    account_line("通信費", closing(1200000)),
                                                    account_line("外注費", closing(1500000, 12.5))})}),
            total_line("税引前当期純利益", closing(4000000, 33.3))}));
    // The first cash name has three values, too few to reach the closing amount, so the search
    // goes on to the next name and takes 6,000,000. The zero accounts on both sides are there to
    // be left out of the lists.
    store_report(state.db_path, "trial_balance_bs",
                 pl("2024-04-01", "2025-03-31",
                    {total_line("資産", {}, {total_line("現金及び預金合計", {0, 0, 0}),  // found, but without an amount
                                               total_line("現金・預金合計", closing(6000000),
                                                          {account_line("普通預金", closing(5500000)),
                                                           account_line("現金", closing(500000)),
                                                           account_line("定期預金", closing(0))})}),
                     total_line("負債", {}, {account_line("未払金", closing(300000)), account_line("前受金", closing(0))}),
                     account_line("元入金", closing(-1000000))}));
    setup_headcount("3");
    // Worked from the rows above: 10,000,000 over 3 heads is 3,333,333 with the fraction cut,
    // 6,000,000 over 12 months is 500,000, and cash over that is 12.0. The breakdown runs from the
    // largest amount down, keeps the report's order for the tie, drops the zero and shows a
    // missing percentage as 0.0. No officer account is booked, so the last key is null. Since an
    // expense was found, pl_row_names stays empty.
    EXPECT_EQ(call("metrics_money"),
              R"(ok {"has_data":true,"headcount":3.0,"period_start":"2024-04-01","period_end":"2025-03-31",)"
              R"("period_months":12,"source_label":"MF 2024年4〜2025年3月","pl_row_names":[],)"
              R"("sales":12000000,"gross_profit":10000000,"expense":6000000,"pretax_income":4000000,"cost_of_sales":2000000,)"
              R"("gross_margin_pct":83.3,"expense_ratio_pct":50.0,"pretax_ratio_pct":33.3,)"
              R"("cash":6000000,"cash_account_name":"現金・預金合計","cash_breakdown":[["普通預金",5500000],["現金",500000]],)"
              R"("bs_snapshot":[["未払金",300000],["元入金",-1000000]],)"
              R"("expense_breakdown":[["給料賃金",3000000],["外注費",1500000],["地代家賃",1200000],["通信費",1200000]],)"
              R"("expense_breakdown_pct":[["給料賃金",3000000,25.0],["外注費",1500000,12.5],["地代家賃",1200000,12.5],["通信費",1200000,0.0]],)"
              R"("atmark":3333333,"monthly_expense":500000,"yoyudo_months":12.0,"booked_officer_pay_monthly":null})");
}

TEST_F(MoneyMetricsTest, HeadCountOfTheSetupAndWhatIsMissing) {
    // Without stored reports the keys are all still there, as null or empty lists, and the
    // headcount falls back to 1.0.
    EXPECT_EQ(call("metrics_money"),
              R"(ok {"has_data":false,"headcount":1.0,"period_start":null,"period_end":null,"period_months":null,)"
              R"("source_label":null,"pl_row_names":[],"sales":null,"gross_profit":null,"expense":null,"pretax_income":null,)"
              R"("cost_of_sales":null,"gross_margin_pct":null,"expense_ratio_pct":null,"pretax_ratio_pct":null,"cash":null,)"
              R"("cash_account_name":null,"cash_breakdown":[],"bs_snapshot":[],"expense_breakdown":[],"expense_breakdown_pct":[],)"
              R"("atmark":null,"monthly_expense":null,"yoyudo_months":null,"booked_officer_pay_monthly":null})");
    // an expense row of three values only: no expense, even with 販管費合計
    // carrying one, so the top-level names are listed
    store_report(state.db_path, "trial_balance_pl",
                 R"({"start_date":"2024-04-01","end_date":"2025-03-31","rows":[)"
                 R"({"name":"売上総利益","values":[0,0,0,10000000]},{"name":"経費合計","values":[0,0,5]},)"
                 R"({"name":"販管費合計","values":[0,0,0,7]},{"name":"","values":[0,0,0,1]},{"name":5},{"values":[1]}]})");
    // Cuts the two values out of the long reply, each from its key up to the next comma, so that
    // the cases stay readable.
    auto headcount_and_atmark = [&] {
        auto reply = call("metrics_money");
        auto at = reply.find(R"("headcount":)");
        auto hc = reply.substr(at, reply.find(',', at) - at);
        at = reply.find(R"("atmark":)");
        return hc + " " + reply.substr(at, reply.find(',', at) - at);
    };
    // A headcount from 0.1 to 10000, both included, is accepted; outside that range or null, 1.0
    // is used. The gross profit of 10,000,000 then gives 1000 for 10000 heads and 100,000,000 for
    // 0.1.
    const std::pair<const char*, const char*> cases[] = {
        {"0.05", R"("headcount":1.0 "atmark":10000000)"},
        {"10000.5", R"("headcount":1.0 "atmark":10000000)"},
        {"10000", R"("headcount":10000.0 "atmark":1000)"},
        {"0.1", R"("headcount":0.1 "atmark":100000000)"},
        {"3", R"("headcount":3.0 "atmark":3333333)"},
        {"null", R"("headcount":1.0 "atmark":10000000)"},
    };
    for (const auto& [headcount, expected] : cases) {
        // Adds one more setup row on top of those of the earlier cases.
        setup_headcount(headcount);
        EXPECT_EQ(headcount_and_atmark(), expected) << headcount;
    }
    auto reply = call("metrics_money");
    // The names are listed in report order. An empty name is kept, while a row whose name is a
    // number or missing is passed over.
    EXPECT_NE(reply.find(R"("pl_row_names":["売上総利益","経費合計","販管費合計",""])"), std::string::npos) << reply;
    EXPECT_NE(reply.find(R"("expense":null,)"), std::string::npos) << reply;
}

// A transition report of the April year: one value per column, 0 after the
// months given.
std::string april_year(std::int64_t year, std::vector<base::Json> sales, std::vector<base::Json> expense = {}) {
    // Fourteen values match the columns of april_year_columns(), twelve of which become months in
    // the series. The vectors are taken by value because they are lengthened here.
    sales.resize(14, 0);
    expense.resize(14, 0);
    return transition_report(year, std::to_string(year) + "-04-01", april_year_columns(),
                             {total_line("売上高合計", base::JsonArray(sales.begin(), sales.end())),
                              total_line("販売費及び一般管理費", base::JsonArray(expense.begin(), expense.end()))});
}

TEST_F(MoneyMetricsTest, MonthlySeriesOfTheStoredTransitionReports) {
    // With nothing stored the lists are empty and has_data is false, which differs from a stored
    // report without months, tested further down.
    EXPECT_EQ(call("mf_monthly_series"),
              R"(ok {"booked_officer_pay":[],"cost_of_sales":[],"expense":[],"gross":[],"has_data":false,"months":[],"pretax":[],"sales":[],)"
              R"("source_label":null})");
    // stored newest year first; an older copy of 2024 that is ignored
    store_report(state.db_path, "transition_pl", april_year(2024, {999}));
    // The third value is not whole and comes out as 0 in the series, whereas the trial balance
    // would cut it to 1234.
    store_report(state.db_path, "transition_pl", april_year(2024, {100, 0, 1234.9, 200}, {0, 50}));
    store_report(state.db_path, "transition_pl", april_year(2023, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}));
    auto reply = call("mf_monthly_series");
    // The months run upwards although 2024 was stored first. The series ends at July 2024, the
    // last month with a figure, making 12 + 4 = 16; the zero months before it are kept. Rows the
    // reports lack, such as gross, are filled with zeros to the same length.
    EXPECT_EQ(reply,
              R"(ok {"booked_officer_pay":[0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0],"cost_of_sales":[0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0],)"
              R"("expense":[0,0,0,0,0,0,0,0,0,0,0,0,0,50,0,0],"gross":[0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0],"has_data":true,)"
              R"("months":["2023-04","2023-05","2023-06","2023-07","2023-08","2023-09","2023-10","2023-11","2023-12",)"
              R"("2024-01","2024-02","2024-03","2024-04","2024-05","2024-06","2024-07"],)"
              R"("pretax":[0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0],"sales":[1,2,3,4,5,6,7,8,9,10,11,12,100,0,0,200],)"
              R"("source_label":"MF 推移表 2023-04 〜 2024-07（16ヶ月）"})");
}

TEST_F(MoneyMetricsTest, MonthlySeriesOfficerPayIsTheOneInTheExpenses) {
    auto year = [](std::vector<base::Json> v) { v.resize(14, 0); return base::JsonArray(v.begin(), v.end()); };
    // The account stands twice. The 9s under the cost of sales must not be taken or added, so 500
    // and 510 are expected.
    store_report(state.db_path, "transition_pl",
                 transition_report(2024, "2024-04-01", april_year_columns(),
                                   {total_line("売上原価", year({9, 9}), {account_line("役員報酬", year({9, 9}))}),
                                    total_line("販売費及び一般管理費合計", year({800, 810}),
                                               {account_line("役員報酬", year({500, 510})), account_line("雑費", year({300, 300}))})}));
    auto reply = call("mf_monthly_series");
    EXPECT_NE(reply.find(R"("booked_officer_pay":[500,510],)"), std::string::npos) << reply;
    // a report whose expenses hold no such account: zeros
    store_report(state.db_path, "transition_pl", april_year(2024, {100, 100}, {80, 80}));
    reply = call("mf_monthly_series");
    // Two entries, because sales and expenses reach into the second month; the newer copy of 2024
    // has replaced the first.
    EXPECT_NE(reply.find(R"("booked_officer_pay":[0,0],)"), std::string::npos) << reply;
}

TEST_F(MoneyMetricsTest, MonthlySeriesKeepsTheFirstMonthAndSkipsReportsWithoutMonths) {
    // A year of zeros. Dropping the empty months at the end stops at the first one, so April
    // remains and the label counts one month.
    store_report(state.db_path, "transition_pl", april_year(2024, {}));
    EXPECT_EQ(call("mf_monthly_series"),
              R"(ok {"booked_officer_pay":[0],"cost_of_sales":[0],"expense":[0],"gross":[0],"has_data":true,"months":["2024-04"],)"
              R"("pretax":[0],)"
              R"("sales":[0],"source_label":"MF 推移表 2024-04 〜 2024-04（1ヶ月）"})");
    // The columns here are not months. This newer copy of 2024 is chosen before its columns are
    // looked at, so the April of the earlier copy does not come back.
    store_report(state.db_path, "transition_pl",
                 transition_report(2024, "2024-04-01", {"決算整理", "合計"}, {total_line("売上高合計", {5, 5})}));
    // A report is stored, so has_data is true, but there is no first or last month to build a
    // label from.
    EXPECT_EQ(call("mf_monthly_series"),
              R"(ok {"booked_officer_pay":[],"cost_of_sales":[],"expense":[],"gross":[],"has_data":true,"months":[],"pretax":[],)"
              R"("sales":[],"source_label":null})");
}

}  // namespace
