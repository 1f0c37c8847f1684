// The CSV import commands called as the page calls them, on a real database
// file: samples, repeats, dry runs, the UTAGE sales list and path refusals.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "app/command_table.hpp"
#include "base/json.hpp"
#include "base/json_read.hpp"
#include "call_driver.hpp"
#include "sales/csv_importers.hpp"
#include "sales/csv_utage_sales.hpp"
#include "store/db.hpp"
#include "store/query.hpp"
#include "store/schema_core.hpp"
#include "store_env.hpp"
#include "temp_folder.hpp"

namespace {

// The commands take a file's content as a JSON array of numbers. The cast to unsigned char keeps
// bytes from 0x80 up positive: "\xEF\xBB" becomes [239,187], where a signed char would give
// negative numbers. An empty text gives [].
std::string byte_array(std::string_view text) {
    std::string out = "[";
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (i) out += ',';
        out += std::to_string(static_cast<unsigned char>(text[i]));
    }
    return out + "]";
}

// The order of the members matters: the database path lies inside the folder, and the dispatcher
// holds pointers to state and app, so it is built after them and destroyed before them. Each test
// gets a new folder and so starts from an empty database.
struct CsvImportTest : ::testing::Test {
    test_support::TempFolder folder{"csv-import"};
    store::AppState state{(folder.path() / "torvanel.db").string()};
    shell::AppHandle app;
    dispatch::Dispatcher d{app::command_table(), {&state, &app}};

    // A fatal failure here keeps the test body from running, so no test goes on without its
    // tables.
    void SetUp() override { ASSERT_TRUE(store::open_torvanel_db(state.db_path)); }

    // The arguments are joined by hand so that a test controls their exact text. The filename goes
    // through the JSON writer, which escapes it. The UTAGE command is sent no source member, while
    // the other commands get an explicit null.
    dispatch::Reply send(const std::string& command, const std::string& filename, std::string_view csv, bool dry_run) {
        std::string args = "{\"filename\":" + base::write_json(base::Json(filename)) + ",\"bytes\":" + byte_array(csv) +
                           (command == "csv_import_utage_uriage_bytes" ? "" : ",\"source\":null") +
                           ",\"dryRun\":" + (dry_run ? "true" : "false") + "}";
        return tools::call(d, command, args);
    }
    // This is send() for calls that must succeed. It returns a value, so it can't use the ASSERT
    // macros: a refused call is noted as a failure and a JSON null comes back, with which the
    // caller carries on.
    base::Json report(const std::string& command, const std::string& filename, std::string_view csv, bool dry_run) {
        auto reply = send(command, filename, csv, dry_run);
        EXPECT_TRUE(reply) << reply.error();
        auto json = base::parse_json_value(reply ? *reply : "null");
        EXPECT_TRUE(json);
        return json ? *json : base::Json(nullptr);
    }
    // The sample arrives as one JSON string, so it is parsed to undo the escapes and can then be
    // sent back as the bytes of a file.
    std::string sample(const std::string& kind) {
        auto reply = tools::call(d, "csv_sample_get", "{\"kind\":\"" + kind + "\"}");
        EXPECT_TRUE(reply) << reply.error();
        return reply ? base::parse_json_value(*reply)->as_string() : "";
    }
    // Each query opens a connection of its own, so it sees what an import has committed and not
    // what is still pending inside a transaction. A query that fails or finds no row gives -1,
    // which can't be mistaken for a count of 0.
    std::int64_t number(const std::string& query) {
        auto db = store::open_db(state.db_path);
        auto stmt = store::Stmt::prepare(*db, query);
        if (!stmt) return -1;
        auto n = store::query_one<std::int64_t>(*stmt, [](store::Row r) { return store::read_integer(r, 0); });
        return n ? *n : -1;
    }
    // The two markers keep different outcomes apart: "(none)" means no row or a failed query,
    // "(null)" means a row whose first column is SQL NULL.
    std::string text(const std::string& query) {
        auto db = store::open_db(state.db_path);
        auto stmt = store::Stmt::prepare(*db, query);
        if (!stmt || !stmt->next_row().value_or(false)) return "(none)";
        // The pointer belongs to the statement and dies with it. The return value is built as a
        // string of its own before stmt is destroyed.
        auto p = sqlite3_column_text(stmt->get(), 0);
        return p ? reinterpret_cast<const char*>(p) : "(null)";
    }
};

// A member that is missing or isn't an unsigned number reads as 9999, a count that no test here
// expects, so a report that lost a member fails where a default of 0 could pass.
std::uint64_t u(const base::Json& report, std::string_view key) {
    const base::Json* v = report.find(key);
    return v && v->is_u64() ? std::get<std::uint64_t>(v->value) : 9999;
}
// total_rows / inserted / skipped_existing / skipped_error
std::string counts(const base::Json& r) {
    return std::to_string(u(r, "total_rows")) + "/" + std::to_string(u(r, "inserted")) + "/" +
           std::to_string(u(r, "skipped_existing")) + "/" + std::to_string(u(r, "skipped_error"));
}
// A missing list gives 9999, so it can't pass for an empty one.
std::size_t error_rows(const base::Json& r) {
    const base::Json* e = r.find("errors");
    return e && e->is_array() ? e->as_array().size() : 9999;
}
std::string first_reason(const base::Json& r) {
    const base::Json* e = r.find("errors");
    if (!e || !e->is_array() || e->as_array().empty()) return "(none)";
    return e->as_array()[0].find("reason")->as_string();
}

// The order is part of the test: a purchase is refused unless its customer and product are stored
// already, so customer_month comes last.
TEST_F(CsvImportTest, TheSamplesImportInOrderAndASecondRunAddsNothing) {
    const std::vector<std::pair<std::string, std::string>> order{{"csv_import_product_bytes", "product"},
                                                                 {"csv_import_atmark_bytes", "atmark"},
                                                                 {"csv_import_customer_bytes", "customer"},
                                                                 {"csv_import_customer_month_bytes", "customer_month"}};
    const std::map<std::string, std::string> rows{{"product", "4"}, {"atmark", "3"}, {"customer", "3"}, {"customer_month", "3"}};
    // On the first run each sample must be stored whole; product, for example, gives 4/4/0/0.
    for (const auto& [command, kind] : order) {
        auto first = report(command, kind + ".csv", sample(kind), false);
        EXPECT_EQ(counts(first), rows.at(kind) + "/" + rows.at(kind) + "/0/0") << kind << " " << base::write_json(first);
        EXPECT_EQ(error_rows(first), 0u) << kind;
        // The customer sample's three totals give way to the three purchases.
        EXPECT_EQ(u(first, "replaced_aggregates"), kind == "customer_month" ? 3u : 0u) << kind;
    }
    // Three rows and not six: the customer import had put one aggregated row per customer into
    // this table, and the purchases took their place.
    EXPECT_EQ(number("SELECT COUNT(*) FROM customer_month"), 3);
    // The check on product_id shows that the sample's product name was looked up and its row
    // linked.
    EXPECT_EQ(text("SELECT transacted_at FROM customer_month WHERE amount_incl = 4980 AND product_id IS NOT NULL"), "2026-08-29");
    // In the second round the customer file meets customers who now have purchases of their own.
    // It must count them as existing and put no totals back, or the final count would rise above
    // 3.
    for (const auto& [command, kind] : order) {
        auto again = report(command, kind + ".csv", sample(kind), false);
        EXPECT_EQ(counts(again), rows.at(kind) + "/0/" + rows.at(kind) + "/0") << kind;
        EXPECT_EQ(u(again, "replaced_aggregates"), 0u) << kind;
        // The dry run offers every record that passed its checks, stored
        // already or not.
        auto dry = report(command, kind + ".csv", sample(kind), true);
        EXPECT_EQ(counts(dry), rows.at(kind) + "/" + rows.at(kind) + "/0/0") << kind;
        EXPECT_EQ(u(dry, "updated"), 0u) << kind;
    }
    EXPECT_EQ(number("SELECT COUNT(*) FROM customer_month"), 3);
}

