// The developer data file between two real databases.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "app/command_table.hpp"
#include "call_driver.hpp"
#include "datastore/devdata.hpp"
#include "store/db.hpp"
#include "store/rows.hpp"
#include "sample_db_dump.hpp"
#include "test_env.hpp"

namespace {

namespace fs = std::filesystem;

// Every row of a table as one text, column by column with its type.
std::string dump(const std::string& db_path, const std::string& sql) {
    auto db = store::open_db(db_path);
    return db ? test_support::dump_rows(*db, sql) : "no db";
}

// The three queries leave out the ids, because a load gives new ones, but sort by them, so the
// order of the rows is compared too.
constexpr const char* kAccounting =
    "SELECT source, genre, imported_at, row_type, txn_date, account, sub_account, amount, memo, raw FROM import_accounting ORDER BY id";
constexpr const char* kMapping =
    "SELECT account_id, account_name, sub_account_id, sub_account_name, kind, source, genre FROM expense_mapping ORDER BY id";
constexpr const char* kAxis = "SELECT source, genre, axis_type, decided_at, content, memo FROM axis ORDER BY id";

// Two databases stand for the machine that saves and the one that loads, with one JSON file
// between them. The file lies in a folder `x` that the fixture does not make, so a first save has
// to create it.
struct DevdataTest : ::testing::Test {
    test_support::TempFolder folder{"devdata"};
    store::AppState first{(folder.path() / "a" / "torvanel.db").string()};
    store::AppState second{(folder.path() / "b" / "torvanel.db").string()};
    shell::AppHandle app;
    std::string file = (folder.path() / "x" / "dev.json").string();

