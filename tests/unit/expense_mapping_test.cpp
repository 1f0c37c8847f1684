// The account classification on a real database file: every item checked
// before anything is written, the table replaced whole, the rebuild after it.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "app/command_table.hpp"
#include "call_driver.hpp"
#include "mf_reports.hpp"
#include "money/expense_mapping.hpp"
#include "store/db.hpp"
#include "store/rows.hpp"
#include "store_env.hpp"
#include "money_db_fixture.hpp"
#include "temp_folder.hpp"

namespace {

using namespace test_support;

struct ExpenseMappingTest : MoneyDbTest {};

// The classification that a refused or blocked save must leave in place; the tests store it first
// and then look for this one row.
constexpr const char* kKeep = R"({"items":[{"account_name":"給料賃金","kind":"human"}]})";

TEST_F(ExpenseMappingTest, BadItemsAreRefusedAndNothingIsWritten) {
    // A save replaces the whole table, so a row has to be there beforehand: on an empty table, a
    // save that cleared the old rows before checking the items would go unnoticed.
    ASSERT_EQ(call("mapping_set", kKeep), "ok 1");
    struct Case {
        std::string items;
        std::string error;
    };
    // The kind is compared exactly, with no trimming or change of case, and is repeated in the
    // message as received, hence the two spaces before human. A name made up of blanks counts as
    // empty, full-width spaces and tabs included.
    const Case cases[] = {
        {R"([{"account_name":"地代家賃","kind":"Human"}])", "その他: kind は human/fixed/future/variable のいずれか（受信: Human）"},
        {R"([{"account_name":"地代家賃","kind":" human"}])", "その他: kind は human/fixed/future/variable のいずれか（受信:  human）"},
        {R"([{"account_name":"　　","kind":"fixed"}])", "その他: account_name が空"},
        {R"([{"account_name":" \t","kind":"fixed"}])", "その他: account_name が空"},
        // the second of three fails: the valid first one is not written either
        {R"([{"account_name":"地代家賃","kind":"fixed"},{"account_name":"","kind":"fixed"},{"account_name":"研修費","kind":"future"}])",
         "その他: account_name が空"},
        // both faults in one item: the kind is looked at first
        {R"([{"account_name":"","kind":"other"}])", "その他: kind は human/fixed/future/variable のいずれか（受信: other）"},
    };
    // Nothing is reset between the cases, so the one read after the loop covers them all: a write
    // by any of them would show there.
    for (const auto& c : cases) {
        // The reply carries the message as a JSON string, so the expected text is quoted and
        // escaped the same way.
        std::string expected = "error ";
        base::write_string(expected, c.error);
        EXPECT_EQ(call("mapping_set", R"({"items":)" + c.items + "}"), expected) << c.items;
    }
    EXPECT_EQ(call("mapping_get", "{}"),
              R"(ok [{"account_id":null,"account_name":"給料賃金","sub_account_id":null,"sub_account_name":null,"kind":"human"}])");
}

TEST_F(ExpenseMappingTest, SavedAsReceivedDuplicatesIncludedAndReadInNameOrder) {
    EXPECT_EQ(call("mapping_get", "{}"), "ok []");  // a database that never saw a classification
    EXPECT_EQ(call("mapping_set", R"({"items":[
        {"account_id":"a9","account_name":"通信費","kind":"fixed","sub_account_id":"s1","sub_account_name":"携帯"},
        {"account_name":" 通信費 ","kind":"variable"},
        {"account_name":"広告宣伝費","kind":"future"},
        {"account_name":"広告宣伝費","kind":"future"},
        {"account_name":"通信費","kind":"fixed"}]})"),
              "ok 5");
    // The name keeps its outer blanks, and the leading space sorts it first. Of the two 通信費 rows,
    // the one without a sub-account comes first although it was sent last, so the order is not
    // that of saving.
    EXPECT_EQ(call("mapping_get", "{}"),
              "ok ["
              R"({"account_id":null,"account_name":" 通信費 ","sub_account_id":null,"sub_account_name":null,"kind":"variable"},)"
              R"({"account_id":null,"account_name":"広告宣伝費","sub_account_id":null,"sub_account_name":null,"kind":"future"},)"
              R"({"account_id":null,"account_name":"広告宣伝費","sub_account_id":null,"sub_account_name":null,"kind":"future"},)"
              R"({"account_id":null,"account_name":"通信費","sub_account_id":null,"sub_account_name":null,"kind":"fixed"},)"
              R"({"account_id":"a9","account_name":"通信費","sub_account_id":"s1","sub_account_name":"携帯","kind":"fixed"}])");
    // The items name neither source nor genre; the save fills in both on every row.
    EXPECT_EQ(count("SELECT COUNT(*) FROM expense_mapping WHERE source='torvanel' AND genre='money'"), 5);
    // an empty list empties the table
    EXPECT_EQ(call("mapping_set", R"({"items":[]})"), "ok 0");
    EXPECT_EQ(call("mapping_get", "{}"), "ok []");
}

