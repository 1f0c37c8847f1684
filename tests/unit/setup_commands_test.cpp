/*
 * Sends the setup commands through the real dispatcher to a database in a temporary folder and
 * compares whole reply lines. call() turns a command name and JSON arguments into one line that
 * starts with ok or error, while add_axis_row() writes to the same database directly, so a test
 * can plant rows with chosen dates or broken content. The clock is fixed before each fixture test,
 * so the dates in the replies are known in advance. The final test needs no database and checks
 * the JSON form of a record on its own.
 */
#include <gtest/gtest.h>

#include <utility>

#include <filesystem>

#include "call_driver.hpp"
#include "base/clock.hpp"
#include "store/db.hpp"
#include "shell/setup_commands.hpp"
#include "app/command_table.hpp"
#include "shell/setup_record.hpp"
#include "temp_folder.hpp"

namespace {

// Declaration order matters: dir is taken from folder, state from dir, and the dispatcher keeps
// the addresses of state and app, so both must be constructed before it and destroyed after it.
struct SetupCommandsTest : ::testing::Test {
    test_support::TempFolder folder{"setup"};
    std::filesystem::path dir = folder.path();
    // Only the path is chosen here. The file must not exist until a command or add_axis_row()
    // opens it, because one test checks for its absence.
    store::AppState state{(dir / "torvanel.db").string()};
    shell::AppHandle app;
    dispatch::Dispatcher d{app::command_table(), {&state, &app}};

    void SetUp() override {
        // tzset() makes the C library read the new TZ value, so local dates taken from the fixed
        // instant are Tokyo dates.
        setenv("TZ", "Asia/Tokyo", 1);
        tzset();
        // 2026-12-15 23:30 in Tokyo (14:30 UTC): the local date is the 15th
        base::fix_now_for_tests(base::Clock::from_time_t(1797345000));
    }
    void TearDown() override {
        base::fix_now_for_tests(std::nullopt);
    }
    std::string call(const char* name, const char* args) { return tools::reply_line(tools::call(d, name, args)); }
    // Inserts through a connection of its own, with the date and content as given and no check of
    // either. A failed ASSERT leaves only this helper, not the test that called it.
    void add_axis_row(const std::string& date, const std::string& content) {
        auto db = store::open_torvanel_db(state.db_path);
        ASSERT_TRUE(db) << store::message(db.error());
        ASSERT_TRUE(store::execute_with_params(
            *db, "INSERT INTO axis (source, genre, axis_type, decided_at, content) VALUES ('t','operation','setup',?1,?2)",
            {date, content}));
    }
};

constexpr const char* kEmpty =
    R"(ok {"done":false,"headcount":null,"target_atmark":null,"target_by":null,"since":null,"katachi":null,"yakuin_hoshu_monthly":null,"decided_at":null})";

TEST_F(SetupCommandsTest, GetWithoutRowsAndAfterSet) {
    EXPECT_EQ(call("setup_get", "{}"), kEmpty);
    EXPECT_EQ(call("setup_set", R"({"headcount":2,"targetAtmark":20000000,"targetBy":"2028-03","since":null,"katachi":null})"),
              R"(ok {"done":true,"headcount":2.0,"target_atmark":20000000,"target_by":"2028-03","since":null,"katachi":null,"yakuin_hoshu_monthly":null,"decided_at":"2026-12-15"})");
    // A set replaces the whole setup instead of merging: the headcount of 2 saved just before
    // comes back as null. An empty argument object is still a finished setup, so done is true.
    EXPECT_EQ(call("setup_set", "{}"),
              R"(ok {"done":true,"headcount":null,"target_atmark":null,"target_by":null,"since":null,"katachi":null,"yakuin_hoshu_monthly":null,"decided_at":"2026-12-15"})");
    // the stored content keeps decided_at null inside the JSON
    auto db = store::open_torvanel_db(state.db_path);
    ASSERT_TRUE(db);
    // The lowest id is the row of the first set. Its JSON holds a null decided_at although the
    // reply showed 2026-12-15, so the reply takes that date from the row's column.
    auto stmt = store::Stmt::prepare(*db, "SELECT content, memo, source, genre FROM axis ORDER BY id LIMIT 1");
    ASSERT_TRUE(*stmt->next_row());
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(sqlite3_column_text(stmt->get(), 0))),
              R"({"done":true,"headcount":2.0,"target_atmark":20000000,"target_by":"2028-03","since":null,"katachi":null,"yakuin_hoshu_monthly":null,"decided_at":null})");
    EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(stmt->get(), 1)), "最初の設定（スタッフ数・目標の＠）");
    EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(stmt->get(), 2)), "torvanel_setup");
}