TEST_F(CsvImportTest, TheReportKeepsItsMemberOrderOnTheBridge) {
    // The filename carries a folder to show that the source label keeps just the last part,
    // csv:product.csv.
    auto reply = send("csv_import_product_bytes", "dir/product.csv", sample("product"), true);
    ASSERT_TRUE(reply) << reply.error();
    EXPECT_TRUE(reply->starts_with("{\"table\":\"product\",\"dry_run\":true,\"encoding\":\"utf-8\",\"source\":"
                                   "\"csv:product.csv\",\"total_rows\":4,\"inserted\":4,\"skipped_existing\":0,"
                                   "\"skipped_error\":0,\"errors\":[],\"preview\":[{\"layer\":\"back\",\"line\":2,"
                                   "\"name\":\"BE-02\",\"price\":1200000},"))
        << *reply;
    EXPECT_EQ(number("SELECT COUNT(*) FROM product"), 0);  // a dry run stores nothing
    // Two refused records still make a successful reply. The raw text is the cells joined again by
    // commas, without their quotes: x,"a,b" comes back as x,a,b.
    auto bad = send("csv_import_product_bytes", "p.csv", "name,price\n,1\nx,\"a,b\"\n", true);
    ASSERT_TRUE(bad);
    EXPECT_NE(bad->find("\"errors\":[{\"line\":2,\"reason\":\"name が空です\",\"raw\":\",1\"},{\"line\":3,"
                        "\"reason\":\"金額として読めません（a,b）: invalid digit found in string\",\"raw\":\"x,a,b\"}]"),
              std::string::npos)
        << *bad;
    // A byte order mark followed by blank lines holds no header, so the whole call fails instead
    // of giving a report with zero records.
    EXPECT_EQ(tools::reply_line(send("csv_import_product_bytes", "p.csv", "\xEF\xBB\xBF\n\n", true)),
              "error \"CSV が空です\"");
    // send() passes no kind, so the sample command must refuse its arguments. Just the start of
    // the message is checked.
    EXPECT_EQ(tools::reply_line(send("csv_sample_get", "", "", true)).substr(0, 6), "error ");
    // Kinds are matched by exact case: "atmark" is known, "Atmark" is not.
    EXPECT_EQ(tools::reply_line(tools::call(d, "csv_sample_get", "{\"kind\":\"Atmark\"}")),
              "error \"見本 CSV の種類が不明です: Atmark\"");
}

TEST_F(CsvImportTest, AHeadcountTooLargeForANumberRefusesItsRecordAndStoresNoInfinity) {
    // A double ends near 1.8e308, so 1e400 and -1e999 would turn into infinities. The third record
    // is there to show that the others don't stop it.
    const std::string csv = "month,gross_profit,headcount\n2026-01,1,1e400\n2026-02,1,-1e999\n2026-03,1,2\n";
    // The dry run goes first. Had it stored the good record, the real import would count that
    // record as existing and give 3/0/1/2.
    for (bool dry_run : {true, false}) {
        auto r = report("csv_import_atmark_bytes", "a.csv", csv, dry_run);
        EXPECT_EQ(counts(r), "3/1/0/2") << dry_run << " " << base::write_json(r);
        EXPECT_EQ(first_reason(r), "数値として読めません（1e400）: invalid float literal") << dry_run;
        const base::Json* preview = r.find("preview");
        ASSERT_TRUE(preview && preview->is_array() && preview->as_array().size() == 1) << base::write_json(r);
        EXPECT_EQ(base::write_json(preview->as_array()[0]),
                  R"({"gross_profit":1,"headcount":2.0,"line":4,"month":"2026-03"})");
    }
    // group_concat joins every row of the table, so one comparison proves both the stored value
    // and that no other row exists.
    EXPECT_EQ(text("SELECT group_concat(month || '=' || headcount) FROM atmark"), "2026-03=2.0");
}

// A customer file carries one total per customer, kept as one aggregated row in customer_month.
// The test follows that row as the total changes, as real purchases arrive and as the old file is
// sent again.
TEST_F(CsvImportTest, ACustomerTotalImportedAgainReplacesItsAggregatedRow) {
    const std::string first = "name,email,first_paid_at,total_paid_amount\n山田 太郎,t@example.jp,2026-04-01,100000\n";
    const std::string changed = "name,email,first_paid_at,total_paid_amount\n山田 太郎,t@example.jp,2026-03-01,150000\n";
    EXPECT_EQ(counts(report("csv_import_customer_bytes", "c.csv", first, false)), "1/1/0/0");
    auto second = report("csv_import_customer_bytes", "c.csv", changed, false);
    // The record is neither inserted nor skipped, so the three other counts are all 0 and don't
    // add up to the total of 1. It appears under updated instead.
    EXPECT_EQ(counts(second), "1/0/0/0");
    EXPECT_EQ(u(second, "updated"), 1u);
    EXPECT_EQ(number("SELECT COUNT(*) FROM customer_month"), 1);
    // The sum shows replacement: adding the second total beside the first would give 250000.
    EXPECT_EQ(number("SELECT SUM(amount_incl) FROM customer_month"), 150000);
    // The aggregated row is dated by the customer's first payment, so it moves along when that
    // date becomes earlier.
    EXPECT_EQ(text("SELECT transacted_at FROM customer_month"), "2026-03-01");
    EXPECT_EQ(text("SELECT first_paid_at FROM customer"), "2026-03-01");
    // A purchase of the customer's own takes the aggregated row's place, and
    // the customer file then adds no total beside it.
    auto purchases = report("csv_import_customer_month_bytes", "m.csv",
                            "name,email,transacted_at,amount_incl\n山田 太郎,t@example.jp,2026-05-01,5000\n", false);
    EXPECT_EQ(u(purchases, "replaced_aggregates"), 1u);
    auto again = report("csv_import_customer_bytes", "c.csv", first, false);
    // The file's date, 2026-04-01, is later than the stored 2026-03-01, and its total is ignored
    // because a purchase exists. Nothing changes, so the record counts as existing.
    EXPECT_EQ(counts(again), "1/0/1/0");
    EXPECT_EQ(u(again, "updated"), 0u);
    EXPECT_EQ(u(again, "replaced_aggregates"), 0u);
    EXPECT_EQ(number("SELECT SUM(amount_incl) FROM customer_month"), 5000);
    EXPECT_EQ(number("SELECT COUNT(*) FROM customer_month"), 1);
}

