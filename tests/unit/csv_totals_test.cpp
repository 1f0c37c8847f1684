// A customer file with cumulative totals and a purchases file of the same
// customers, imported through the real importers into a real database
// file: each customer's total, in every reader, is the sum of his purchases.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <map>
#include <string>

#include "app/command_table.hpp"
#include "base/clock.hpp"
#include "base/json.hpp"
#include "base/json_read.hpp"
#include "base/value_read.hpp"
#include "call_driver.hpp"
#include "datastore/health_snapshot.hpp"
#include "sales/csv_importers.hpp"
#include "sales/csv_samples.hpp"
#include "store/db.hpp"
#include "temp_folder.hpp"

namespace {

// The purchases of the page's purchases sample, one per customer.
const std::map<std::string, std::int64_t> kSamplePurchases{
    {"青木 陽子", 1200000}, {"石田 健", 600000}, {"上野 真理", 4980}};
constexpr std::int64_t kSampleSum = 1200000 + 600000 + 4980;

struct CsvTotalsTest : ::testing::Test {
    test_support::TempFolder folder{"csv-totals"};
    store::AppState state{(folder.path() / "torvanel.db").string()};
    shell::AppHandle app;
    dispatch::Dispatcher d{app::command_table(), {&state, &app}};

    void SetUp() override {
        setenv("TZ", "Asia/Tokyo", 1);
        tzset();
        base::fix_now_for_tests(base::Clock::from_time_t(1788000000));  // 2026-08-29 in Tokyo
    }
    void TearDown() override { base::fix_now_for_tests(std::nullopt); }

