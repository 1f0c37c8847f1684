/*
 * Pins the helpers that pick and reshape list data: amounts out of trial balance rows, column
 * positions, averages per class, lines and texts, and rule files in a folder. Each is called
 * directly with small inputs, and the results are compared in full, so order counts as well as
 * content. Only the rule file test touches the disk, in a temporary folder.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "store/list_shaping.hpp"
#include "base/json_read.hpp"
#include "temp_folder.hpp"

using namespace base;
using namespace store;

namespace {

std::vector<base::Json> rows_of(const char* json) {
    auto v = base::parse_json_value(json);
    EXPECT_TRUE(v) << json;
    return v->as_array();
}

TEST(ListShaping, TrialBalanceRows) {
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
    // Every row with a text name counts here, even one whose amount is zero or absent; the last
    // two rows lack such a name.
    EXPECT_EQ(store::collect_trial_balance_accounts(rows),
              (std::vector<std::string>{"売上高", "旅費", "ゼロ", "短い", "比率なし", "比率が文字", "実数"}));
    using P = std::pair<std::string, std::int64_t>;
    // The amount is the value at position 3. Rows where it is 0 or absent drop out, and 12.9 is
    // cut to 12, not rounded to 13.
    EXPECT_EQ(store::collect_trial_balance_rows(rows),
              (std::vector<P>{{"売上高", 1000}, {"旅費", -500}, {"比率なし", 200}, {"比率が文字", 300}, {"実数", 12}}));
    using T = std::tuple<std::string, std::int64_t, double>;
    // The same rows with the value at position 4 added; where that is absent or text the row
    // stays, with 0.0.
    EXPECT_EQ(store::collect_trial_balance_pct_rows(rows),
              (std::vector<T>{{"売上高", 1000, 55.5}, {"旅費", -500, 3.0}, {"比率なし", 200, 0.0},
                              {"比率が文字", 300, 0.0}, {"実数", 12, 1.0}}));
}

TEST(ListShaping, PositionsAndGroups) {
    // Positions are collected, not numbers. "2025" counts although it is no month, while the
    // non-ASCII character at position 3 does not.
    EXPECT_EQ(store::collect_month_columns({"4", "12", "", "\xef\xbc\x93", "科目", "2025"}), (std::vector<std::size_t>{0, 1, 5}));
    std::vector<std::string> months(12, "m");
    std::vector<std::int64_t> sales{0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    std::vector<std::size_t> expected{3, 4, 5, 6, 7, 8, 9, 10, 11};
    EXPECT_EQ(store::collect_sales_months(months, sales), expected);
    // A third sales figure without a month is left out.
    EXPECT_EQ(store::collect_sales_months({"a", "b"}, {1, 2, 3}), (std::vector<std::size_t>{0, 1}));

    // The second braces hold count, total and days: 100 / 3 gives 33 and 10 / 3 gives 3. A count
    // of 0 gives averages of 0 instead of a division by zero.
    auto groups = store::collect_class_groups({{{2, true}, {3, 100, 10}}, {{5, false}, {0, 0, 0}}});
    ASSERT_EQ(groups.size(), 2u);
    EXPECT_EQ(base::write_json(groups[0]),
              R"({"active":true,"avg_days_since_first":3,"avg_stay_days":3,"avg_total":33,"class":2,"count":3})");
    EXPECT_EQ(base::write_json(groups[1]),
              R"({"active":false,"avg_days_since_first":0,"avg_stay_days":0,"avg_total":0,"class":5,"count":0})");
    auto negative = store::collect_class_groups({{{1, true}, {3, -100, -10}}});
    EXPECT_EQ(*negative[0].find("avg_total"), base::Json(-33));  // toward zero
}

TEST(ListShaping, LinesAndTexts) {
    // Unlike split_lines below, this keeps the empty piece after a final line feed, and carriage
    // returns too.
    EXPECT_EQ(store::collect_persona_file_lines("a\n\nb\n"), (std::vector<std::string>{"a", "", "b", ""}));
    EXPECT_EQ(store::collect_persona_file_lines(""), (std::vector<std::string>{""}));
    EXPECT_EQ(store::collect_persona_file_lines("x\r\ny"), (std::vector<std::string>{"x\r", "y"}));
    // Parts are trimmed, of the ideographic space U+3000 too, and those left empty are dropped.
    EXPECT_EQ(store::collect_taiwa_answer_parts("  word\r\n\n\u3000語\u3000"), (std::vector<std::string>{"word", "語"}));
    EXPECT_TRUE(store::collect_taiwa_answer_parts("").empty());
    EXPECT_EQ(store::split_lines("a\r\nb\n"), (std::vector<std::string_view>{"a", "b"}));
    EXPECT_TRUE(store::split_lines("").empty());
    EXPECT_EQ(store::collect_clean_text_parts({" a ", "\u3000", "", "b"}), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(store::collect_missing_csv_headers({"名前", "メール", "電話"}, {"メール"}),
              (std::vector<std::string>{"名前", "電話"}));
    EXPECT_EQ(store::collect_missing_csv_headers({"名前"}, {}), (std::vector<std::string>{"名前"}));
    // Indentation and letter case do not hide an ALTER TABLE line, but one that starts as a
    // comment stays.
    EXPECT_EQ(store::collect_non_alter_lines("CREATE INDEX i ON t(a);\n   Alter Table t ADD b;\n-- ALTER TABLE note\n\n"),
              (std::vector<std::string>{"CREATE INDEX i ON t(a);", "-- ALTER TABLE note", ""}));
    // Names match by exact case, so "Name" is not "name", and the first list sets the order.
    EXPECT_EQ(store::collect_common_columns({"id", "Name", "email", "x"}, {"email", "id", "name"}),
              (std::vector<std::string>{"id", "email"}));
}

TEST(ListShaping, RuleFilesAreFilesOnly) {
    test_support::TempFolder dir("rules");
    // A folder bearing a rule file's name must not be listed.
    std::filesystem::create_directories(dir / "CLAUDE.md");
    std::ofstream(dir / ".clinerules") << "x";
    std::ofstream(dir / "AGENTS.md") << "x";
    // The order is neither that of creation nor of bytes, where the dot would come first.
    EXPECT_EQ(store::collect_rule_file_paths(dir.path().string()), (std::vector<std::string>{"AGENTS.md", ".clinerules"}));
    EXPECT_TRUE(store::collect_rule_file_paths((dir / "missing").string()).empty());
}

}  // namespace