// A customer file imported again: each record counts by what it changed of
// the stored customer (his total, a first or earlier date); the dry run
// before it offers the record and leaves the database as it was.
TEST_F(CsvImportTest, ACustomerImportedAgainCountsWhatItChanged) {
    const std::string head = "name,email,first_paid_at,total_paid_amount\n";
    // The first customer has a date and a total. The second has neither, which leaves room for a
    // first date and a first total to arrive later.
    const std::string stored = head + "山田 太郎,t@example.jp,2026-04-01,120000\n佐藤 花子,h@example.jp,,\n";
    // Each customer as name|first date|sum of his purchase rows.
    const std::string customers =
        "SELECT group_concat(s, ';') FROM (SELECT c.name || '|' || COALESCE(c.first_paid_at, '') || '|' || "
        "COALESCE(SUM(m.amount_incl), 0) AS s FROM customer c LEFT JOIN customer_month m ON m.customer_id = c.id "
        "GROUP BY c.id ORDER BY c.id)";
    // The second customer has no purchase row, but the LEFT JOIN keeps him in the text. COALESCE
    // is needed because joining NULL with || makes the whole text NULL, and group_concat would
    // then leave that customer out.
    const std::string before = "山田 太郎|2026-04-01|120000;佐藤 花子||0";
    struct Case {
        std::string what, record, counts;  // counts: total_rows/inserted/skipped_existing/skipped_error
        std::uint64_t updated;
        std::string after;
    };
    // Each case sends one record against the same stored pair. A date replaces the stored one when
    // it is earlier or when none is stored: 2026-03-01 moves 2026-04-01 back, while 2026-05-01
    // changes nothing. Empty cells clear nothing.
    const std::vector<Case> cases{
        {"a changed total", "山田 太郎,t@example.jp,2026-04-01,130000", "1/0/0/0", 1,
         "山田 太郎|2026-04-01|130000;佐藤 花子||0"},
        {"the same record", "山田 太郎,t@example.jp,2026-04-01,120000", "1/0/1/0", 0, before},
        {"an earlier first date", "山田 太郎,t@example.jp,2026-03-01,120000", "1/0/0/0", 1,
         "山田 太郎|2026-03-01|120000;佐藤 花子||0"},
        {"a later date without a total", "山田 太郎,t@example.jp,2026-05-01,", "1/0/1/0", 0, before},
        {"no date and no total", "山田 太郎,t@example.jp,,", "1/0/1/0", 0, before},
        {"a first total", "佐藤 花子,h@example.jp,2026-02-01,50000", "1/0/0/0", 1,
         "山田 太郎|2026-04-01|120000;佐藤 花子|2026-02-01|50000"},
        {"a new customer", "鈴木 一郎,s@example.jp,,", "1/1/0/0", 0, before + ";鈴木 一郎||0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto db = store::open_db(state.db_path);
        // Purchases refer to customers, so they are deleted first. Starting over for each case
        // keeps one case's changes out of the next.
        ASSERT_TRUE(db && store::run_script(*db, "DELETE FROM customer_month; DELETE FROM customer"));
        report("csv_import_customer_bytes", "c.csv", stored, false);
        ASSERT_EQ(text(customers), before);
        // The dry run comes first and must leave the stored text untouched, so the real import
        // after it still starts from the same state.
        for (bool dry_run : {true, false}) {
            auto r = report("csv_import_customer_bytes", "c.csv", head + c.record + "\n", dry_run);
            // A dry run reports 1/1/0/0 whatever is stored, and its updated count stays 0, so the
            // expected values from the case apply to the real import alone.
            EXPECT_EQ(counts(r), dry_run ? "1/1/0/0" : c.counts) << dry_run;
            EXPECT_EQ(u(r, "updated"), dry_run ? 0u : c.updated) << dry_run;
            EXPECT_EQ(u(r, "replaced_aggregates"), 0u) << dry_run;
            EXPECT_EQ(text(customers), dry_run ? before : c.after) << dry_run;
        }
    }
}

TEST_F(CsvImportTest, PurchasesFindTheirCustomerAndProduct) {
    report("csv_import_customer_bytes", "c.csv", "name,email\n佐藤,\n佐藤,b@x.jp\n鈴木,s@x.jp\n", false);
    // The first record's quoted amount with a yen sign and a comma reads as 1000. The last record
    // is therefore the same purchase, though written differently.
    auto r = report("csv_import_customer_month_bytes", "m.csv",
                    "name,email,transacted_at,amount_incl,product_name\n"
                    "佐藤,,2026/8/29,\"¥1,000\",\n"        // the older 佐藤
                    "佐藤,b@x.jp,2026-08-01,2000,\n"       // the one with this e-mail
                    "鈴木,S@x.jp,2026-08-01,3000,\n"       // e-mail compared exactly
                    "佐藤,,2026-08-01,0,BE-99\n"           // unknown product
                    "佐藤,,2026-08-01,-1,\n"
                    "佐藤,,2026/8/29,1000,\n",             // the same purchase again
                    false);
    // Inserted are the amounts 1000, 2000 and -1, so a negative amount is accepted. Refused are
    // the e-mail with a capital S and the unknown product. The last record counts as existing.
    EXPECT_EQ(counts(r), "6/3/1/2") << base::write_json(r);
    EXPECT_EQ(first_reason(r), "顧客が customer 表に居ません（先に顧客を入れてください）: name=鈴木 email=S@x.jp");
    // Without an e-mail the name alone decides, and the lowest id wins. With one, the record goes
    // to the customer who has that e-mail, although an older customer shares the name.
    EXPECT_EQ(number("SELECT customer_id FROM customer_month WHERE amount_incl = 1000"), 1);
    EXPECT_EQ(number("SELECT customer_id FROM customer_month WHERE amount_incl = 2000"), 2);
    // A header without the needed columns refuses the whole file, in a dry run too. The message
    // names the missing columns and then those it found.
    auto missing = send("csv_import_customer_month_bytes", "m.csv", "name,memo\nx,y\n", true);
    EXPECT_EQ(tools::reply_line(missing),
              "error \"ヘッダに必須列がありません：transacted_at, amount_incl（見つかった：name, memo）\"");
}

// Each customer is asked for once per import: the answers kept must stay
// apart for names and e-mails that run together into the same text, and a
// customer not found stays not found.
TEST_F(CsvImportTest, EachNameAndEmailPairKeepsItsOwnCustomerThroughTheImport) {
    report("csv_import_customer_bytes", "c.csv", "name,email\nab,c@x.jp\na,bc@x.jp\na,\n", false);
    // Each pair appears twice with a different amount, so the second record can be answered from
    // what the first one found. The unknown pair is repeated as well, and both of its records must
    // be refused.
    auto r = report("csv_import_customer_month_bytes", "m.csv",
                    "name,email,transacted_at,amount_incl\n"
                    "ab,c@x.jp,2026-08-01,1000\n"
                    "a,bc@x.jp,2026-08-01,2000\n"
                    "ab,c@x.jp,2026-08-02,1001\n"
                    "a,bc@x.jp,2026-08-02,2001\n"
                    "a,,2026-08-03,3000\n"
                    "zz,q@x.jp,2026-08-01,4000\n"
                    "zz,q@x.jp,2026-08-02,4001\n",
                    false);
    EXPECT_EQ(counts(r), "7/5/0/2") << base::write_json(r);
    EXPECT_EQ(error_rows(r), 2u);
    // One distinct id over both amounts, together with the id of the second row, fixes the
    // customer of both rows: the first answer and the repeated one agree.
    EXPECT_EQ(number("SELECT COUNT(DISTINCT customer_id) FROM customer_month WHERE amount_incl IN (1000, 1001)"), 1);
    EXPECT_EQ(number("SELECT customer_id FROM customer_month WHERE amount_incl = 1001"), 1);
    EXPECT_EQ(number("SELECT COUNT(DISTINCT customer_id) FROM customer_month WHERE amount_incl IN (2000, 2001)"), 1);
    EXPECT_EQ(number("SELECT customer_id FROM customer_month WHERE amount_incl = 2001"), 2);
    EXPECT_EQ(number("SELECT customer_id FROM customer_month WHERE amount_incl = 3000"), 2);  // the older "a"
}

// The purchases import leaves the connection's reference checks as it found
// them, whether it stored rows or refused the file.
TEST_F(CsvImportTest, APurchasesImportLeavesTheReferenceChecksOn) {
    // The setting belongs to one connection, so the test opens the connection itself and calls the
    // import function directly. Going through the command would not show the state of the
    // connection it used.
    auto db = sales::ensure_csv_unique_keys(state.db_path, sales::kPurchaseTableKey);
    ASSERT_TRUE(db) << db.error();
    // This asks the import's own connection. number() would open another one and report that one's
    // setting. SQLite ignores a change of foreign_keys inside a transaction, so the state read
    // here is the one left after the import's transaction has ended.
    auto checks_on = [&] {
        auto stmt = store::Stmt::prepare(*db, "PRAGMA foreign_keys");
        return stmt && stmt->next_row().value_or(false) && sqlite3_column_int(stmt->get(), 0) == 1;
    };
    // Without this check the later ones would mean little, as an import can't leave on what was
    // off before it.
    ASSERT_TRUE(checks_on());
    ASSERT_TRUE(store::run_script(*db, "INSERT INTO customer (source, name) VALUES ('t', 'a')"));
    auto stored = sales::import_customer_month_csv(*db, {"name,transacted_at,amount_incl\na,2026-08-01,1\n", "csv:m.csv", false, "utf-8"});
    ASSERT_TRUE(stored) << stored.error();
    EXPECT_EQ(stored->inserted, 1u);
    EXPECT_TRUE(checks_on());
    // An empty text has no header, so this takes the path on which the import gives up early.
    EXPECT_FALSE(sales::import_customer_month_csv(*db, {"", "csv:m.csv", false, "utf-8"}));
    EXPECT_TRUE(checks_on());
    // The setting is also tried in practice: no customer has the id 999, so the row must be
    // refused.
    EXPECT_FALSE(store::run_script(*db, "INSERT INTO customer_month (source, customer_id, transacted_at, amount_incl) "
                                        "VALUES ('t', 999, '2026-08-01', 1)"));
}

// A store that fills up part-way: the engine then drops the whole
// transaction, so the import stops there, fails, and has stored nothing of
// the file (the records after the failure are not written one by one, each
// committed by itself).
TEST_F(CsvImportTest, AStoreThatFillsUpPartWayStoresNothingOfTheFile) {
    auto db = sales::ensure_csv_unique_keys(state.db_path, sales::kPurchaseTableKey);
    ASSERT_TRUE(db) << db.error();
    ASSERT_TRUE(store::run_script(*db, "INSERT INTO customer (source, name, email) VALUES ('t', '佐藤', 's@x.jp')"));
    // Both files are built long enough to need far more room than the cap below leaves. The
    // purchase memos alone come to 3000 times 300 bytes, 900,000 in all, against 163,840 bytes in
    // 40 pages of SQLite's default 4096.
    std::string customers = "name,email\n", purchases = "name,email,transacted_at,amount_incl,memo\n";
    const std::string memo(300, 'm');
    for (int i = 0; i < 3000; ++i) {
        customers += "客" + std::to_string(i) + ",c" + std::to_string(i) + "@x.jp," + memo + "\n";
        // The amounts run from 1 to 3000, so no purchase repeats another and each one needs a row
        // of its own.
        purchases += "佐藤,s@x.jp,2026-01-01," + std::to_string(i + 1) + "," + memo + "\n";
    }
    // This makes the database run full on demand. It reads the present page count and caps the
    // file at that many pages plus the given number. The cap holds for this connection, the one
    // the imports write through.
    auto full_after = [&](int pages) {
        auto count = store::Stmt::prepare(*db, "PRAGMA page_count");
        ASSERT_TRUE(count && count->next_row().value_or(false));
        const int now = sqlite3_column_int(count->get(), 0);
        ASSERT_TRUE(store::run_script(*db, "PRAGMA max_page_count = " + std::to_string(now + pages)));
    };
    // The import is kept as a callable because it must run after the cap is set, not when the
    // table of cases is built.
    struct Case {
        const char* table;
        std::function<std::expected<sales::CsvImportReport, std::string>()> import;
    };
    // A dry run writes as the import does, so it runs out of room as well;
    // it stores nothing either.
    const Case cases[] = {
        {"customer", [&] { return sales::import_customer_csv(*db, {customers, "csv:c.csv", false, "utf-8"}); }},
        {"customer_month", [&] { return sales::import_customer_month_csv(*db, {purchases, "csv:m.csv", false, "utf-8"}); }},
        {"customer", [&] { return sales::import_customer_csv(*db, {customers, "csv:c.csv", true, "utf-8"}); }},
        {"customer_month", [&] { return sales::import_customer_month_csv(*db, {purchases, "csv:m.csv", true, "utf-8"}); }},
    };
    for (const auto& c : cases) {
        // The count is taken through a separate connection before and after, so both numbers are
        // committed rows.
        const std::int64_t before = number(std::string("SELECT COUNT(*) FROM ") + c.table);
        full_after(40);
        auto result = c.import();
        ASSERT_FALSE(result) << c.table;
        // The error is the one for the whole import, with the engine's own text, and not a list of
        // 3000 refused records.
        EXPECT_EQ(result.error(), "コミット失敗: database or disk is full") << c.table;
        EXPECT_EQ(number(std::string("SELECT COUNT(*) FROM ") + c.table), before) << c.table;
        // The cap goes up by 1,048,576 pages, out of reach again, before the next case measures
        // its own 40.
        full_after(1 << 20);
    }
}

// A statement part way through a record ends the whole transaction (here a
// trigger does, as a full disk may): the record's later statements store
// nothing outside it, in the import or its dry run.
TEST_F(CsvImportTest, WritesAfterTheTransactionEndedUnderARecordAreNotStored) {
    // The customer is stored without a first date, so the later file has a reason to update
    // first_paid_at and so to fire the trigger.
    report("csv_import_customer_bytes", "c.csv", "name,email\n山田 太郎,t@example.jp\n", false);
    // RAISE(ROLLBACK) undoes and ends the whole transaction, not just the failing statement. After
    // it the connection commits each statement by itself, so a later write of the same record
    // would stay.
    ASSERT_TRUE(store::run_script(*store::open_db(state.db_path),
                                  "CREATE TRIGGER lose BEFORE UPDATE OF first_paid_at ON customer "
                                  "BEGIN SELECT RAISE(ROLLBACK, 'gone'); END"));
    // This record needs two writes: the customer's date, which fires the trigger, and his total,
    // which would go to customer_month.
    const std::string total = "name,email,first_paid_at,total_paid_amount\n山田 太郎,t@example.jp,2026-04-01,120000\n";
    for (bool dry_run : {true, false}) {
        const std::string line = tools::reply_line(send("csv_import_customer_bytes", "c.csv", total, dry_run));
        EXPECT_TRUE(line.starts_with("error \"コミット失敗: ")) << dry_run << " " << line;
        // A row here would be the 120000 total, written after the transaction was gone.
        EXPECT_EQ(number("SELECT COUNT(*) FROM customer_month"), 0) << dry_run;
    }
}

// Another connection writes at the worst moment, when the import has looked
// its first row up and is about to store it. The import holds the write
// lock from its start, so that write waits (here it gives up after a short
// time-out, saying why) and the import stores every row; a write that got in
// there would leave the import's reads behind and every row refused.
TEST_F(CsvImportTest, AWriteFromOutsideWaitsForTheImportInsteadOfSpoilingIt) {
    auto db = sales::ensure_csv_unique_keys(state.db_path, sales::kPurchaseTableKey);
    ASSERT_TRUE(db) << db.error();
    // The outside write runs on the import's own thread, inside its trace callback, so the import
    // can't move on while that write waits. The wait lasts until the time-out ends it, and 50 ms
    // keeps the test short.
    test_support::BusyTimeoutFor quick(std::chrono::milliseconds(50));
    auto outside = store::open_db(state.db_path);
    ASSERT_TRUE(outside);
    ASSERT_TRUE(store::run_script(*outside, "CREATE TABLE outside_note (text TEXT)"));
    // The callback gets one pointer, so what it needs and what it produces travel together. An
    // empty write means the moment hasn't come yet.
    struct Moment {
        store::Db* outside;
        std::optional<std::expected<std::int64_t, store::Error>> write;
    } moment{&*outside, std::nullopt};
    // SQLite calls back as each statement starts to run. The lambda captures nothing because it
    // must convert to a plain C function pointer, so moment is passed as the context.
    sqlite3_trace_v2(
        db->get(), SQLITE_TRACE_STMT,
        [](unsigned, void* context, void* statement, void*) {
            auto* m = static_cast<Moment*>(context);
            // Just the first INSERT counts. Later ones find write already set, so the outside
            // write is tried once and not 100 times.
            if (m->write || !std::string_view(sqlite3_sql(static_cast<sqlite3_stmt*>(statement))).starts_with("INSERT"))
                return 0;
            // This goes through the other connection. The trace is set on the import's connection,
            // so the write doesn't set off the callback again.
            m->write = store::execute_with_params(*m->outside, "INSERT INTO outside_note VALUES ('x')", {});
            return 0;
        },
        &moment);
    std::string customers = "name,email\n";
    for (int i = 0; i < 100; ++i) customers += "客" + std::to_string(i) + ",c" + std::to_string(i) + "@x.jp\n";
    auto result = sales::import_customer_csv(*db, {customers, "csv:c.csv", false, "utf-8"});
    // The trace is taken off before anything else, since moment is destroyed before db and the
    // callback would otherwise be left with a dangling pointer.
    sqlite3_trace_v2(db->get(), 0, nullptr, nullptr);
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(result->inserted, 100u);
    EXPECT_EQ(result->skipped_error, 0u) << (result->errors.empty() ? "" : result->errors.front().reason);
    // This proves that the callback fired. Without an attempted write, the 100 stored rows would
    // say nothing about locking.
    ASSERT_TRUE(moment.write);
    ASSERT_FALSE(*moment.write);
    // The write failed because it waited for another writer, and not for some other reason.
    EXPECT_EQ(moment.write->error().detail, store::kAnotherWriteText);
    // Once the import is over, the same write goes through.
    EXPECT_TRUE(store::execute_with_params(*outside, "INSERT INTO outside_note VALUES ('x')", {}));
}

// A file long enough that most purchases are written many to a statement:
// repeats inside the file and rows stored before count as existing, refused
// records keep their places, and every key is stored once.
TEST_F(CsvImportTest, ALongPurchasesFileCountsEachRecordAsOneRowAtATimeWould) {
    report("csv_import_customer_bytes", "c.csv", "name,email\n佐藤,s@x.jp\n", false);
    std::string before = "name,email,transacted_at,amount_incl,memo\n";
    // Twenty purchases are stored beforehand, with the amounts 1 to 20. The long file later
    // repeats some of them.
    for (int a = 1; a <= 20; ++a) before += "佐藤,s@x.jp,2026-01-01," + std::to_string(a) + ",前\n";
    ASSERT_EQ(counts(report("csv_import_customer_month_bytes", "m.csv", before, false)), "20/20/0/0");

    std::string file = "name,email,transacted_at,amount_incl,memo\n";
    std::vector<std::string> rows;
    // Five new purchases open the file. They also put each record of the loop below at index k + 5
    // in rows.
    for (int a = 1001; a <= 1005; ++a) rows.push_back("佐藤,s@x.jp,2026-02-01," + std::to_string(a) + ",");
    // The set plays the part of an import that takes one row at a time: the first sight of a key
    // is an insert, and a later one is an existing row.
    std::set<std::string> keys;
    std::vector<std::uint64_t> refused_lines;
    // The last digit of k picks the kind of record: 3 can't be read, 7 repeats the row before, 9
    // repeats a stored row with the amount 10 or 20. For k = 100, 150, 200 and 250 the record of k
    // - 100 comes again; the others are new, with the amount 2000 + k.
    for (int k = 0; k < 300; ++k) {
        if (k % 10 == 3) rows.push_back("佐藤,s@x.jp,日付でない," + std::to_string(k) + ",");
        else if (k % 10 == 7) rows.push_back(rows.back());                                  // the row before again
        else if (k % 10 == 9) rows.push_back("佐藤,s@x.jp,2026-01-01," + std::to_string(1 + k % 20) + ",前");
        else if (k % 50 == 0 && k >= 100) rows.push_back(rows[rows.size() - 100]);               // far back, another batch
        else rows.push_back("佐藤,s@x.jp,2026-03-01," + std::to_string(2000 + k) + (k % 4 ? ",m" : ","));
    }
    std::uint64_t inserted = 0, existing = 0;
    // The stored purchases are known from the start, so the file's repeats of them count as
    // existing.
    for (int a = 1; a <= 20; ++a) keys.insert("2026-01-01," + std::to_string(a) + ",前");
    for (std::size_t i = 0; i < rows.size(); ++i) {
        file += rows[i] + "\n";
        // The key is the rest of the row from its date on: date, amount and memo. The name and
        // e-mail are the same in every row and can be left out. A refused row has no such date,
        // but the next line takes it before the key is used.
        std::string key = rows[i].substr(rows[i].find(",2026") + 1);
        if (rows[i].find("日付でない") != std::string::npos) refused_lines.push_back(i + 2);
        else if (keys.insert(key).second) ++inserted;
        else ++existing;
    }
    const std::string total = std::to_string(rows.size());
    // For this file the text is 305/211/64/30: 5 + 206 new rows, 30 + 30 + 4 repeats and 30
    // unreadable dates.
    const std::string expected = total + "/" + std::to_string(inserted) + "/" + std::to_string(existing) + "/" +
                                 std::to_string(refused_lines.size());
    auto r = report("csv_import_customer_month_bytes", "m.csv", file, false);
    EXPECT_EQ(counts(r), expected);
    std::vector<std::uint64_t> lines;
    // The lines are compared as a sequence, so the refused records must also be listed in file
    // order.
    for (const auto& e : r.find("errors")->as_array()) lines.push_back(std::get<std::uint64_t>(e.find("line")->value));
    EXPECT_EQ(lines, refused_lines);
    EXPECT_EQ(number("SELECT COUNT(*) FROM customer_month"), static_cast<std::int64_t>(20 + inserted));
    // The memo was left empty just where k divides by 4, and an empty cell is stored as NULL.
    // Equal counts show that rows written together didn't pick up each other's memo.
    EXPECT_EQ(number("SELECT COUNT(*) FROM customer_month WHERE memo IS NULL AND amount_incl >= 2000"),
              number("SELECT COUNT(*) FROM customer_month WHERE amount_incl >= 2000 AND (amount_incl - 2000) % 4 = 0"));
    // The rows written one by one and those written in batches carry the
    // import's one time, in the column default's own form.
    EXPECT_EQ(number("SELECT COUNT(DISTINCT created_at) FROM customer_month WHERE amount_incl > 1000"), 1);
    // datetime() gives back a text in its own form unchanged, and IS NOT also catches NULL.
    // julianday counts in days, so the factor 86400 turns the difference into seconds.
    EXPECT_EQ(number("SELECT COUNT(*) FROM customer_month WHERE created_at IS NOT datetime(created_at) "
                     "OR abs(julianday('now') - julianday(created_at)) * 86400 > 60"),
              0);
    // In a second run the 211 rows stored before join the 64 repeats, giving 305/0/275/30. The
    // unreadable dates are refused again.
    EXPECT_EQ(counts(report("csv_import_customer_month_bytes", "m.csv", file, false)),
              total + "/0/" + std::to_string(inserted + existing) + "/" + std::to_string(refused_lines.size()));
}

// Ten records: three not taken by the filter, one with an amount of 0.
constexpr std::string_view kUtageTen =
    "売上日時,金額,ステータス,商品,商品詳細,メールアドレス,名前\n"
    "2026-01-05 09:30:00,1980,支払完了,X,,a@b.jp,A\n"
    "2026/01/06 10:00,\"2,000 円\",継続中,Y,月額,c@d.jp,C\n"
    "2026/1/7 9:05,3000,支払成功,,Z,,E\n"
    "2026-01-08 12:00:00,4000,決済成功,P,,f@g.jp,F\n"
    "2026-01-09 12:00:00,5000,支払完了,Q,,h@i.jp,H\n"
    "2026-01-10 12:00:00,6000,支払完了,R,,j@k.jp,J\n"
    "2026-01-11 12:00:00,7000,解約済み,S,,l@m.jp,L\n"
    "2026-01-12 12:00:00,8000,解除済,T,,n@o.jp,N\n"
    "2026-01-13 12:00:00,9000,,U,,p@q.jp,P\n"
    "2026-01-14 12:00:00,0,支払完了,V,,r@s.jp,R\n";

TEST_F(CsvImportTest, TheUtageSalesListCountsAndStoresPaidRecordsOnce) {
    auto dry = report("csv_import_utage_uriage_bytes", "uriage.csv", kUtageTen, true);
    // Six records have a status that counts as paid. The two cancelled ones and the one without a
    // status are left out by the filter and counted under skipped_existing. The paid record of 0
    // yen is an error instead.
    EXPECT_EQ(counts(dry), "10/6/3/1");
    EXPECT_EQ(first_reason(dry), "金額が 0 円以下（0）");
    EXPECT_EQ(number("SELECT COUNT(*) FROM import_payment"), 0);

    EXPECT_EQ(counts(report("csv_import_utage_uriage_bytes", "uriage.csv", kUtageTen, false)), "10/6/3/1");
    // The key is fixed here as text because stored sales are recognised by it: a change in how it
    // is made would let an old list be stored a second time.
    EXPECT_EQ(text("SELECT txn_id FROM import_payment WHERE amount = 1980"), "utage_csv_7b9927922474ef74");
    // Slashes and a missing seconds field are read into the dash form, so the
    // sale counts in its month.
    EXPECT_EQ(text("SELECT txn_date FROM import_payment WHERE amount = 3000"), "2026-01-07");
    // Product and detail are joined with " / ". Finding the row by the amount 2000 also shows that
    // "2,000 円" was read as a number.
    EXPECT_EQ(text("SELECT product_ref FROM import_payment WHERE amount = 2000"), "Y / 月額");
    // An empty e-mail cell is stored as NULL, not as an empty text.
    EXPECT_EQ(text("SELECT customer_ref FROM import_payment WHERE amount = 3000"), "(null)");
    // 1980 + 2000 + 3000 + 4000 + 5000 + 6000 = 21980, so the sum also proves that all six rows
    // carry the currency jpy and the rate 1.0.
    EXPECT_EQ(number("SELECT SUM(amount_jpy) FROM import_payment WHERE fx_rate = 1.0 AND currency = 'jpy'"), 21980);
    // The same sale written with slashes, an upper-case e-mail and in a
    // list with the mode column is the same key.
    auto split = report("csv_import_utage_uriage_bytes", "bunkatsu.csv",
                        "売上日時,金額,ステータス,決済モード,商品,メールアドレス\n"
                        "\"2026/01/05 09:30\",1980,決済成功,本番モード,X,A@B.jp\n"
                        "2026/01/05 09:30,1980,決済成功,テストモード,X,a@b.jp\n"
                        "2026/02/30 09:30,1980,決済成功,本番モード,X,a@b.jp\n"
                        "2026-1-5,1980,決済成功,本番モード,W,a@b.jp\n",
                        false);
    // The first record is the stored sale and the second is in test mode, so both are skipped. 30
    // February is refused. The last record has a date without a time and another product, so it is
    // a new sale.
    EXPECT_EQ(counts(split), "4/1/2/1") << base::write_json(split);
    EXPECT_EQ(first_reason(split), "売上日時が読めません（2026/02/30 09:30）");
    // The two rows are the sale of product X and the one of product W. The amount alone doesn't
    // make a sale the same.
    EXPECT_EQ(number("SELECT COUNT(*) FROM import_payment WHERE amount = 1980"), 2);
    EXPECT_EQ(text("SELECT customer_ref FROM import_payment WHERE txn_id = 'utage_csv_7b9927922474ef74'"), "a@b.jp");
}

TEST(UtageSaleKey, TheDashAndSlashFormsOfOneSaleHaveOneKey) {
    // The last form still has its quotation marks, which the cleaning step takes off before the
    // date is read.
    for (std::string_view cell : {"2026-01-05 09:30:00", "2026/01/05 09:30", "2026/1/5 9:30", "\"2026/1/5 9:30:00\""}) {
        auto normal = sales::normalize_utage_date_time(sales::utage_clean_date_time(cell));
        ASSERT_TRUE(normal) << cell;
        EXPECT_EQ(*normal, "2026-01-05 09:30:00");
        EXPECT_EQ(sales::utage_sale_key(*normal, 1980, "a@b.jp", "X"), "utage_csv_7b9927922474ef74");
    }
    // These must give no date: an hour of 25, an hour without minutes, a date that starts with the
    // day, a second of 61 and an empty text.
    for (std::string_view cell : {"2026-1-5 25:00", "2026-01-05 09", "05/01/2026 09:30", "2026-01-05 9:30:61", ""})
        EXPECT_FALSE(sales::normalize_utage_date_time(cell)) << cell;
}

TEST_F(CsvImportTest, APathCommandReadsOnlyARegularCsvFile) {
    // Each item here has something that a check of the name or of the type alone would let
    // through: a folder named like a CSV file, a link named .csv that leads to a .txt file, and a
    // pipe.
    std::filesystem::create_directories(folder / "folder.csv");
    std::ofstream(folder / "notes.txt") << "month,gross_profit,headcount\n2026-01,1,1\n";
    std::filesystem::create_symlink(folder / "notes.txt", folder / "link.csv");
    // The ending is written in capitals because it must be accepted in any case.
    std::ofstream(folder / "Good.CSV") << "month,gross_profit,headcount\n2026-01,1,1\n";
    // Opening a pipe for reading normally waits until someone writes to it, so the command has to
    // refuse it without waiting or this test would hang.
    ASSERT_EQ(::mkfifo((folder / "fifo.csv").c_str(), 0600), 0);
    for (auto path : {(folder / "notes.txt").string(), (folder / "folder.csv").string(), std::string("/etc/passwd"),
                      (folder / "link.csv").string(), (folder / "fifo.csv").string()}) {
        auto reply = tools::call(d, "csv_import_atmark", "{\"path\":" + base::write_json(base::Json(path)) + ",\"dryRun\":false}");
        // All five get the same message, which tells nothing about what lies at the path.
        EXPECT_EQ(tools::reply_line(reply), "error \"CSV ファイルだけを読めます\"") << path;
    }
    // A path with the right ending that doesn't exist gets another answer, with the path and the
    // system's reason.
    auto missing = (folder / "missing.csv").string();
    EXPECT_EQ(tools::reply_line(tools::call(d, "csv_import_atmark", "{\"path\":\"" + missing + "\",\"dryRun\":true}")),
              "error \"" + missing + " を読めません: No such file or directory\"");
    auto good = tools::call(d, "csv_import_atmark", "{\"path\":\"" + (folder / "Good.CSV").string() + "\",\"dryRun\":false}");
    ASSERT_TRUE(good) << good.error();
    EXPECT_NE(good->find("\"source\":\"csv:Good.CSV\""), std::string::npos);
    // The one row comes from Good.CSV. The refused paths stored nothing, although two of them lead
    // to a text that would import.
    EXPECT_EQ(number("SELECT COUNT(*) FROM atmark"), 1);
}

// A name of controls only is empty in each importer's name check; a mark
// that starts a record (a file joined to another) is no part of the name,
// so the customer is the one without it, and a purchase finds him.
TEST_F(CsvImportTest, NamesLoseControlsAndAMarkThatStartsTheirRecord) {
    // The length is given because a string built from the literal alone would end at its first NUL
    // and be empty.
    const std::string nuls("\0\0\0", 3);
    auto customers = report("csv_import_customer_bytes", "c.csv",
                            "name,email\n" + nuls + ",n@x.jp\n中間 BOM,\n\uFEFF中間 BOM,\n\x7F\x01,d@x.jp\n", false);
    // Inserted is the plain name, and the same name behind a mark counts as existing. The record
    // of NULs and the one of other controls are refused as nameless.
    EXPECT_EQ(counts(customers), "4/1/1/2") << base::write_json(customers);
    EXPECT_EQ(first_reason(customers), "name が空です");
    EXPECT_EQ(number("SELECT count(*) FROM customer"), 1);
    EXPECT_EQ(text("SELECT name FROM customer"), "中間 BOM");

    auto products = report("csv_import_product_bytes", "p.csv", "name\n" + nuls + "\n\uFEFFBE-01\nBE-01\n", false);
    EXPECT_EQ(counts(products), "3/1/1/1") << base::write_json(products);
    EXPECT_EQ(first_reason(products), "name が空です");
    EXPECT_EQ(text("SELECT group_concat(name) FROM product"), "BE-01");

    // This name has a mark in front and a control at its end. It must still find the customer
    // stored above, so the lookup goes by the cleaned name.
    auto purchases = report("csv_import_customer_month_bytes", "m.csv",
                            "name,transacted_at,amount_incl\n" + nuls + ",2026-01-05,100\n\uFEFF中間 BOM\x01,2026-01-05,100\n",
                            false);
    EXPECT_EQ(counts(purchases), "2/1/0/1") << base::write_json(purchases);
    EXPECT_EQ(first_reason(purchases), "name が空です");
    EXPECT_EQ(number("SELECT count(*) FROM customer_month WHERE amount_incl = 100"), 1);
}

// A UTF-16 file says which one it is; a lone odd byte at its end is left
// out, not made a customer of its own.
TEST_F(CsvImportTest, AUtf16FileIsLabelledAsItIsAndItsOddLastByteLeftOut) {
    // This writes the byte order mark and then each 16-bit unit as two bytes in the chosen order.
    // It also adds one byte too many at the end.
    auto utf16 = [](std::u16string_view text, bool little) {
        std::string out = little ? "\xFF\xFE" : "\xFE\xFF";
        for (char16_t c : text) {
            char low = static_cast<char>(c & 0xFF), high = static_cast<char>(c >> 8);
            out += little ? std::string{low, high} : std::string{high, low};
        }
        return out + "\x0A";  // the odd byte
    };
    for (bool little : {true, false}) {
        SCOPED_TRACE(little ? "le" : "be");
        // The little-endian file is imported and the big-endian one is a dry run, since the flag
        // is !little. The dry run offers the record though the name is stored by then, so both
        // give 1/1/0/0.
        auto r = report("csv_import_customer_bytes", "u.csv", utf16(u"name\n佐藤\n", little), !little);
        EXPECT_EQ(counts(r), "1/1/0/0") << base::write_json(r);
        EXPECT_EQ(r.find("encoding")->as_string(), little ? "utf-16le" : "utf-16be");
    }
    EXPECT_EQ(text("SELECT group_concat(name) FROM customer"), "佐藤");
}

// A quote left open at the end refuses its record with the line it opened
// on; the records before it stand. A record or a cell past its bound is
// refused by its number, and the cells a message quotes are cut.
TEST_F(CsvImportTest, RecordsThatCannotStandAreRefusedAndTheOthersImported) {
    const std::string long_name(80, 'n');
    // The records in turn are a good one, one with a cell of 70,000 bytes, one of 1,200,000 bytes
    // after a blank line, and one whose quote never closes. The blank line is not counted as a
    // record, which leaves a total of 4.
    auto r = report("csv_import_customer_bytes", "c.csv",
                    "name,email\n佐藤,\n\"" + std::string(70000, 'x') + "\",\n\n" + std::string(600000, ',') +
                        std::string(600000, 'y') + "\n\"鈴木\n,\n",
                    false);
    // The report is cut in the failure message because the refused records are very long.
    EXPECT_EQ(counts(r), "4/1/0/3") << base::write_json(r).substr(0, 2000);
    ASSERT_EQ(error_rows(r), 3u);
    const auto& errors = r.find("errors")->as_array();
    EXPECT_EQ(errors[0].find("reason")->as_string(), "3 行目：長すぎます（1 行は 1 MB、1 つの欄は 64 KB まで）");
    // The number counts records with the header as 1 and passes over the blank line, so the record
    // on the file's fifth line is number 4.
    EXPECT_EQ(errors[1].find("reason")->as_string(), "4 行目：長すぎます（1 行は 1 MB、1 つの欄は 64 KB まで）");
    // This message names the real line on which the quote opened, 6, while the line member below
    // gives the record's number, 5.
    EXPECT_EQ(errors[2].find("reason")->as_string(), "引用符が閉じていません（6 行目から）");
    EXPECT_EQ(std::get<std::uint64_t>(errors[2].find("line")->value), 5u);
    // The open quote takes in everything to the end of the file, line breaks included. The raw
    // text shows that without the quote itself.
    EXPECT_EQ(errors[2].find("raw")->as_string(), "鈴木\n,\n");
    EXPECT_EQ(text("SELECT group_concat(name) FROM customer"), "佐藤");

    // The first record fails on its customer and the second on its product. The second gets that
    // far because its customer was stored by the import above.
    auto purchase = report("csv_import_customer_month_bytes", "m.csv",
                           "name,email,transacted_at,amount_incl,product_name\n" + long_name + ",,2026-01-05,1,\n"
                           "佐藤,,2026-01-05,1," + long_name + "\n",
                           true);
    EXPECT_EQ(counts(purchase), "2/0/0/2");
    const auto& refused = purchase.find("errors")->as_array();
    // A name of 80 characters is quoted as its first 50 and an ellipsis, which keeps a long cell
    // from filling the message.
    const std::string cut = std::string(50, 'n') + "…";
    EXPECT_EQ(refused[0].find("reason")->as_string(),
              "顧客が customer 表に居ません（先に顧客を入れてください）: name=" + cut + " email=");
    EXPECT_EQ(refused[1].find("reason")->as_string(), "商品が product 表に居ません（先に商品を入れてください）: " + cut);
}

// The report lists the first 500 refused records and counts them all.
TEST_F(CsvImportTest, TheReportListsTheFirstFiveHundredRefusedRecords) {
    std::string csv = "name,transacted_at,amount_incl\n";
    // No record has a name, so all 1200 are refused.
    for (int i = 0; i < 1200; ++i) csv += ",2026-01-05,1\n";
    auto r = report("csv_import_customer_month_bytes", "m.csv", csv, true);
    EXPECT_EQ(counts(r), "1200/0/0/1200");
    ASSERT_EQ(error_rows(r), 500u);
    const auto& errors = r.find("errors")->as_array();
    EXPECT_EQ(std::get<std::uint64_t>(errors.front().find("line")->value), 2u);
    EXPECT_EQ(std::get<std::uint64_t>(errors.back().find("line")->value), 501u);
}

TEST_F(CsvImportTest, ABytesArrayWithAValueBeyondAByteIsRejectedBeforeAnyWork) {
    // 65 fits a byte and 256 is the first value that doesn't. The call is refused while its
    // arguments are read, so it gives an error and not a report.
    auto reply = tools::call(d, "csv_import_atmark_bytes", "{\"filename\":\"a.csv\",\"bytes\":[65,256],\"dryRun\":true}");
    ASSERT_FALSE(reply);
    EXPECT_NE(reply.error().find("invalid args `bytes`"), std::string::npos) << reply.error();
}

}  // namespace