    std::string call(store::AppState& state, const char* name, const std::string& args) {
        // The dispatcher is built for each call, because it is bound to one state and the tests
        // switch between two.
        dispatch::Dispatcher d{app::command_table(), {&state, &app}};
        return tools::reply_line(tools::call(d, name, args));
    }
    // The path goes into the JSON without escaping, so it must not hold a quote or a backslash.
    std::string path_args(const std::string& path) { return "{\"path\":\"" + path + "\"}"; }
    void run(const store::AppState& state, const std::string& sql) {
        auto db = store::open_torvanel_db(state.db_path);
        ASSERT_TRUE(db) << store::message(db.error());
        auto r = store::run_script(*db, sql);
        ASSERT_TRUE(r) << store::message(r.error());
    }
    // Leaves three accounting rows, one mapping and two axis rows, the counts the tests expect in
    // the save's reply. The accounting rows get the ids 1 to 3 in a fresh database, which later
    // cases rely on when they name a row.
    void fill_first() {
        // A transition report the rebuild turns into figures, plus rows with NULLs.
        const std::string report =
            R"({"report_type":"transition","fiscal_year":2024,"start_date":"2024-01-01","columns":["1","2","決算整理","合計"],)"
            R"("rows":[{"name":"売上高合計","type":"financial_statement_item","values":[100,200,0,300],"rows":null},)"
            R"({"name":"地代家賃","type":"account","values":[10,20,0,30],"rows":null}]})";
        // The report starts in January 2024, so its columns "1" and "2" become 2024-01 and
        // 2024-02; the other two columns must not turn into months. The mapping makes '地代家賃' a
        // fixed cost, which gives the `fixed` figures of 10 and 20 beside the sales of 100 and
        // 200. IF NOT EXISTS lets the script run whether or not the table is there already.
        run(first, "INSERT INTO import_accounting (source, genre, imported_at, row_type, raw) VALUES ('moneyforward','money',"
                   "'2024-03-01T00:00:00+00:00','transition_pl','" + report + "');"
                   "INSERT INTO import_accounting (source, genre, imported_at, row_type, txn_date, amount) VALUES"
                   " ('csv','money','2024-03-02','journal',NULL,NULL), ('csv','money','2024-03-02','journal','2024-02-01',-5);"
                   "CREATE TABLE IF NOT EXISTS expense_mapping (id INTEGER PRIMARY KEY AUTOINCREMENT, source TEXT NOT NULL DEFAULT 'torvanel',"
                   " genre TEXT NOT NULL DEFAULT 'money', account_id TEXT, account_name TEXT NOT NULL, sub_account_id TEXT,"
                   " sub_account_name TEXT, kind TEXT NOT NULL, created_at TEXT NOT NULL DEFAULT (datetime('now')));"
                   "INSERT INTO expense_mapping (source, genre, account_name, kind) VALUES ('other','x','地代家賃','fixed');"
                   "INSERT INTO axis (source, genre, axis_type, decided_at, content) VALUES ('torvanel_settings','operation','cpf','2024-01-01','C'),"
                   " ('torvanel_settings','operation','dmi','2024-01-02','yoko');");
    }
};

TEST_F(DevdataTest, SaveThenLoadIntoASecondDatabaseGivesTheSameRowsWithNewIdsAndRebuiltFigures) {
    fill_first();
    // Two older rows take the ids 1 and 2. The load must replace them, not add to them, and its
    // own rows then get the ids 3 and 4.
    run(second, "INSERT INTO axis (source, genre, axis_type, decided_at, content) VALUES ('old','operation','cpf','2020-01-01','F');"
                "INSERT INTO axis (source, genre, axis_type, decided_at, content) VALUES ('old','operation','cpf','2020-01-02','F');");
    auto saved = call(first, "devdata_save", path_args(file));
    // The reply holds the app's version, so this text has to change along with it.
    ASSERT_TRUE(saved.starts_with("ok {\"accounting\":3,\"app_version\":\"1.73.28\",\"axis\":2,\"mapping\":1,\"path\":"))
        << saved;
    auto loaded = call(second, "devdata_load", path_args(file));
    ASSERT_TRUE(loaded.starts_with("ok {\"accounting\":3,")) << loaded;

    // The dump writes SQLite's type code before each value, 1 for an integer, 3 for text and 5 for
    // NULL, so a number that came back as text would show as a difference.
    EXPECT_EQ(dump(second.db_path, kAccounting), dump(first.db_path, kAccounting));
    EXPECT_EQ(dump(second.db_path, kAxis), dump(first.db_path, kAxis));
    // The classification's own source and genre are not carried.
    EXPECT_EQ(dump(second.db_path, kMapping), "5:∅|3:地代家賃|5:∅|5:∅|3:fixed|3:torvanel|3:money|\n");
    EXPECT_EQ(dump(second.db_path, "SELECT id FROM axis ORDER BY id"), "1:3|\n1:4|\n");
    // The figures are made from the loaded report.
    EXPECT_EQ(dump(second.db_path, "SELECT month, bumon, amount FROM divuv ORDER BY month, bumon"),
              "3:2024-01|3:fixed|1:10|\n3:2024-01|3:sales|1:100|\n3:2024-02|3:fixed|1:20|\n3:2024-02|3:sales|1:200|\n");
}

TEST_F(DevdataTest, AFractionalAmountIsSavedAsItIsAndLoadedBack) {
    // Amounts a hand-edited or developer-loaded database holds, in plain SQL.
    run(first, "INSERT INTO import_accounting (source, genre, imported_at, row_type, amount) VALUES"
               " ('csv','money','2024-03-02','journal',12.5), ('csv','money','2024-03-02','journal',-0.25),"
               " ('csv','money','2024-03-02','journal',7), ('csv','money','2024-03-02','journal',NULL),"
               " ('csv','money','2024-03-02','journal',1e20);");
    auto saved = call(first, "devdata_save", path_args(file));
    ASSERT_TRUE(saved.starts_with("ok {\"accounting\":5,")) << saved;
    const std::string text = test_support::slurp(file);
    // The comma belongs to the searched text: it shows that the number ends there, so a 7 written
    // as 7.0 would not be found.
    for (const char* amount : {"\"amount\": 12.5,", "\"amount\": -0.25,", "\"amount\": 7,", "\"amount\": null,"})
        EXPECT_NE(text.find(amount), std::string::npos) << amount << "\n" << text;
    auto loaded = call(second, "devdata_load", path_args(file));
    ASSERT_TRUE(loaded.starts_with("ok {\"accounting\":5,")) << loaded;
    EXPECT_EQ(dump(second.db_path, kAccounting), dump(first.db_path, kAccounting));
    // The whole number must come back as an integer beside the fractions, and 1e20, too large for
    // a 64-bit integer, as a real.
    EXPECT_EQ(dump(second.db_path, "SELECT typeof(amount) FROM import_accounting ORDER BY id"),
              "3:real|\n3:real|\n3:integer|\n3:null|\n3:real|\n");
}

TEST_F(DevdataTest, ARowThatCannotBeReadFailsTheSaveAndLeavesTheFileAsItWas) {
    fill_first();
    ASSERT_TRUE(call(first, "devdata_save", path_args(file)).starts_with("ok "));
    const std::string before = test_support::slurp(file);
    struct Case {
        const char* sql;
        const char* undo;
        std::string error;
    };
    // The rows are numbered from 1: the added accounting row is the fourth after the three of
    // fill_first, the axis row the third after two. The index counts the columns from 0, so
    // row_type is 3 and amount 7. In the second case 9e999 overflows to infinity, which JSON
    // cannot hold.
    const Case cases[] = {
        {"INSERT INTO import_accounting (source, row_type) VALUES ('csv', x'6a')",
         "DELETE FROM import_accounting WHERE typeof(row_type) = 'blob'",
         "import_accounting の 4 行目：Invalid column type Blob at index: 3, name: row_type"},
        {"UPDATE import_accounting SET amount = 9e999 WHERE id = 2", "UPDATE import_accounting SET amount = NULL WHERE id = 2",
         "import_accounting の 2 行目：no finite number at index: 7, name: amount"},
        {"INSERT INTO axis (source, axis_type, decided_at, content) VALUES ('t', 'cpf', '2024-01-03', CAST(x'ff' AS TEXT))",
         "DELETE FROM axis WHERE source = 't'",
         "axis の 3 行目：Conversion error from type Text at index: 4, invalid utf-8 sequence of 1 bytes from index 0"},
    };
    for (const auto& c : cases) {
        run(first, c.sql);
        EXPECT_EQ(call(first, "devdata_save", path_args(file)),
                  "error \"その他: 書き出せない行があります（" + c.error + "）\"")
            << c.sql;
        EXPECT_EQ(test_support::slurp(file), before) << c.sql;
        // Each undo takes away just the bad value, so the next case fails for its own reason; row
        // 2 had a NULL amount before. The save after the loop shows that the three good rows are
        // left.
        run(first, c.undo);
    }
    EXPECT_TRUE(call(first, "devdata_save", path_args(file)).starts_with("ok {\"accounting\":3,"));
}

TEST_F(DevdataTest, AFileWithoutAxisIsNotAFileAndItsLoadChangesNothing) {
    fill_first();
    fs::create_directories(fs::path(file).parent_path());
    // Everything but `axis` is there, so the refusal can only come from the missing list.
    test_support::spit(file, R"({"saved_at":"x","app_version":"1","accounting":[],"mapping":[]})");
    // The status tells whether a usable data file is there, so it says false although a file does
    // lie at this path.
    EXPECT_EQ(call(first, "devdata_status", path_args(file)), "ok {\"exists\":false,\"path\":\"" + file + "\"}");
    std::string before = dump(first.db_path, kAccounting) + dump(first.db_path, kMapping) + dump(first.db_path, kAxis);
    auto loaded = call(first, "devdata_load", path_args(file));
    EXPECT_TRUE(loaded.starts_with("error \"その他: 中身が壊れています（" + file + "）：")) << loaded;
    EXPECT_NE(loaded.find("axis"), std::string::npos) << loaded;
    // A refused load must leave all three tables as they were, not some of them emptied or half
    // replaced.
    EXPECT_EQ(dump(first.db_path, kAccounting) + dump(first.db_path, kMapping) + dump(first.db_path, kAxis), before);
}

TEST_F(DevdataTest, WithoutHomeTheDefaultFileLiesUnderTmp) {
    test_support::EnvVar home("HOME", nullptr);
    auto path = datastore::devdata_default_path();
    EXPECT_TRUE(path.starts_with("/tmp/")) << path;
    EXPECT_TRUE(path.ends_with("/torvanel_devdata.json")) << path;
    // HOME is read anew at each call: the same process now gets a path under the new folder.
    test_support::EnvVar other("HOME", "/home/someone");
    EXPECT_TRUE(datastore::devdata_default_path().starts_with("/home/someone/"));
}

TEST_F(DevdataTest, APathNotEndingInJsonAndAForeignFileAreRefused) {
    fill_first();
    std::string foreign = (folder.path() / "notes.json").string();
    test_support::spit(foreign, "my own notes");
    // The empty path is refused like the wrong ending; it does not stand for the default file.
    for (const std::string& path : {(folder.path() / "dev.txt").string(), std::string()}) {
        EXPECT_TRUE(call(first, "devdata_save", path_args(path)).starts_with("error \"その他: 開発データのファイル名は .json")) << path;
        EXPECT_TRUE(call(first, "devdata_load", path_args(path)).starts_with("error \"その他: 開発データのファイル名は .json")) << path;
    }
    EXPECT_FALSE(fs::exists(folder.path() / "dev.txt"));
    // The name ends in .json here, so this refusal rests on the contents of the file already
    // there, which must not be lost.
    auto refused = call(first, "devdata_save", path_args(foreign));
    EXPECT_TRUE(refused.starts_with("error \"その他: 開発データではないファイルがあるので、上書きしません")) << refused;
    EXPECT_EQ(test_support::slurp(foreign), "my own notes");
    // A file of our own is replaced.
    ASSERT_TRUE(call(first, "devdata_save", path_args(file)).starts_with("ok "));
    // The second save meets the file of the first and recognises it as developer data, so it may
    // write over it.
    EXPECT_TRUE(call(first, "devdata_save", path_args(file)).starts_with("ok "));
}

}  // namespace
