// The import list on a real database: its counts, lamps and row texts.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

#include "app/command_table.hpp"
#include "base/json.hpp"
#include "base/json_read.hpp"
#include "call_driver.hpp"
#include "store/db.hpp"
#include "temp_folder.hpp"

namespace {

// Members are built in the order written: the folder first, then the database path inside it, then
// a dispatcher holding pointers to state and app. Googletest makes a new fixture for each test, so
// no rows carry over from one test to the next.
struct TorikomiTest : ::testing::Test {
    test_support::TempFolder folder{"torikomi"};
    store::AppState state{(folder.path() / "torvanel.db").string()};
    shell::AppHandle app;
    dispatch::Dispatcher d{app::command_table(), {&state, &app}};
    std::string old_config;

    void SetUp() override {
        // The old value is copied before setenv replaces it. When the variable was unset,
        // old_config stays empty, which TearDown takes as the sign to unset it again.
        if (const char* c = std::getenv("TORVANEL_CONFIG_DIR")) old_config = c;
        setenv("TORVANEL_CONFIG_DIR", folder.path().c_str(), 1);
        // This open makes the tables. The sql() helper uses plain open_db and relies on them being
        // there already.
        ASSERT_TRUE(store::open_torvanel_db(state.db_path));
    }
    void TearDown() override {
        if (old_config.empty()) unsetenv("TORVANEL_CONFIG_DIR");
        else setenv("TORVANEL_CONFIG_DIR", old_config.c_str(), 1);
    }
    void sql(const std::string& text) {
        auto db = store::open_db(state.db_path);
        ASSERT_TRUE(db);
        auto r = store::run_script(*db, text);
        ASSERT_TRUE(r) << store::message(r.error());
    }
    // Asks through the dispatcher, as a command call does. A function that returns a value cannot
    // use ASSERT, so a failed reply is recorded and "null" is parsed in its place.
    base::Json status() {
        auto reply = tools::call(d, "torikomi_ichiran_status", "{}");
        EXPECT_TRUE(reply) << reply.error();
        return *base::parse_json_value(reply ? *reply : "null");
    }
};

// One digit per lamp, with index 0 leftmost: "0110000010000" means lamps 1, 2 and 8 are on.
std::string lamps(const base::Json& s) {
    std::string out;
    for (const auto& v : s.find("alive")->as_array()) out += std::get<bool>(v.value) ? '1' : '0';
    return out;
}
bool lamp(const base::Json& s, std::size_t k) { return std::get<bool>(s.find("alive")->as_array().at(k).value); }
// The reference points into s, so s must outlive it. An unknown key throws, which fails the test
// at once.
const base::Json& source_row(const base::Json& s, std::string_view key) {
    for (const auto& r : s.find("rows")->as_array())
        if (r.find("key")->as_string() == key) return r;
    throw std::runtime_error("no row " + std::string(key));
}
std::string cnts(const base::Json& s) {
    std::string out;
    for (const auto& r : s.find("rows")->as_array()) out += r.find("cnt")->as_string() + "|";
    return out;
}

TEST_F(TorikomiTest, AnEmptyDatabaseLightsOnlyTheFixedBlocksAndTheMissingList) {
    auto s = status();
    EXPECT_EQ(lamps(s), "0110000010000");
    EXPECT_EQ(cnts(s), "0 期分|─|0 件|0 件|0 件|0 件|0 件|0 件|未作成|未接続|未入力|未入力|");
    for (const auto& [key, value] : s.find("counts")->as_object()) EXPECT_EQ(base::write_json(value), "0") << key;
    // The loop above would also pass on an empty object, so the number of counts is checked as
    // well.
    EXPECT_EQ(s.find("counts")->as_object().size(), 14u);
    EXPECT_TRUE(s.find("rows")->as_array()[0].find("last_sync_at")->is_null());
}

TEST_F(TorikomiTest, PaymentTotalsAreInYenAndLargeCountsAreGrouped) {
    // A dollar charge holds cents in `amount`: its yen figure is what counts.
    sql("INSERT INTO import_payment (source, txn_id, amount, currency, amount_jpy, fx_rate) VALUES "
        "('stripe', 'ch_1', 1999, 'usd', 3000, 150.1), ('stripe', 'ch_2', 5000, 'jpy', 5000, 1.0), "
        "('utage_kessai_deprecated_daily', 'x', 100, 'jpy', 100, 1.0);"
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 12345) "
        "INSERT INTO customer (source, name) SELECT 'csv:x', 'c' || i FROM n;"
        "INSERT INTO axis (source, axis_type, decided_at, content) VALUES ('manual', 'cpf', '2026-01-01', 'C');");
    auto s = status();
    EXPECT_EQ(cnts(s), "0 期分|─|2 件・8,000 円|0 件|12,345 件|0 件|0 件|0 件|未作成|未接続|未入力|入力済み|");
    // The count itself stays a bare number; only the row text gets the comma and the unit.
    EXPECT_EQ(base::write_json(*s.find("counts")->find("import_payment_stripe_sum")), "8000");
    // consistency, payment, stance and customer lamps on; marketing and
    // products still missing
    EXPECT_EQ(lamps(s), "0110011111000");
}