TEST_F(SetupCommandsTest, ChecksComeFirstAndInOrder) {
    struct Case {
        const char* args;
        const char* reply;
    };
    // Headcount is checked before the target: 20000 with -1 reports only the headcount. A null
    // headcount skips its range check, so the same -1 is then reported.
    const Case cases[] = {
        {R"({"headcount":0.09})", "error \"スタッフ数は 0.1〜10000 の間で入れてください（受け取った値：0.09）\""},
        {R"({"headcount":10000.5})", "error \"スタッフ数は 0.1〜10000 の間で入れてください（受け取った値：10000.5）\""},
        {R"({"headcount":0})", "error \"スタッフ数は 0.1〜10000 の間で入れてください（受け取った値：0）\""},
        {R"({"headcount":20000,"targetAtmark":-1})", "error \"スタッフ数は 0.1〜10000 の間で入れてください（受け取った値：20000）\""},
        {R"({"headcount":null,"targetAtmark":-1})", "error \"目標の＠に負の数は入れられません\""},
        {R"({"yakuinHoshuMonthly":-5})", "error \"役員相当額に負の数は入れられません\""},
    };
    for (const auto& c : cases) EXPECT_EQ(call("setup_set", c.args), c.reply) << c.args;
    // nothing was opened or written by a failed check
    EXPECT_FALSE(std::filesystem::exists(state.db_path));
    // Both ends of the range are accepted, and so is zero for the amounts. These calls create the
    // database, so they must follow the check that no file exists.
    for (const char* ok : {R"({"headcount":0.1})", R"({"headcount":10000})", R"({"targetAtmark":0,"yakuinHoshuMonthly":0})"})
        EXPECT_EQ(call("setup_set", ok).substr(0, 3), "ok ") << ok;
    // The expected text has the shortest digits that read back as the same double, written out
    // without an exponent. 1.5e300 is therefore 15 followed by 299 zeros, and 5e-324 has 323 zeros
    // between the point and the 5.
    const std::pair<double, std::string> forms[] = {
        {1e21, "1000000000000000000000"},
        {-1, "-1"},
        {1e23, "100000000000000000000000"},  // not the binary value's 99999999999999991611392
        {1.5e300, "15" + std::string(299, '0')},
        {20000, "20000"},
        {0.05, "0.05"},
        {10000.5, "10000.5"},
        {-0.001, "-0.001"},
        {0.0, "0"},
        {5e-324, "0." + std::string(323, '0') + "5"},
    };
    for (const auto& [value, text] : forms) EXPECT_EQ(shell::plain_decimal(value), text) << text;
}

TEST_F(SetupCommandsTest, TheRowSavedLastWinsAndUnreadableContentIsNotDone) {
    add_axis_row("2026-12-01", R"({"done":true,"headcount":3.0})");
    add_axis_row("2026-11-30", R"({"done":true,"headcount":9.0})");  // inserted later, older date
    EXPECT_EQ(call("setup_get", "{}"),
              R"(ok {"done":true,"headcount":9.0,"target_atmark":null,"target_by":null,"since":null,"katachi":null,"yakuin_hoshu_monthly":null,"decided_at":"2026-11-30"})");
    // The row's own date wins over the 1999 date inside the JSON, and the unknown key "extra" does
    // not make the content unreadable.
    add_axis_row("2026-12-01", R"({"done":true,"headcount":4.0,"decided_at":"1999-01-01","extra":[1]})");
    EXPECT_NE(call("setup_get", "{}").find(R"("headcount":4.0)"), std::string::npos);
    EXPECT_NE(call("setup_get", "{}").find(R"("decided_at":"2026-12-01")"), std::string::npos);
    // In order: a missing done, text that is no JSON, a repeated key, a fraction where a whole
    // number is needed, a null done, and an array instead of an object. The reply falls back to an
    // unfinished setup but keeps the row's date, and does not reach back to the readable row
    // before it.
    for (const char* unreadable : {"{}", "not json", R"({"done":true,"done":true})", R"({"done":true,"target_atmark":1.5})",
                                   R"({"done":null})", R"([true])"}) {
        add_axis_row("2026-12-02", unreadable);
        EXPECT_EQ(call("setup_get", "{}"),
                  R"(ok {"done":false,"headcount":null,"target_atmark":null,"target_by":null,"since":null,"katachi":null,"yakuin_hoshu_monthly":null,"decided_at":"2026-12-02"})")
            << unreadable;
    }
}

TEST_F(SetupCommandsTest, ASetupSavedBehindARowDatedLaterIsTheOneReadBack) {
    // Rows dated after today (the fixed clock's 2026-12-15), as a clock set
    // back or a file from another machine leaves them.
    for (const char* later : {"2026-12-16", "2027-01-01", "2099-12-31"}) {
        // Each round adds a row dated after today and then saves behind it. Choosing by date would
        // return the headcount of 7.0 here instead of the 2.5 just saved.
        add_axis_row(later, R"({"done":true,"headcount":7.0,"target_atmark":1})");
        const std::string saved =
            R"(ok {"done":true,"headcount":2.5,"target_atmark":30000000,"target_by":"2028-03","since":null,"katachi":"kojin","yakuin_hoshu_monthly":null,"decided_at":"2026-12-15"})";
        EXPECT_EQ(call("setup_set", R"({"headcount":2.5,"targetAtmark":30000000,"targetBy":"2028-03","katachi":"kojin"})"),
                  saved)
            << later;
        EXPECT_EQ(call("setup_get", "{}"), saved) << later;
    }
}

TEST(SetupRecord, JsonForm) {
    auto s = shell::deserialize_setup(R"({"done":true})");
    ASSERT_TRUE(s);
    EXPECT_EQ(shell::serialize_setup(*s),
              R"({"done":true,"headcount":null,"target_atmark":null,"target_by":null,"since":null,"katachi":null,"yakuin_hoshu_monthly":null,"decided_at":null})");
    auto two = shell::deserialize_setup(R"({"done":true,"headcount":2})");
    EXPECT_NE(shell::serialize_setup(*two).find(R"("headcount":2.0)"), std::string::npos);
    // Column 2 is the closing brace, where the object ends without the field. In the next check,
    // column 19 is the closing quote of the second "done" key, so the repeat is reported before
    // its value is read.
    EXPECT_EQ(shell::deserialize_setup("{}").error(), "missing field `done` at line 1 column 2");
    EXPECT_EQ(shell::deserialize_setup(R"({"done":true,"done":false})").error(), "duplicate field `done` at line 1 column 19");
}

}  // namespace