    // One import as the page's commands run it, through the real importer.
    sales::CsvImportReport import(sales::CsvImportFn importer, const std::string& kind, bool dry_run = false) {
        auto text = sales::csv_sample_get({kind});
        EXPECT_TRUE(text) << text.error();
        auto db = sales::ensure_csv_unique_keys(state.db_path, sales::kPurchaseTableKey);
        EXPECT_TRUE(db) << db.error();
        if (!text || !db) return {};
        auto report = importer(*db, {*text, "csv:" + kind + ".csv", dry_run, "utf-8"});
        EXPECT_TRUE(report) << report.error();
        EXPECT_EQ(report ? report->skipped_error : 1, 0u) << kind;
        return report ? *report : sales::CsvImportReport{};
    }
    base::Json answer(std::string_view command, std::string_view args = "{}") {
        auto reply = tools::call(d, command, args);
        EXPECT_TRUE(reply) << command << ": " << reply.error();
        auto json = base::parse_json_value(reply ? *reply : "null");
        EXPECT_TRUE(json) << command;
        return json ? *json : base::Json(nullptr);
    }
    std::int64_t scalar(const std::string& sql) {
        auto db = store::open_db(state.db_path);
        auto stmt = store::Stmt::prepare(*db, sql);
        if (!stmt || !stmt->next_row().value_or(false)) return -1;
        return sqlite3_column_int64(stmt->get(), 0);
    }
};

std::int64_t integer(const base::Json& object, std::string_view key) {
    const base::Json* v = object.find(key);
    auto n = v ? base::read_i64(*v) : base::Read<std::int64_t>(std::unexpected(std::string("missing")));
    return n ? *n : -1;
}

const base::JsonArray& list(const base::Json& object, std::string_view key) {
    static const base::JsonArray none;
    const base::Json* v = object.find(key);
    return v && v->is_array() ? v->as_array() : none;
}

// Every reader agrees with the purchases: the X-ray, the gauges' customers,
// each customer's and all customers' monthly series, and the data check.
void expect_totals_are_the_purchases(CsvTotalsTest& t) {
    auto bubble = t.answer("kokyaku_bubble");
    ASSERT_EQ(list(bubble, "customers").size(), kSamplePurchases.size()) << base::write_json(bubble);
    for (const auto& in_gauges : list(bubble, "customers")) {
        const std::string name = in_gauges.find("name")->as_string();
        SCOPED_TRACE(name);
        ASSERT_TRUE(kSamplePurchases.contains(name));
        const std::int64_t id = integer(in_gauges, "id");
        auto xray = t.answer("kokyaku_xray_get", "{\"customerId\":" + std::to_string(id) + "}");
        EXPECT_EQ(integer(xray, "total_paid"), kSamplePurchases.at(name));
        EXPECT_EQ(integer(xray, "purchases"), 1);
        EXPECT_EQ(integer(in_gauges, "total_paid"), kSamplePurchases.at(name));
        EXPECT_EQ(integer(in_gauges, "purchases"), 1);
        EXPECT_EQ(integer(in_gauges, "class"), integer(xray, "class"));
        std::int64_t series_sum = 0;
        auto series = t.answer("kokyaku_monthly_series", "{\"customerId\":" + std::to_string(id) + "}");
        for (const auto& month : list(series, "months")) series_sum += integer(month, "amount");
        EXPECT_EQ(series_sum, kSamplePurchases.at(name));
    }
    std::int64_t all_sum = 0, all_purchases = 0;
    auto series = t.answer("kokyaku_monthly_series");
    for (const auto& month : list(series, "months")) {
        all_sum += integer(month, "amount");
        all_purchases += integer(month, "purchases");
    }
    EXPECT_EQ(all_sum, kSampleSum);
    EXPECT_EQ(all_purchases, 3);
    std::int64_t in_groups = 0;
    for (const auto& group : list(bubble, "groups")) in_groups += integer(group, "avg_total") * integer(group, "count");
    EXPECT_LE(in_groups, kSampleSum);  // averages truncate
    EXPECT_GT(in_groups, kSampleSum - 3);

    auto check = t.answer("bansou_tenken_snapshot");
    EXPECT_EQ(integer(check, "n_customer_double_counted"), 0);
    EXPECT_EQ(integer(check, "n_customer"), 3);
    EXPECT_EQ(integer(t.answer("data_status"), "customer_month"), 3);
}

TEST_F(CsvTotalsTest, TheSamplesInThePagesOrderCountEachPurchaseOnce) {
    EXPECT_EQ(import(sales::import_customer_csv, "customer").replaced_aggregates, 0u);
    EXPECT_EQ(import(sales::import_product_csv, "product").inserted, 4u);
    // Each customer's total stands as one aggregated row until his purchases come.
    EXPECT_EQ(scalar("SELECT SUM(amount_incl) FROM customer_month"), kSampleSum);
    auto dry = import(sales::import_customer_month_csv, "customer_month", true);
    EXPECT_EQ(dry.replaced_aggregates, 3u);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM customer_month"), 3);  // the dry run stored and removed nothing
    auto real = import(sales::import_customer_month_csv, "customer_month");
    EXPECT_EQ(real.inserted, 3u);
    EXPECT_EQ(real.replaced_aggregates, 3u);
    expect_totals_are_the_purchases(*this);

    // A customer file again adds no total beside the purchases, nor does a
    // dry run of it count anything to replace.
    EXPECT_EQ(import(sales::import_customer_csv, "customer", true).replaced_aggregates, 0u);
    auto again = import(sales::import_customer_csv, "customer");
    EXPECT_EQ(again.skipped_existing, 3u);
    EXPECT_EQ(again.replaced_aggregates, 0u);
    EXPECT_EQ(import(sales::import_customer_month_csv, "customer_month").replaced_aggregates, 0u);
    expect_totals_are_the_purchases(*this);
}

TEST_F(CsvTotalsTest, PurchasesFirstThenTheCustomerFileAddsNoTotal) {
    // The customers without totals, their purchases, then the full file.
    {
        auto db = sales::ensure_csv_unique_keys(state.db_path, sales::kCustomerTableKey);
        ASSERT_TRUE(db) << db.error();
        auto names = sales::import_customer_csv(
            *db, {"name,email\n青木 陽子,yoko.aoki@example.jp\n石田 健,ken.ishida@example.jp\n上野 真理,mari.ueno@example.jp\n",
                  "csv:names.csv", false, "utf-8"});
        ASSERT_TRUE(names) << names.error();
    }
    import(sales::import_product_csv, "product");
    EXPECT_EQ(import(sales::import_customer_month_csv, "customer_month").replaced_aggregates, 0u);
    EXPECT_EQ(import(sales::import_customer_csv, "customer").replaced_aggregates, 0u);
    expect_totals_are_the_purchases(*this);
}

// A file from before: both the totals and the purchases stored. The data
// check counts the customers counted twice; the purchases file imported
// again replaces their totals, also when all its purchases were there.
TEST_F(CsvTotalsTest, TotalsStoredBesidePurchasesAreCountedAndGiveWayToThePurchasesFile) {
    import(sales::import_customer_csv, "customer");
    import(sales::import_product_csv, "product");
    import(sales::import_customer_month_csv, "customer_month");
    {
        auto db = store::open_torvanel_db(state.db_path);
        ASSERT_TRUE(db) << store::message(db.error());
        ASSERT_TRUE(store::run_script(*db, "INSERT INTO customer_month (source, genre, customer_id, transacted_at, "
                                           "amount_incl, memo) SELECT 'csv:customer.csv', 'customer', id, first_paid_at, "
                                           "1000, 'csv:累計購入額（合計を初回日に集約）' FROM customer WHERE name <> '上野 真理'"));
    }
    EXPECT_EQ(integer(answer("bansou_tenken_snapshot"), "n_customer_double_counted"), 2);
    // The customer file alone replaces them too.
    EXPECT_EQ(import(sales::import_customer_csv, "customer", true).replaced_aggregates, 2u);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM customer_month"), 5);
    auto again = import(sales::import_customer_month_csv, "customer_month");
    EXPECT_EQ(again.skipped_existing, 3u);
    EXPECT_EQ(again.replaced_aggregates, 2u);
    expect_totals_are_the_purchases(*this);
}

}  // namespace
