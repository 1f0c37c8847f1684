// The natural unique keys on real database files: every open makes them, a
// key that stored rows break is left out without stopping the open, and the
// data check names it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/command_table.hpp"
#include "base/json.hpp"
#include "call_driver.hpp"
#include "datastore/health_snapshot.hpp"
#include "sales/csv_frame.hpp"
#include "sample_db/sample_db.hpp"
#include "store/db.hpp"
#include "store/schema_core.hpp"
#include "store/schema_memo.hpp"
#include "store/unique_keys.hpp"
#include "test_env.hpp"

namespace {

namespace fs = std::filesystem;

struct UniqueKeysTest : ::testing::Test {
    test_support::TempFolder folder{"unique-keys"};
    store::AppState state{(folder.path() / "torvanel.db").string()};
    shell::AppHandle app;
    dispatch::Dispatcher d{app::command_table(), {&state, &app}};

    // Every open of these tests meets the file as the first of a process.
    void SetUp() override { store::forget_current_schemas(); }
    void TearDown() override { store::forget_current_schemas(); }

    std::string call(std::string_view name, std::string_view args = "{}") {
        return tools::reply_line(tools::call(d, name, args));
    }
    // Statements on a plain connection: no schema step runs.
    void write(const std::string& sql) {
        auto db = store::open_db(state.db_path);
        ASSERT_TRUE(db);
        auto r = store::run_script(*db, sql);
        ASSERT_TRUE(r) << store::message(r.error()) << "\n" << sql;
    }
    std::string text(const std::string& sql) {
        auto db = store::open_db(state.db_path);
        auto stmt = store::Stmt::prepare(*db, sql);
        if (!stmt || !stmt->next_row().value_or(false)) return "(none)";
        auto p = sqlite3_column_text(stmt->get(), 0);
        return p ? reinterpret_cast<const char*>(p) : "(null)";
    }
    // A real import of the text: from a file for a path command, as the
    // page sends it for a bytes command.
    std::string import_file(const std::string& command, const std::string& csv) {
        if (command.ends_with("_bytes")) {
            std::string bytes;
            for (char c : csv) bytes += (bytes.empty() ? "" : ",") + std::to_string(static_cast<unsigned char>(c));
            return call(command, "{\"filename\":\"u.csv\",\"bytes\":[" + bytes + "],\"dryRun\":false}");
        }
        const fs::path file = folder.path() / "import.csv";
        std::ofstream(file, std::ios::binary) << csv;
        return call(command, "{\"path\":" + base::write_json(base::Json(file.string())) + ",\"dryRun\":false}");
    }
    std::vector<std::string> broken_keys() {
        auto s = datastore::bansou_tenken_snapshot(state);
        EXPECT_TRUE(s) << s.error();
        return s ? s->broken_unique_keys : std::vector<std::string>{"(no snapshot)"};
    }
};

// A second customer of one name and e-mail is refused with the engine's
// text, on a new database and with the sample installed; nothing changes.
TEST_F(UniqueKeysTest, TheXrayUpdateRefusesASecondCustomerOfTheSameNameAndEmail) {
    const fs::path resources = folder.path() / "res";
    fs::create_directories(resources / "resources");
    ASSERT_TRUE(sample_db::write_sample_db((resources / "resources" / "sample.db").string(), {2026, 5}));
    test_support::EnvVar resource_dir{"TORVANEL_RESOURCE_DIR", resources.string().c_str()};
    struct Case {
        const char* name;
        bool sample;
    };
    for (const Case c : {Case{"a new database", false}, Case{"the sample installed", true}}) {
        SCOPED_TRACE(c.name);
        fs::remove(state.db_path);
        ASSERT_TRUE(store::open_torvanel_db(state.db_path));
        if (c.sample) {
            ASSERT_TRUE(call("sample_data_install").starts_with("ok ")) << call("sample_data_status");
            // The second customer renamed like the first, with an address of his own.
            write("UPDATE customer SET name = '架空 一郎' WHERE name = '架空 二美'");
        } else {
            write("INSERT INTO customer (source, name, email) VALUES ('csv', '架空 一郎', 'ichiro@example.invalid'), "
                  "('csv', '架空 一郎', 'futami@example.invalid')");
        }
        const std::string second = text("SELECT id FROM customer WHERE email = 'futami@example.invalid'");
        EXPECT_EQ(call("kokyaku_xray_update", "{\"customerId\":" + second + ",\"email\":\"ichiro@example.invalid\"}"),
                  "error \"UNIQUE constraint failed: index 'ux_customer_name_email'\"");
        EXPECT_EQ(text("SELECT count(*) FROM customer WHERE email = 'ichiro@example.invalid'"), "1");
        EXPECT_EQ(text("SELECT email FROM customer WHERE id = " + second), "futami@example.invalid");
    }
}

// Rows that break a key, as a file from before the key was made at every
// open may hold: the open leaves that key out and makes the others, the
// commands work, the data check names the key, an import into that table
// says why it cannot run and imports into the other tables run. Once the
// rows are set right the next open makes it.
TEST_F(UniqueKeysTest, RowsThatBreakAKeyLeaveItOutAndTheDataCheckNamesIt) {
    const std::string long_name = "山田ああああああああああああああああああああああああああああああああああああああああああああああああああああああああああ";
    struct Case {
        const char* key;
        std::string rows;   // rows equal under the key
        const char* mend;   // tells them apart
        const char* own;    // an import into the key's table: command, then the file
        std::string own_csv;
        std::string refusal;
    };
    const std::string tail = "。データ点検で片方を消してから取り込んでください";
    const Case cases[] = {
        {"ux_customer_name_email",
         "INSERT INTO customer (source, name) VALUES ('csv', '" + long_name + "'), ('utage', '" + long_name + "')",
         "UPDATE customer SET email = 'y@example.jp' WHERE source = 'utage'", "csv_import_customer", "name\n新規\n",
         "この表には同じ名前とメールの行が1組あります（" + std::string("山田ああああああああああああああああああああああああああああああああああああああああああああああああ") + "…）" + tail},
        {"ux_product_name", "INSERT INTO product (source, name) VALUES ('csv', 'BE-01'), ('manual', 'BE-01')",
         "UPDATE product SET name = 'BE-01 (2)' WHERE source = 'manual'", "csv_import_product", "name\nBE-02\n",
         "この表には同じ名前の行が1組あります（BE-01）" + tail},
        {"ux_atmark_month",
         "INSERT INTO atmark (source, month, gross_profit, headcount) VALUES ('csv', '2026-03', 1, 1), ('x', '2026-03', 2, 1),"
         "('csv', '2026-01', 1, 1), ('x', '2026-01', 2, 1)",
         "DELETE FROM atmark WHERE source = 'x'", "csv_import_atmark", "month,gross_profit,headcount\n2026-02,1,1\n",
         "この表には同じ月の行が2組あります（2026-01）" + tail},
        {"ux_customer_month_natkey",
         "INSERT INTO customer (source, name) VALUES ('csv', '佐藤');"
         "INSERT INTO customer_month (source, customer_id, transacted_at, amount_incl) VALUES "
         "('csv', 1, '2026-01-05', 5000), ('csv', 1, '2026-01-05', 5000)",
         "UPDATE customer_month SET memo = 'もう1件' WHERE id = 2", "csv_import_customer_month",
         "name,transacted_at,amount_incl\n佐藤,2026-02-01,100\n",
         "この表には同じ顧客・日付・金額・商品・メモの行が1組あります（顧客 1・2026-01-05・5000 円）" + tail},
        {"ux_import_payment_source_txn", "INSERT INTO import_payment (source, amount) VALUES ('csv', 1), ('csv', 2)",
         "UPDATE import_payment SET txn_id = 'second' WHERE amount = 2", "csv_import_utage_uriage_bytes",
         "売上日時,金額,ステータス\n2026-01-05 10:00,1000,決済成功\n",
         "この表には同じ取り込み元と取引番号の行が1組あります（csv・）" + tail},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        fs::remove(state.db_path);
        ASSERT_TRUE(store::open_torvanel_db(state.db_path));
        write(std::string("DROP INDEX ") + c.key + ";" + c.rows);
        auto opened = store::open_torvanel_db(state.db_path);
        ASSERT_TRUE(opened) << store::message(opened.error());
        for (const auto& key : store::kAllUniqueKeys)
            EXPECT_EQ(store::key_exists(*opened, key).value_or(false), key.name != c.key) << key.name;
        EXPECT_TRUE(call("kokyaku_bubble").starts_with("ok ")) << call("kokyaku_bubble");
        EXPECT_TRUE(call("data_status").starts_with("ok ")) << call("data_status");
        EXPECT_EQ(broken_keys(), std::vector<std::string>{c.key});

        EXPECT_EQ(import_file(c.own, c.own_csv), "error " + base::write_json(base::Json(c.refusal)));
        const bool products_broken = std::string_view(c.key) == "ux_product_name";
        auto other = products_broken ? import_file("csv_import_atmark", "month,gross_profit,headcount\n2026-05,1,1\n")
                                     : import_file("csv_import_product", "name\n別の商品\n");
        EXPECT_TRUE(other.starts_with("ok ")) << other;
        EXPECT_NE(other.find("\"inserted\":1,"), std::string::npos) << other;

        write(c.mend);
        store::forget_current_schemas();
        auto mended = store::open_torvanel_db(state.db_path);
        ASSERT_TRUE(mended) << store::message(mended.error());
        for (const auto& key : store::kAllUniqueKeys) EXPECT_TRUE(store::key_exists(*mended, key).value_or(false)) << key.name;
        EXPECT_EQ(broken_keys(), std::vector<std::string>{});
        auto after = import_file(c.own, c.own_csv);
        EXPECT_TRUE(after.starts_with("ok ")) << after;
    }
}

// A file of an older release whose two payments of one origin have no id:
// every command used to fail to open it. It opens, every later step runs,
// the commands work, and the data check names the key.
TEST_F(UniqueKeysTest, AnOlderFileWithTwoPaymentsOfOneOriginWithoutAnIdOpens) {
    {
        auto db = store::open_db(state.db_path);
        ASSERT_TRUE(db);
        ASSERT_TRUE(store::apply_core_schema(*db));
    }
    write("INSERT INTO import_payment (source, amount, txn_date) VALUES ('csv', 1000, '2026-01-05'), "
          "('csv', 2000, '2026-01-06')");
    auto opened = store::open_torvanel_db(state.db_path);
    ASSERT_TRUE(opened) << store::message(opened.error());
    EXPECT_EQ(text("SELECT count(*) FROM customer_settings"), "1");
    EXPECT_EQ(text("SELECT group_concat(currency || amount_jpy) FROM import_payment"), "jpy1000,jpy2000");
    EXPECT_EQ(text("SELECT count(*) FROM sqlite_master WHERE name IN ('ux_customer_name_email', 'ux_product_name', "
                   "'ux_atmark_month', 'ux_customer_month_natkey', 'ix_import_payment_source_date')"),
              "5");
    EXPECT_EQ(call("data_status"),
              "ok {\"customer\":0,\"customer_month\":0,\"divuv\":0,\"import_accounting\":0,\"import_marketing\":0,"
              "\"import_payment\":2,\"pocket\":0,\"product\":0}");
    EXPECT_TRUE(call("setup_get").starts_with("ok ")) << call("setup_get");
    EXPECT_TRUE(call("kokyaku_bubble").starts_with("ok ")) << call("kokyaku_bubble");
    EXPECT_EQ(broken_keys(), std::vector<std::string>{"ux_import_payment_source_txn"});
    auto check = call("bansou_tenken_snapshot");
    EXPECT_NE(check.find("\"n_pay\":2,"), std::string::npos) << check;
    EXPECT_TRUE(check.ends_with(",\"broken_unique_keys\":[\"ux_import_payment_source_txn\"]}")) << check;
}

}  // namespace