namespace {

// A database the program has opened but not yet upgraded holds only the
// first tables: the import brings the added columns in itself.
TEST(CsvImportOnOldDatabase, AddsTheColumnsItWrites) {
    test_support::TempFolder folder{"csv-old-db"};
    store::AppState state{(folder.path() / "torvanel.db").string()};
    {
        // The block closes this connection before the command opens its own. Just the core schema
        // is applied, which gives the state of an old database.
        auto db = store::open_db(state.db_path);
        ASSERT_TRUE(db);
        ASSERT_TRUE(store::apply_core_schema(*db));
    }
    shell::AppHandle app;
    dispatch::Dispatcher d{app::command_table(), {&state, &app}};
    // The file has a first_paid_at value, so the import must write that column as well as the
    // name.
    auto reply = tools::call(d, "csv_import_customer_bytes",
                             "{\"filename\":\"c.csv\",\"bytes\":" + byte_array("name,first_paid_at\nA,2026-01-01\n") +
                                 ",\"dryRun\":false}");
    ASSERT_TRUE(reply) << reply.error();
    EXPECT_NE(reply->find("\"inserted\":1"), std::string::npos) << *reply;
}

TEST(UtageSalesCsv, PlainNumberTexts) {
    // The values stand on both sides of each new digit group, such as 999 and 1000, where a
    // thousands separator would show. The smallest value matters because its positive counterpart
    // doesn't fit the type, so a formatter can't simply negate it.
    const std::int64_t values[] = {0, 7, 999, 1000, 100000, 1234567, -1, -999, -1000, -1234567,
                                   std::numeric_limits<std::int64_t>::max(), std::numeric_limits<std::int64_t>::min()};
    for (std::int64_t v : values) EXPECT_EQ(sales::format_i64(v), std::to_string(v)) << v;
    // The literal checks the smallest value without relying on std::to_string.
    EXPECT_EQ(sales::format_i64(std::numeric_limits<std::int64_t>::min()), "-9223372036854775808");
}

}  // namespace
