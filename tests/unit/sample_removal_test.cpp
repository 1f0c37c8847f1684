// The sample's removal after the user worked with the sample in: each round
// installs the sample over the same rows of the user's, does one piece of
// the user's own work, removes the sample, and compares every table with a
// twin of the database that did the same work without the sample ever in.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "app/command_table.hpp"
#include "base/json.hpp"
#include "sample/sample_books.hpp"
#include "sample/sample_removal.hpp"
#include "mf_reports.hpp"
#include "sample_db_dump.hpp"
#include "shipped_sample.hpp"
#include "store/db.hpp"
#include "user_store.hpp"

namespace {

namespace fs = std::filesystem;
using test_support::UserStore;

constexpr std::string_view kEmpty = "ok {\"has_data\":false,\"installed\":false,\"installed_at\":null,\"rows\":0}";
constexpr std::string_view kRefusedOverData =
    "error \"すでにデータが入っているので、サンプルは入れません（自社のデータの上には重ねません）\"";

// What the user had before the install: rows that do not stop it, some of
// them under ids the sample's rows take (product 1, atmark 1, the
// classification's row 1, the thresholds), one under a name a sample row
// takes by the importers' unique key (定番コース), some under neither.
void own_rows_before_install(UserStore& s) {
    s.run("INSERT INTO product (id, source, name, price) VALUES (1, 'manual', '手作りの品', 1234), (50, 'manual', '別の品', 800);"
          "INSERT INTO atmark (id, source, month, gross_profit, headcount) VALUES (1, 'csv', '2019-01', 900000, 2), "
          "(40, 'csv', '2019-02', 910000, 2);"
          "INSERT INTO axis (source, axis_type, decided_at, content) VALUES ('torvanel_settings', 'cpf', '2023-01-01', 'P');");
    s.run("INSERT INTO product (source, name, price) VALUES ('manual', '定番コース', 16000)");
    s.ok("mapping_set", R"({"items":[{"account_name":"仕入高","kind":"fixed"}]})");
    s.ok("settings_set_thresholds", R"({"industryTemplate":"shokuhin"})");
    s.ok("sample_data_status", "{}");
}

constexpr std::string_view kOwnCustomer = "name,email,first_paid_at,total_paid_amount\n山田 花子,hanako@example.com,2025-01-10,50000\n";

struct Round {
    const char* name;
    std::function<void(UserStore&)> with_sample;
    // What the same wish makes without the sample; none: the same work.
    std::function<void(UserStore&)> without_sample = nullptr;
};

const Round kRounds[] = {
    {"nothing", [](UserStore&) {}},
    {"a DIVUV rebuild", [](UserStore& s) { s.ok("divuv_rebuild", "{}"); }},
    {"a classification saved",
     [](UserStore& s) {
         s.ok("mapping_set", R"({"items":[{"account_name":"仕入高","kind":"variable"},{"account_name":"研修費","kind":"future"}]})");
     }},
    {"thresholds set",
     [](UserStore& s) {
         s.ok("settings_set_thresholds", R"({"industryTemplate":"service","thresholdAmount":88000,"thresholdLapse":200,)"
                                         R"("thresholdStayLow":80,"thresholdStayHi":190,"fiscalMonth":3})");
     }},
    {"own products imported",
     [](UserStore& s) { s.import("csv_import_product_bytes", "products.csv", "name,price\n新しい品,3000\n"); }},
    {"own customers imported",
     [](UserStore& s) { s.import("csv_import_customer_bytes", "customers.csv", kOwnCustomer); }},
    // One purchase names the user's own product that a sample row had set
    // aside, one a product only the sample has, one the sample's customer.
    {"own purchases imported",
     [](UserStore& s) {
         s.import("csv_import_customer_bytes", "customers.csv", kOwnCustomer);
         s.import("csv_import_customer_month_bytes", "purchases.csv",
                  "name,email,transacted_at,amount_incl,product_name\n"
                  "山田 花子,hanako@example.com,2025-02-01,12000,\n"
                  "山田 花子,hanako@example.com,2025-03-01,15000,定番コース\n"
                  "山田 花子,hanako@example.com,2025-03-02,30000,季節の特別講座\n"
                  "架空 一郎,ichiro@example.invalid,2025-04-01,9800,\n");
     }},
    // As the fetch stores a report and rebuilds.
    {"own books fetched",
     [](UserStore& s) {
         using namespace test_support;
         std::vector<std::string> columns;
         base::JsonArray sales, rent;
         for (int m = 1; m <= 12; ++m) {
             columns.push_back(std::to_string(m));
             sales.emplace_back(m == 3 ? 2000000 : 0);
             rent.emplace_back(m == 3 ? 150000 : 0);
         }
         columns.insert(columns.end(), {"決算整理", "合計"});
         sales.insert(sales.end(), {0, 2000000});
         rent.insert(rent.end(), {0, 150000});
         ASSERT_GT(store_report(s.state.db_path, "transition_pl",
                                transition_report(2023, "2023-01-01", columns,
                                                  {total_line("売上高合計", sales, {account_line("売上高", sales)}),
                                                   account_line("地代家賃", rent)})),
                   0);
         s.ok("divuv_rebuild", "{}");
     }},
    {"own ＠ months imported",
     [](UserStore& s) {
         s.import("csv_import_atmark_bytes", "atmark.csv", "month,gross_profit,headcount\n2023-01,1000000,3\n2023-02,1100000,3\n");
     }},
    {"a UTAGE label on a sample customer",
     [](UserStore& s) { s.run("INSERT INTO customer_reader_label (customer_id, label_key) VALUES (1, 'tag_vip')"); },
     [](UserStore&) {}},
    {"a consultation about a sample customer and a merge pair of two",
     [](UserStore& s) {
         s.run("INSERT INTO incident (source, happened_at, customer_id) VALUES ('torvanel', '2025-05-01', 1);"
               "INSERT INTO customer_merge_candidate (left_id, right_id, reason) VALUES (1, 2, 'same_name')");
     },
     [](UserStore& s) { s.run("INSERT INTO incident (source, happened_at) VALUES ('torvanel', '2025-05-01')"); }},
    // The import ends the sample first, which brings the user's own row of
    // that name back: the file then adds nothing, as it would without the
    // sample, and the sample stays in until it is removed.
    {"the product set aside at install imported again",
     [](UserStore& s) { s.import("csv_import_product_bytes", "products.csv", "name,price\n手作りの品,2000\n"); }},
};

struct SampleRemovalTest : test_support::ShippedSampleTest {
    SampleRemovalTest() : ShippedSampleTest("sample-removal") {}
    fs::path database(const std::string& name) {
        fs::create_directories(folder.path() / name);
        return folder.path() / name / "torvanel.db";
    }
};

TEST_F(SampleRemovalTest, TheRemovalLeavesWhatTheUsersOwnWorkWouldHaveLeftWithoutTheSample) {
    int n = 0;
    for (const auto& round : kRounds) {
        SCOPED_TRACE(round.name);
        const std::string at = "round" + std::to_string(++n);
        UserStore real(database(at));
        own_rows_before_install(real);
        UserStore twin(database(at + "-twin"));
        {
            auto db = store::open_db(real.state.db_path);
            ASSERT_TRUE(db);
            ASSERT_TRUE(store::execute_with_params(*db, "VACUUM INTO ?1", {twin.state.db_path}));
        }

        ASSERT_TRUE(real.call("sample_data_install").starts_with("ok {\"copied\":"));
        round.with_sample(real);
        // An import of the owner's ends the sample by itself, as if the
        // removal had come just before it.
        if (real.sample_in()) {
            EXPECT_EQ(real.call("sample_data_remove"), "ok {\"ok\":true}");
        }
        (round.without_sample ? round.without_sample : round.with_sample)(twin);

        EXPECT_EQ(test_support::dump_content(real.state.db_path), test_support::dump_content(twin.state.db_path));
        auto status = twin.call("sample_data_status");
        EXPECT_EQ(real.call("sample_data_status"), status);
        // Again empty, or the user's own data, as the twin.
        if (status == kEmpty) {
            EXPECT_TRUE(real.call("sample_data_install").starts_with("ok {\"copied\":"));
        } else {
            EXPECT_TRUE(status.starts_with("ok {\"has_data\":true,\"installed\":false,")) << status;
            EXPECT_EQ(real.call("sample_data_install"), kRefusedOverData);
        }
    }
}

TEST_F(SampleRemovalTest, ARebuildWithTheSampleInLeavesNothingBehind) {
    UserStore s(database("rebuild"));
    ASSERT_TRUE(s.call("sample_data_install").starts_with("ok "));
    s.ok("divuv_rebuild", "{}");
    EXPECT_EQ(s.call("sample_data_remove"), "ok {\"ok\":true}");
    EXPECT_EQ(s.call("sample_data_status"), kEmpty);
    EXPECT_EQ(s.rows("SELECT (SELECT COUNT(*) FROM divuv), (SELECT COUNT(*) FROM seiri_incident)"), "1:0|1:0|\n");
}

TEST_F(SampleRemovalTest, TheClassificationAndThresholdsSavedWithTheSampleInAreTheOnesLeft) {
    UserStore s(database("settings"));
    s.ok("mapping_set", R"({"items":[{"account_name":"仕入高","kind":"fixed"}]})");
    ASSERT_TRUE(s.call("sample_data_install").starts_with("ok "));
    s.ok("mapping_set", R"({"items":[{"account_name":"仕入高","kind":"variable"},{"account_name":"研修費","kind":"future"}]})");
    s.ok("settings_set_thresholds", R"({"thresholdAmount":88000,"fiscalMonth":3})");
    EXPECT_EQ(s.call("sample_data_remove"), "ok {\"ok\":true}");
    EXPECT_EQ(s.rows("SELECT account_name, kind FROM expense_mapping ORDER BY account_name"),
              "3:仕入高|3:variable|\n3:研修費|3:future|\n");
    EXPECT_EQ(s.rows("SELECT threshold_amount, fiscal_month FROM customer_settings"), "1:88000|1:3|\n");
}

TEST_F(SampleRemovalTest, AnInstallNotedWithoutItsEndOrItsCopyOfTheThresholdsStillComesOut) {
    // As an earlier version noted it: the written rows and the kept ones only.
    UserStore s(database("earlier"));
    ASSERT_TRUE(s.call("sample_data_install").starts_with("ok "));
    s.run("DROP TABLE sample_last_row; DROP TABLE sample_wrote_customer_settings");
    EXPECT_EQ(s.call("sample_data_remove"), "ok {\"ok\":true}");
    EXPECT_EQ(s.call("sample_data_status"), kEmpty);
    EXPECT_EQ(s.rows("SELECT name FROM sqlite_master WHERE name LIKE 'sample\\_%' ESCAPE '\\'"), "");
}

TEST_F(SampleRemovalTest, EveryColumnThatPointsAtASampleTableIsOneTheRemovalFollows) {
    UserStore s(database("schema"));
    s.import("csv_import_product_bytes", "products.csv", "name\n品\n");  // the importers' own keys too
    std::set<std::string> followed;
    for (const auto& ref : sample::kSampleReferences)
        followed.insert(std::string(ref.table) + "." + std::string(ref.column) + "→" + std::string(ref.parent));
    auto db = store::open_db(s.state.db_path);
    ASSERT_TRUE(db);
    int checked = 0;
    for (const auto& link : test_support::first_column(
             *db, "SELECT m.name || '.' || f.\"from\" || '→' || f.\"table\" FROM sqlite_master m, "
                  "pragma_foreign_key_list(m.name) f WHERE m.type = 'table'")) {
        std::string parent = link.substr(link.find("→") + std::string_view("→").size());
        bool to_sample = false;
        for (auto t : sample::kSampleTables) to_sample = to_sample || parent == t;
        if (!to_sample) continue;
        EXPECT_TRUE(followed.contains(link)) << link;
        ++checked;
    }
    EXPECT_GE(checked, 4);
}

}  // namespace
