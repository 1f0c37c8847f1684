/*
 * Pins how parsed report rows are reduced to lists of names, amounts and ratios, and how month
 * columns and months with sales are picked by position. The same rows go through three collectors,
 * so the expected lists show what each one drops.
 */
#include <gtest/gtest.h>

#include "base/json_read.hpp"
#include "money/report_lists.hpp"

using namespace base;
using namespace money;

namespace {

std::vector<base::Json> rows_of(const char* json) {
    auto v = base::parse_json_value(json);
    EXPECT_TRUE(v) << json;
    return v->as_array();
}

TEST(ReportLists, TrialBalanceRows) {
    auto rows = rows_of(R"([
        {"name":"売上高","values":[0,0,0,1000,55.5]},
        {"name":"旅費","values":[0,0,0,-500,3]},
        {"name":"ゼロ","values":[0,0,0,0,1]},
        {"name":"短い","values":[0,0,0]},
        {"name":"比率なし","values":[0,0,0,200]},
        {"name":"比率が文字","values":[0,0,0,300,"x"]},
        {"name":"実数","values":[0,0,0,12.9,1]},
        {"values":[0,0,0,7]},
        {"name":5,"values":[0,0,0,7]}
    ])");
    // The name has to be a string; the amounts do not matter here, so the zero row and the short
    // row stay.
    EXPECT_EQ(money::collect_trial_balance_accounts(rows),
              (std::vector<std::string>{"売上高", "旅費", "ゼロ", "短い", "比率なし", "比率が文字", "実数"}));
    using P = std::pair<std::string, std::int64_t>;
    // The amount is the fourth value: a row without it or with zero is left out, and 12.9 is cut
    // to 12.
    EXPECT_EQ(money::collect_trial_balance_rows(rows),
              (std::vector<P>{{"売上高", 1000}, {"旅費", -500}, {"比率なし", 200}, {"比率が文字", 300}, {"実数", 12}}));
    using T = std::tuple<std::string, std::int64_t, double>;
    EXPECT_EQ(money::collect_trial_balance_pct_rows(rows),
              (std::vector<T>{{"売上高", 1000, 55.5}, {"旅費", -500, 3.0}, {"比率なし", 200, 0.0},
                              {"比率が文字", 300, 0.0}, {"実数", 12, 1.0}}));
}

TEST(ReportLists, MonthColumnsAndSalesMonths) {
    // ASCII digits count whatever their value, 2025 included; the full-width three does not.
    EXPECT_EQ(money::collect_month_columns({"4", "12", "", "\xef\xbc\x93", "科目", "2025"}), (std::vector<std::size_t>{0, 1, 5}));
    std::vector<std::string> months(12, "m");
    std::vector<std::int64_t> sales{0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    std::vector<std::size_t> expected{3, 4, 5, 6, 7, 8, 9, 10, 11};
    EXPECT_EQ(money::collect_sales_months(months, sales), expected);
    // Index 2 has sales but no month, so it is left out.
    EXPECT_EQ(money::collect_sales_months({"a", "b"}, {1, 2, 3}), (std::vector<std::size_t>{0, 1}));
}

}  // namespace
