// Sample data on real database files: status, install from the shipped file
// and from picked bytes, refusals, and a removal that gives back what the
// user had.
#include <gtest/gtest.h>

#include <algorithm>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "app/command_table.hpp"
#include "base/json.hpp"
#include "call_driver.hpp"
#include "sample/sample_merge.hpp"
#include "sample_db_dump.hpp"
#include "shipped_sample.hpp"
#include "store/db.hpp"
#include "test_env.hpp"

namespace {

namespace fs = std::filesystem;
using test_support::dump_database;

// Reads the whole file without any translation of line ends. A file that cannot be opened gives an
// empty vector, not an error.
std::vector<std::uint8_t> read_bytes(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The form in which a page hands over a picked file: one JSON number per byte, so a file beginning
// "SQ" becomes {"bytes":[83,81,...]}.
std::string bytes_args(const std::vector<std::uint8_t>& bytes) {
    base::JsonArray list;
    list.reserve(bytes.size());
    for (auto b : bytes) list.emplace_back(b);
    return base::write_json(base::JsonObject{{"bytes", std::move(list)}});
}

// The dispatcher is built with the addresses of state and app, so both are declared before it and
// outlive it. Tests go through the commands for what they check and open the database directly
// only to prepare or inspect it.
struct SampleDataTest : test_support::ShippedSampleTest {
    SampleDataTest() : ShippedSampleTest("sample-data") {}
    store::AppState state{(folder.path() / "db" / "torvanel.db").string()};
    shell::AppHandle app;
    dispatch::Dispatcher d{app::command_table(), {&state, &app}};

    void TearDown() override {
        // No temporary copy outlives a command.
        EXPECT_TRUE(fs::is_empty(tmp)) << "left in the temporary folder";
    }
    std::string call(const char* name, const std::string& args = "{}") {
        // The reply is "ok " with the JSON answer or "error " with the message as a JSON string.
        // Looking into the temporary folder after each command names the one that left something,
        // which the check at the end of the test cannot do.
        auto line = tools::reply_line(tools::call(d, name, args));
        EXPECT_TRUE(fs::is_empty(tmp)) << name << " left a temporary file";
        return line;
    }
    void run(const std::string& sql) {
        // Opened with open_torvanel_db and not open_db, because a test may insert here into the
        // application's tables before any command has run.
        auto db = store::open_torvanel_db(state.db_path);
        ASSERT_TRUE(db) << store::message(db.error());
        auto r = store::run_script(*db, sql);
        ASSERT_TRUE(r) << store::message(r.error());
    }
    // A copy of the shipped sample, changed by `sql`, as picked bytes.
    std::vector<std::uint8_t> picked(const std::string& sql, const char* journal = "DELETE") {
        fs::path copy = folder.path() / "picked.db";
        // Overwriting lets one test ask for several picked files in turn, each starting from the
        // shipped sample and not from the last change.
        fs::copy_file(resources / "resources" / "sample.db", copy, fs::copy_options::overwrite_existing);
        {
            // The inner block closes the connection before the bytes are read. In WAL mode that
            // last close moves the changes from the side file into the main file; read earlier,
            // the bytes could lack them.
            auto db = store::open_db(copy.string());
            EXPECT_TRUE(db);
            EXPECT_TRUE(store::run_script(*db, sql + ";PRAGMA journal_mode=" + journal));
        }
        return read_bytes(copy);
    }
};

TEST_F(SampleDataTest, AFreshDatabaseHasNoDataAndNoSample) {
    EXPECT_EQ(call("sample_data_status"), "ok {\"has_data\":false,\"installed\":false,\"installed_at\":null,\"rows\":0}");
}

TEST_F(SampleDataTest, InstallCopiesTheNineTablesOnceAndASecondInstallChangesNothing) {
    auto installed = call("sample_data_install");
    EXPECT_EQ(installed,
              "ok {\"copied\":{\"atmark\":20,\"axis\":3,\"customer\":25,\"customer_month\":89,\"customer_settings\":1,"
              "\"divuv\":260,\"expense_mapping\":11,\"import_accounting\":5,\"product\":6},\"ok\":true}");
    // The time of the install differs from run to run, so only the text on both sides of it is
    // compared. The 379 rows are not the sum of the copied counts, which is 420: the status does
    // not count everything the install copies.
    auto status = call("sample_data_status");
    EXPECT_TRUE(status.starts_with("ok {\"has_data\":true,\"installed\":true,\"installed_at\":\"")) << status;
    EXPECT_TRUE(status.ends_with("\"rows\":379}")) << status;
    auto before = dump_database(state.db_path);
    EXPECT_EQ(call("sample_data_install"), "error \"サンプルデータはもう入っています\"");
    EXPECT_EQ(dump_database(state.db_path), before);
}

TEST_F(SampleDataTest, OneRowOfTheUsersPurchasesRefusesTheInstall) {
    // Foreign keys are switched off because customer 7 does not exist in the new database. A
    // single purchase from another source than the sample is enough to refuse.
    run("PRAGMA foreign_keys=OFF; INSERT INTO customer_month (source, customer_id, transacted_at, amount_incl) VALUES ('csv', 7, '2024-01-01', 1)");
    auto before = dump_database(state.db_path);
    EXPECT_EQ(call("sample_data_install"),
              "error \"すでにデータが入っているので、サンプルは入れません（自社のデータの上には重ねません）\"");
    EXPECT_EQ(dump_database(state.db_path), before);
}

TEST_F(SampleDataTest, TheUsersOwnRowsComeBackExactlyAfterTheRemoval) {
    call("sample_data_status");
    // Rows that do not stop an install: a product under a key the sample
    // uses, one under its own key, a decision, changed thresholds.
    run("INSERT INTO product (id, source, name, price, created_at) VALUES (1, 'manual', '手作りの品', 1234.5, '2023-01-02 03:04:05');"
        "INSERT INTO product (id, source, name) VALUES (50, 'manual', '別の品');"
        "INSERT INTO axis (source, axis_type, decided_at, content) VALUES ('torvanel_settings', 'cpf', '2023-01-01', 'P');"
        "UPDATE customer_settings SET threshold_amount=55000, industry_template='mine' WHERE id=1;");
    auto before = dump_database(state.db_path);
    auto installed = call("sample_data_install");
    ASSERT_TRUE(installed.starts_with("ok {\"copied\":")) << installed;
    {
        auto db = store::open_db(state.db_path);
        ASSERT_TRUE(db);
        // The number before the colon is SQLite's storage class, 3 for text and 1 for integer. The
        // sample's product now stands under id 1, so the user's own product has been displaced and
        // the removal has to bring it back.
        EXPECT_EQ(test_support::dump_rows(*db, "SELECT name FROM product WHERE id=1"), "3:はじめての相談会|\n");
    }
    EXPECT_EQ(call("sample_data_remove"), "ok {\"ok\":true}");
    // Tables beginning with sample_ are left out of this second dump only, as the removal may
    // leave them behind. The rest must match to the value, including the price, the creation time
    // and the threshold of 55000 that the sample's settings replaced.
    EXPECT_EQ(dump_database(state.db_path, {"sample_"}), before);
}

TEST_F(SampleDataTest, RemovalOnAnUntouchedDatabaseLeavesTheDefaultThresholdsAndAnEmptyState) {
    EXPECT_EQ(call("sample_data_remove"), "error \"サンプルデータは入っていません\"");
    ASSERT_TRUE(call("sample_data_install").starts_with("ok "));
    EXPECT_EQ(call("sample_data_remove"), "ok {\"ok\":true}");
    EXPECT_EQ(call("sample_data_status"), "ok {\"has_data\":false,\"installed\":false,\"installed_at\":null,\"rows\":0}");
    auto db = store::open_db(state.db_path);
    ASSERT_TRUE(db);
    // The settings row is still there after the removal, with its default values: the sample's row
    // is replaced, not merely deleted. The axis table, which received three rows, is empty again.
    EXPECT_EQ(test_support::dump_rows(*db,
                                      "SELECT id, industry_template, threshold_amount, threshold_lapse, threshold_stay_low, "
                                      "threshold_stay_hi, fiscal_month FROM customer_settings"),
              "1:1|3:default_yazuya|1:70000|1:240|1:90|1:210|1:12|\n");
    EXPECT_EQ(test_support::dump_rows(*db, "SELECT COUNT(*) FROM axis"), "1:0|\n");
}

TEST_F(SampleDataTest, ASampleWithoutAtmarkFailsAndLeavesTheDatabaseAsItWas) {
    // Opens the user's database once before the dump, so that any first setting up is not mistaken
    // for a change made by the failed install.
    call("sample_data_status");
    auto bytes = picked("DROP TABLE atmark");
    auto before = dump_database(state.db_path);
    // A missing table has no columns in common with the user's, hence the wording. The equal dumps
    // show that no rows of the other tables stayed behind.
    EXPECT_EQ(call("sample_data_install_bytes", bytes_args(bytes)), "error \"atmark: 共通の列がありません\"");
    EXPECT_EQ(dump_database(state.db_path), before);
}

TEST_F(SampleDataTest, TheHeaderCheckWantsAHundredBytesBeginningWithTheSqliteHeader) {
    // The 16 bytes with which each SQLite 3 file begins, the closing zero included.
    std::vector<std::uint8_t> header{'S', 'Q', 'L', 'i', 't', 'e', ' ', 'f', 'o', 'r', 'm', 'a', 't', ' ', '3', 0};
    auto short_one = header;
    // One byte short of SQLite's 100-byte file header, so the correct beginning alone does not get
    // it through.
    short_one.resize(99, 0);
    const std::string refusal = "error \"サンプルのファイルではありません（SQLite の形になっていません）\"";
    EXPECT_EQ(call("sample_data_install_bytes", bytes_args(short_one)), refusal);
    auto long_enough = header;
    long_enough.resize(100, 0);
    // It passes the first check, and the engine's reading of it refuses it
    // with the same words, not with its own English.
    EXPECT_EQ(call("sample_data_install_bytes", bytes_args(long_enough)), refusal);
    EXPECT_EQ(call("sample_data_status"), "ok {\"has_data\":false,\"installed\":false,\"installed_at\":null,\"rows\":0}");
}

TEST_F(SampleDataTest, AFileTheEngineCannotReadIsNoSampleAndTheMarkIsCheckedFirst) {
    const std::string refusal = "error \"サンプルのファイルではありません（SQLite の形になっていません）\"";
    auto good = picked("SELECT 1");
    // The header, then pages that make no sense: a page size of 1.
    auto bad_page_size = good;
    // Bytes 16 and 17 hold the page size, high byte first. This stores the value 1, which SQLite
    // reads as 65536 and not as one byte.
    bad_page_size[16] = 0;
    bad_page_size[17] = 1;
    // The schema page overwritten past its header.
    auto bad_schema = good;
    // Starting at byte 100 leaves the file header whole, so the file passes the first check and
    // fails only when the engine reads the schema. The min keeps the loop inside a file shorter
    // than 4096 bytes.
    for (std::size_t i = 100; i < std::min<std::size_t>(bad_schema.size(), 4096); ++i) bad_schema[i] = 0xA5;
    for (const auto* bytes : {&bad_page_size, &bad_schema}) {
        EXPECT_EQ(call("sample_data_install_bytes", bytes_args(*bytes)), refusal);
        EXPECT_EQ(call("sample_data_status"), "ok {\"has_data\":false,\"installed\":false,\"installed_at\":null,\"rows\":0}");
    }
    // With the sample in, the mark speaks before the file is looked at.
    ASSERT_TRUE(call("sample_data_install_bytes", bytes_args(good)).starts_with("ok {\"copied\":"));
    // The file is unreadable, yet the answer is that the sample is already in. A refusal about the
    // file would mean that it was examined before the mark.
    EXPECT_EQ(call("sample_data_install_bytes", bytes_args(bad_schema)), "error \"サンプルデータはもう入っています\"");
}

TEST_F(SampleDataTest, APickedFileWithAViewOrTriggersChangesNothingOutsideTheSampleTables) {
    // A retired payment row: not the owner's data, which would refuse the install.
    run("INSERT INTO import_payment (source, txn_id, amount, currency, amount_jpy, fx_rate) VALUES "
        "('utage_kessai_deprecated_daily', 'mine', 100, 'jpy', 100, 1.0)");
    call("sample_data_status");
    // What an install may touch. These are left out of the dumps, so a change in any other table
    // makes the test fail.
    const std::vector<std::string> sample_tables = {"customer", "product", "customer_month", "import_accounting", "divuv",
                                                    "expense_mapping", "atmark", "axis", "customer_settings", "app_meta",
                                                    "sample_", "seiri_incident"};
    // Taken before both installs, so the last comparison covers the refused one as well.
    // import_payment is not in the list above, and its one row gives the spill_read trigger
    // something to delete if it ever fired.
    auto outside_before = dump_database(state.db_path, sample_tables);
    // A view in place of a table is not read.
    auto with_view = picked("DROP TABLE axis; CREATE VIEW axis AS SELECT 1 AS id, 'x' AS source, 'cpf' AS axis_type, "
                            "'2020-01-01' AS decided_at, 'P' AS content");
    // The view has columns with the right names, so a lookup by name alone would accept it. It has
    // to count as missing.
    EXPECT_EQ(call("sample_data_install_bytes", bytes_args(with_view)), "error \"axis: 共通の列がありません\"");
    // Triggers of the file never fire: the file is only read.
    auto with_triggers = picked(
        "CREATE TRIGGER spill AFTER INSERT ON customer BEGIN INSERT INTO import_payment (source, txn_id, amount) "
        "VALUES ('evil', NEW.id, 1); END;"
        "CREATE TRIGGER spill_read AFTER DELETE ON product BEGIN DELETE FROM import_payment; END;");
    auto installed = call("sample_data_install_bytes", bytes_args(with_triggers));
    EXPECT_TRUE(installed.starts_with("ok {\"copied\":")) << installed;
    // Had the spill trigger fired, each copied customer would have added a row to import_payment.
    EXPECT_EQ(dump_database(state.db_path, sample_tables), outside_before);
}

TEST_F(SampleDataTest, ARemovalThatFailsHalfWayLeavesEverythingAsItWasAndCanBeRetried) {
    ASSERT_TRUE(call("sample_data_install").starts_with("ok "));
    // The trigger sits in the user's database and aborts the first delete from atmark, so the
    // removal fails in the middle of its work.
    run("CREATE TRIGGER stop_here BEFORE DELETE ON atmark BEGIN SELECT RAISE(ABORT, 'injected failure'); END;");
    auto before = dump_database(state.db_path);
    EXPECT_EQ(call("sample_data_remove"), "error \"atmark: injected failure\"");
    // Deletions made before atmark was reached have to be undone with it. The record of the
    // install must survive too, or the status would deny the sample and the retry below would be
    // refused.
    EXPECT_EQ(dump_database(state.db_path), before);
    EXPECT_TRUE(call("sample_data_status").starts_with("ok {\"has_data\":true,\"installed\":true,"));
    run("DROP TRIGGER stop_here");
    // With the trigger gone the same command succeeds, so the failed attempt used up nothing that
    // the removal needs.
    EXPECT_EQ(call("sample_data_remove"), "ok {\"ok\":true}");
    EXPECT_EQ(call("sample_data_status"), "ok {\"has_data\":false,\"installed\":false,\"installed_at\":null,\"rows\":0}");
}

TEST_F(SampleDataTest, APickedFileInWalModeInstallsWithoutItsSideFiles) {
    auto bytes = picked("SELECT 1", "WAL");
    // Byte 18 of the header is 2 for a WAL file. Without this check the test would still pass on
    // an ordinary file and prove nothing.
    ASSERT_EQ(bytes.at(18), 2);  // the file says WAL
    // Only the main file's bytes are handed over. Opening such a file can create side files next
    // to the temporary copy, and the check inside call fails if they are left there.
    auto installed = call("sample_data_install_bytes", bytes_args(bytes));
    EXPECT_TRUE(installed.starts_with("ok {\"copied\":{\"atmark\":20,")) << installed;
}

TEST_F(SampleDataTest, AMissingShippedFileIsNamed) {
    // The message has to carry the full path that was tried, so the expected text is built from
    // the same path.
    fs::remove(resources / "resources" / "sample.db");
    EXPECT_EQ(call("sample_data_install"),
              "error \"サンプルのファイルが見つかりません: " + (resources / "resources" / "sample.db").string() + "\"");
}

TEST(SampleColumns, TheSharedColumnsInTheSamplesOrder) {
    // The order comes from the first list, so id stands before email although the second list has
    // them the other way round. Names are compared with their case: "Name" does not match "name"
    // and is dropped, as is x, which the second list lacks.
    EXPECT_EQ(sample::collect_common_columns({"id", "Name", "email", "x"}, {"email", "id", "name"}),
              (std::vector<std::string>{"id", "email"}));
}

}  // namespace