TEST_F(ExpenseMappingTest, SaveRebuildsDivuvAndAnswersItsCountWhenTheRebuildFails) {
    // Only the first month has an amount other than zero, so a rebuild writes one row for the
    // account and the counts below can be exactly 1.
    store_report(state.db_path, "transition_pl",
                 transition_report(2024, "2024-04-01", {"4", "5"},
                                   {total_line("販売費及び一般管理費", {0, 0}, {account_line("給料賃金", {300000, 0})})}));
    ASSERT_EQ(call("mapping_set", kKeep), "ok 1");
    EXPECT_EQ(count("SELECT COUNT(*) FROM divuv WHERE source='moneyforward' AND bumon='human'"), 1);

    // A rebuild that fails inside its transaction: the save still stands.
    {
        auto db = store::open_db(state.db_path);
        ASSERT_TRUE(store::run_script(*db, "CREATE TRIGGER no_divuv BEFORE INSERT ON divuv BEGIN SELECT RAISE(ABORT, 'refused'); END;"));
    }
    // The answer is the number of items saved, with no sign of the failed rebuild.
    EXPECT_EQ(call("mapping_set", R"({"items":[{"account_name":"給料賃金","kind":"fixed"},{"account_name":"研修費","kind":"future"}]})"),
              "ok 2");
    EXPECT_EQ(count("SELECT COUNT(*) FROM expense_mapping"), 2);
    // The account is now classified as fixed, so a finished rebuild would leave no human row.
    // Finding one shows that the removal of the old rows was undone with the refused insert.
    EXPECT_EQ(count("SELECT COUNT(*) FROM divuv WHERE source='moneyforward' AND bumon='human'"), 1);  // the old rows
}

TEST_F(ExpenseMappingTest, ALockedDatabaseKeepsTheOldClassification) {
    ASSERT_EQ(call("mapping_set", kKeep), "ok 1");
    // Shortens the wait for a lock to 50 ms while this object lives, so the blocked save below
    // gives up quickly.
    BusyTimeoutFor quick(std::chrono::milliseconds(50));
    auto holder = store::open_db(state.db_path);
    // BEGIN IMMEDIATE takes SQLite's write lock at once and holds it until the ROLLBACK, so the
    // command's own connection cannot write meanwhile.
    ASSERT_TRUE(store::run_script(*holder, "BEGIN IMMEDIATE; INSERT INTO expense_mapping (account_name, kind) VALUES ('x','fixed');"));
    auto reply = call("mapping_set", R"({"items":[{"account_name":"地代家賃","kind":"fixed"}]})");
    EXPECT_EQ(reply, "error \"DB エラー: " + std::string(store::kAnotherWriteText) + "\"");
    // The rollback also discards the holder's row x, so the read that follows shows just what the
    // blocked save left.
    ASSERT_TRUE(store::run_script(*holder, "ROLLBACK"));
    EXPECT_EQ(call("mapping_get", "{}"),
              R"(ok [{"account_id":null,"account_name":"給料賃金","sub_account_id":null,"sub_account_name":null,"kind":"human"}])");
}

}  // namespace