TEST_F(TorikomiTest, ThePersonaLampNeedsANewestBodyWithContentWhileTheCountTakesEveryFile) {
    // SetUp pointed the configuration folder at this temporary folder, so persona files are looked
    // for here.
    const auto dir = folder.path() / "persona";
    std::filesystem::create_directories(dir);
    std::ofstream(dir / "代表.md") << "# ペルソナ\n\n## 名前\n（まだ決めていません）\n";
    auto blank = status();
    EXPECT_FALSE(lamp(blank, 11));
    EXPECT_FALSE(std::get<bool>(source_row(blank, "persona").find("have")->value));
    EXPECT_EQ(source_row(blank, "persona").find("cnt")->as_string(), "1 本");

    // Opening the same path again replaces the text, so there is still one file and only its body
    // differs. The unnamed stream closes at the end of the statement, before status() reads the
    // file.
    std::ofstream(dir / "代表.md") << "# ペルソナ\n\n## 名前\n佐藤 花子（42歳・整体院の院長）\n";
    auto written = status();
    EXPECT_TRUE(lamp(written, 11));
    EXPECT_TRUE(std::get<bool>(source_row(written, "persona").find("have")->value));
    EXPECT_EQ(base::write_json(*written.find("counts")->find("persona")), "1");
}

TEST_F(TorikomiTest, TheConsistencyLampLightsOnceAnyCountedTableHoldsARow) {
    EXPECT_FALSE(lamp(status(), 5));
    sql("INSERT INTO product (source, name) VALUES ('csv:x', '講座');");
    EXPECT_TRUE(lamp(status(), 5));
}

// Rows pile up from case to case, since nothing is deleted between them. Each case therefore tests
// its own row as the newest on top of the earlier ones, and the order of the cases matters.
TEST_F(TorikomiTest, TheStanceLampAndRowFollowTheNewestCpfChoice) {
    struct Case {
        const char* rows;  // axis rows, oldest first
        bool set;
    } cases[] = {
        {"", false},
        {"('dmi', '2026-01-01', 'tate')", false},   // a direction alone is no stance
        {"('cpf', '2026-01-02', '')", false},       // an emptied choice
        {"('cpf', '2026-01-03', 'F')", true},
    };
    for (const auto& c : cases) {
        // The first case inserts nothing, because VALUES with no rows is not valid SQL. For the
        // others the SELECT puts 'manual' in front of the three values, giving the four columns in
        // order.
        if (*c.rows) sql(std::string("INSERT INTO axis (source, axis_type, decided_at, content) SELECT 'manual', * FROM (VALUES ") + c.rows + ");");
        auto s = status();
        EXPECT_EQ(lamp(s, 7), c.set) << c.rows;
        EXPECT_EQ(source_row(s, "stance").find("cnt")->as_string(), c.set ? "入力済み" : "未入力") << c.rows;
    }
}

}  // namespace
