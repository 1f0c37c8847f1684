// The DIVUV series and the per-account differences on a real database file:
// when the series rebuilds first, its figures and keys, and the five accounts
// that moved most against their average.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "app/command_table.hpp"
#include "call_driver.hpp"
#include "mf_reports.hpp"
#include "money/divuv_series.hpp"
#include "money/expense_mapping.hpp"
#include "money_db_fixture.hpp"
#include "store/db.hpp"
#include "store/query.hpp"
#include "temp_folder.hpp"

namespace {

using namespace test_support;

// The helpers write and read the divuv table directly, past the commands, so a test can set exact
// figures with no report stored, or see whether a command replaced rows.
struct DivuvSeriesTest : MoneyDbTest {
    // The values are joined into the SQL text as they are, so no argument may hold a single quote.
    // created_at is not given; the tests that need a certain age set it with their own SQL.
    void add_divuv(const std::string& month, const std::string& account, const std::string& bumon, std::int64_t amount,
                   const std::string& source = "moneyforward") {
        sql("INSERT INTO divuv (source, month, account, bumon, amount) VALUES ('" + source + "','" + month + "','" +
            account + "','" + bumon + "'," + std::to_string(amount) + ")");
    }
    // The ids serve as a fingerprint of one build: a rebuild is expected to give its rows new ids
    // even where the figures stay the same, so equal sets before and after a call mean the rows
    // were left alone. A set is used because the query has no ORDER BY.
    std::set<std::int64_t> divuv_ids() {
        auto db = store::open_db(state.db_path);
        auto stmt = store::Stmt::prepare(*db, "SELECT id FROM divuv WHERE source='moneyforward'");
        auto ids = store::query_all<std::int64_t>(*stmt, [](store::Row r) { return store::read_integer(r, 0); }).value();
        return {ids.begin(), ids.end()};
    }
};

TEST_F(DivuvSeriesTest, RebuildsWhenBehindTheNewestReportAndThenNotAgain) {
    store_report(state.db_path, "transition_pl",
                 transition_report(2024, "2024-04-01", {"4"}, {total_line("売上高合計", {500})}),
                 "2025-04-01T03:00:00+00:00");
    // no classification yet: an empty DIVUV is left as it is
    EXPECT_EQ(call("divuv_series").find(R"("has_data":false)") != std::string::npos, true);
    // The report alone does not start a rebuild; without a row in expense_mapping the table stays
    // empty.
    EXPECT_TRUE(divuv_ids().empty());

    // The classification goes straight into its table because mapping_set would rebuild DIVUV
    // itself and hide whether divuv_series does. The old row is dated 02:00, an hour behind the
    // report's 03:00, and its month is in no report, so a rebuild must remove it.
    sql("INSERT INTO expense_mapping (account_name, kind) VALUES ('給料賃金', 'human');"
        "INSERT INTO divuv (source, month, account, bumon, amount, created_at) VALUES "
        "('moneyforward', '2023-01', '古い行', 'fixed', 1, '2025-04-01 02:00:00')");
    const auto stale = divuv_ids();
    auto first = call("divuv_series");
    EXPECT_NE(first.find(R"("months":["2024-04"])"), std::string::npos) << first;
    const auto rebuilt = divuv_ids();
    // The report has one month and one line that counts, the sales total of 500, so one row
    // replaces the old one. The classified 給料賃金 is not in the report and adds none.
    EXPECT_EQ(rebuilt.size(), 1u);
    EXPECT_NE(rebuilt, stale);
    EXPECT_EQ(call("divuv_series"), first);
    EXPECT_EQ(divuv_ids(), rebuilt);  // fresh now: not rebuilt again

    // Within the same second as the newest report is not behind it.
    sql("UPDATE divuv SET created_at = '2025-04-01 03:00:00'; UPDATE import_accounting SET imported_at = '2025-04-01T03:00:00.900+00:00'");
    // The two times differ by 0.9 seconds and in their format. The fraction must not count: if
    // 03:00:00.900 were taken as later than 03:00:00, this call would rebuild and the ids would
    // change.
    call("divuv_series");
    EXPECT_EQ(divuv_ids(), rebuilt);
    // Without stored reports an empty DIVUV is not rebuilt either.
    sql("DELETE FROM import_accounting; DELETE FROM divuv");
    // The classification is still stored here, so this is the case of the missing report, not that
    // of the missing classification above.
    call("divuv_series");
    EXPECT_TRUE(divuv_ids().empty());
}

TEST_F(DivuvSeriesTest, FiguresByKindAndTheKeysInByteOrder) {
    // The whole reply is compared as text, so the order of the keys is checked too, and with no
    // rows every list is present but empty.
    EXPECT_EQ(call("divuv_series"),
              R"(ok {"booked_officer_pay":[],"cost_of_sales":[],"expense":[],"fixed":[],"future":[],"gross":[],"has_data":false,)"
              R"("human":[],"months":[],"pretax":[],"sales":[],"source_label":"divuv","unmapped":[],"unmapped_accounts":0,)"
              R"("variable":[]})");
    // No report is stored, so no rebuild replaces these rows. January works out as gross 1,000,000
    // − 300,000 = 700,000, expense 200,000 human + 100,000 fixed + 50,000 future + 40,000 unmapped
    // = 390,000, and pretax 700,000 − 390,000 = 310,000. The variable amount is the cost of sales
    // and is not counted again as expense.
    add_divuv("2025-01", "売上高合計", "sales", 1000000);
    add_divuv("2025-01", "仕入高", "variable", 300000);
    add_divuv("2025-01", "役員報酬", "human", 150000);
    add_divuv("2025-01", "法定福利費", "human", 50000);
    add_divuv("2025-01", "地代家賃", "fixed", 100000);
    add_divuv("2025-01", "研修費", "future", 50000);
    add_divuv("2025-01", "雑費", "unmapped", 40000);
    add_divuv("2025-02", "雑費", "unmapped", 7);  // a month of unsorted rows only
    // Officer pay is found by the account's name, whatever its kind: the 5 shows up in
    // booked_officer_pay and in unmapped, while human stays 0. February's expense is 7 + 5 = 12
    // and its pretax −12. 雑費 is unmapped in both months but counts once, which gives two unmapped
    // accounts.
    add_divuv("2025-02", "役員報酬", "unmapped", 5);
    add_divuv("2025-01", "手入力", "sales", 999, "manual");  // another source: not in the series
    add_divuv("2025-01", "役員報酬", "human", 999, "manual");
    add_divuv("2025-01", "手入力", "unmapped", 999, "manual");
    // Unsorted accounts are expenses until they are sorted; the gross profit stays as sorted.
    EXPECT_EQ(call("divuv_series"),
              R"(ok {"booked_officer_pay":[150000,5],"cost_of_sales":[300000,0],"expense":[390000,12],"fixed":[100000,0],)"
              R"("future":[50000,0],"gross":[700000,0],"has_data":true,"human":[200000,0],"months":["2025-01","2025-02"],)"
              R"("pretax":[310000,-12],"sales":[1000000,0],"source_label":"divuv","unmapped":[40000,12],"unmapped_accounts":2,)"
              R"("variable":[300000,0]})");
}

// One month of a report whose expenses hold 役員報酬 and accounts the
// classification does not know.
std::string month_with_officer_pay() {
    // The amount stands in the first column and again in the last as the sum of the row, with
    // zeros between. The list has to line up by position with april_year_columns().
    auto month = [](std::int64_t v) { return base::JsonArray{v, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, v}; };
    // The lines agree with each other: 500,000 + 70,000 + 30,000 = 600,000 of expenses, and
    // 1,000,000 − 600,000 = 400,000 of profit. This lets a sum over the accounts be compared with
    // the report's own totals.
    return transition_report(2025, "2025-04-01", april_year_columns(),
                             {total_line("売上高合計", month(1000000), {account_line("売上高", month(1000000))}),
                              total_line("販売費及び一般管理費合計", month(600000),
                                         {account_line("役員報酬", month(500000)), account_line("給料手当", month(70000)),
                                          account_line("雑費", month(30000))}),
                              total_line("経常利益", month(400000))});
}

TEST_F(DivuvSeriesTest, UnsortedAccountsKeepTheExpenseOfTheReport) {
    store_report(state.db_path, "transition_pl", month_with_officer_pay());
    // One of the three expense accounts is classified, which is enough for divuv_series to build
    // the empty table from the report. 役員報酬 and 雑費 stay unsorted.
    sql("INSERT INTO expense_mapping (account_name, kind) VALUES ('給料手当', 'human')");
    // Cuts from the key's opening quote to the next closing bracket, so it suits flat lists and
    // not plain numbers such as unmapped_accounts. A missing key gives "none".
    auto figure = [](const std::string& reply, const std::string& key) {
        auto at = reply.find("\"" + key + "\":");
        return at == std::string::npos ? std::string("none") : reply.substr(at, reply.find(']', at) - at + 1);
    };
    const auto divuv = call("divuv_series");
    const auto report = call("mf_monthly_series");
    // The expenses match only because the unsorted 500,000 + 30,000 are added to the sorted
    // 70,000.
    for (const auto& key : {"expense", "pretax", "booked_officer_pay"}) EXPECT_EQ(figure(divuv, key), figure(report, key)) << key;
    EXPECT_EQ(figure(divuv, "expense"), R"("expense":[600000])");
    EXPECT_EQ(figure(divuv, "booked_officer_pay"), R"("booked_officer_pay":[500000])");
    EXPECT_NE(divuv.find(R"("unmapped_accounts":2,)"), std::string::npos) << divuv;
    EXPECT_EQ(figure(divuv, "gross"), R"("gross":[1000000])");
}

TEST_F(DivuvSeriesTest, AccountDifferencesAgainstTheAverageOfEarlierMonths) {
    add_divuv("2025-01", "家賃", "fixed", 60000);
    add_divuv("2025-01", "返金", "variable", -7);
    // This row is also the only one in February, so it makes that month one of the three the
    // averages are divided by.
    add_divuv("2025-02", "給料", "human", 300000, "manual");  // every source counts
    add_divuv("2025-03", "家賃", "fixed", 30000);
    add_divuv("2025-03", "売上高合計", "sales", 1);
    // Seven accounts compete for five places, ranked by the size of the difference whatever its
    // sign, so −80,000 comes before 70,000. 雑費 with 500 and 交通 with 100 drop out. The divisor is
    // the number of earlier months on file, not of months the account appears in: 給料 has one
    // amount, 300,000, and averages 100,000.
    for (auto [account, bumon, amount] : {std::tuple{"家賃", "fixed", 100000}, {"給料", "human", 20000},
                                          {"広告", "future", 50000}, {"返金", "variable", -30000},
                                          {"通信", "fixed", 1000}, {"雑費", "fixed", 500}, {"交通", "variable", 100}})
        add_divuv("2025-04", account, bumon, amount);
    add_divuv("2025-04", "売上高合計", "sales", 5000000);  // neither sales nor unmapped rows take part
    add_divuv("2025-04", "不明", "unmapped", 9000000);

    // 90,000 over three months averages 30,000; −7 over three is −2 (cut toward zero)
    EXPECT_EQ(call("divuv_account_diff", R"({"month":"2025-04"})"),
              R"(ok {"month":"2025-04","months_avg":3,"rows":[)"
              R"({"account":"給料","avg":100000,"cur":20000,"diff":-80000},)"
              R"({"account":"家賃","avg":30000,"cur":100000,"diff":70000},)"
              R"({"account":"広告","avg":0,"cur":50000,"diff":50000},)"
              R"({"account":"返金","avg":-2,"cur":-30000,"diff":-29998},)"
              R"({"account":"通信","avg":0,"cur":1000,"diff":1000}]})");
    // the earliest month: nothing to average, every row its own average
    EXPECT_EQ(call("divuv_account_diff", R"({"month":"2025-01"})"),
              R"(ok {"month":"2025-01","months_avg":0,"rows":[)"
              R"({"account":"家賃","avg":60000,"cur":60000,"diff":0},{"account":"返金","avg":-7,"cur":-7,"diff":0}]})");
    // Four earlier months are counted, but accounts with no row in the asked month are not listed,
    // however large their average.
    EXPECT_EQ(call("divuv_account_diff", R"({"month":"2026-01"})"), R"(ok {"month":"2026-01","months_avg":4,"rows":[]})");
    EXPECT_EQ(call("divuv_account_diff", "{}"),
              R"(error "invalid args `month` for command `divuv_account_diff`: command divuv_account_diff missing required key month")");
}

TEST(DivuvSeries, PairAmountOrZero) {
    const money::MonthBumonAmounts amounts{
        {{"2025-04", "sales"}, 1200},
        {{"2025-04", "fixed"}, -300},
        {{"2025-05", "sales"}, 0},
        {{"2025-05", "固定"}, 77},
    };
    struct Case {
        const char* month;
        const char* bumon;
        std::int64_t amount;
    };
    // A hit needs the exact pair: 2025-05 and fixed both occur in the map but not together, and a
    // swapped pair or another letter case finds nothing. A stored 0 and a missing pair give the
    // same answer.
    const Case cases[] = {
        {"2025-04", "sales", 1200}, {"2025-04", "fixed", -300}, {"2025-05", "sales", 0},
        {"2025-05", "固定", 77},    {"2025-05", "fixed", 0},    {"2025-06", "sales", 0},
        {"sales", "2025-04", 0},    {"2025-04", "Sales", 0},    {"", "", 0},
    };
    for (const auto& c : cases) EXPECT_EQ(money::pair_amount_or_zero(amounts, c.month, c.bumon), c.amount) << c.month << c.bumon;
    EXPECT_EQ(money::pair_amount_or_zero({}, "2025-04", "sales"), 0);
}

}  // namespace
