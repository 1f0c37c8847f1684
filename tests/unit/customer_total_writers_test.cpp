// A customer's cumulative total from the customer file and her real
// purchases, brought in by each path that writes purchases, in either order,
// on a real database file with the fake UTAGE and Stripe services: her
// total_paid is her real purchases alone, and the data check counts no
// customer twice.
#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "base/json.hpp"
#include "base/json_read.hpp"
#include "base/value_read.hpp"
#include "sales/csv_importers.hpp"
#include "sales/stripe_import.hpp"
#include "sales/uriage_refresh.hpp"
#include "sales/utage_import.hpp"
#include "sales_fixture.hpp"

namespace {

using namespace test_support;

const std::string kUtageKey = "utage_key_0123456789_abcdefghijklmnop";
const std::string kStripeKey = "sk_test_51abcdefGHIJ";
constexpr std::string_view kEmail = "hanako@example.jp";

// Her total, 30,000 yen, against her real purchases of 10,000 and 15,000 yen.
constexpr std::int64_t kTotal = 30000;
constexpr std::int64_t kRealSales = 25000;
constexpr std::string_view kTotalFile =
    "name,email,first_paid_at,total_paid_amount\n山田 花子,hanako@example.jp,2024-01-10,30000\n";
constexpr std::string_view kNameFile = "name,email\n山田 花子,hanako@example.jp\n";
constexpr std::string_view kPurchasesFile =
    "name,email,transacted_at,amount_incl\n山田 花子,hanako@example.jp,2024-02-01,10000\n"
    "山田 花子,hanako@example.jp,2024-03-01,15000\n";
constexpr std::string_view kUtageSalesFile =
    "売上日時,金額,ステータス,メールアドレス,商品\n2024-02-01 10:00:00,10000,支払完了,hanako@example.jp,講座\n"
    "2024-03-01 10:00:00,15000,支払完了,Hanako@example.jp,講座\n";
// Her total as an exported purchases file brings it back.
constexpr std::string_view kTotalAsPurchase =
    "name,email,transacted_at,amount_incl,memo\n"
    "山田 花子,hanako@example.jp,2024-01-10,30000,csv:累計購入額（合計を初回日に集約）\n";

// Five other customers' purchases fill the import's preview, so that hers
// after them wait to be written together while her total, in the same file,
// is written at once.
constexpr std::string_view kOthersFile =
    "name,email\n他1,\n他2,\n他3,\n他4,\n他5,\n山田 花子,hanako@example.jp\n";
constexpr std::string_view kQueuedPurchasesThenTotal =
    "name,email,transacted_at,amount_incl,memo\n他1,,2024-02-01,1,\n他2,,2024-02-01,1,\n他3,,2024-02-01,1,\n"
    "他4,,2024-02-01,1,\n他5,,2024-02-01,1,\n山田 花子,hanako@example.jp,2024-02-01,10000,\n"
    "山田 花子,hanako@example.jp,2024-03-01,15000,\n"
    "山田 花子,hanako@example.jp,2024-01-10,30000,csv:累計購入額（合計を初回日に集約）\n";

struct Writers : SalesDbTest {
    test_fakes::FakeUtage utage{kUtageKey};
    test_fakes::FakeStripe stripe{kStripeKey};
    EnvVar utage_base{"TORVANEL_UTAGE_BASE", utage.base().c_str()};
    EnvVar stripe_base{"TORVANEL_STRIPE_BASE", stripe.base().c_str()};
    FakeUtageTiming clock;
    std::uint64_t replaced = 0;  // what the CSV reports say they replaced

    Writers() {
        EXPECT_TRUE(store::cred_set("utage_api_key", kUtageKey));
        EXPECT_TRUE(store::cred_set("stripe_secret_key", kStripeKey));
        // She is a subscriber at UTAGE too, and pays by card.
        utage.add_funnel({"f1", "講座", ""},
                         {base::JsonObject{{"sei", "山田"}, {"mei", "花子"}, {"mail", std::string(kEmail)}}});
        stripe.set_charges({base::JsonObject{{"id", "ch_1"},
                                             {"created", 1'717'200'000},  // 2024-06-01
                                             {"currency", "jpy"},
                                             {"status", "succeeded"},
                                             {"amount", 10000},
                                             {"amount_refunded", 0},
                                             {"billing_details", base::JsonObject{{"email", std::string(kEmail)}}}}});
    }

    void csv(sales::CsvImportFn importer, std::string_view text) {
        auto db = sales::ensure_csv_unique_keys(state.db_path, sales::kCustomerTableKey);
        ASSERT_TRUE(db) << db.error();
        auto report = importer(*db, {text, "csv:file.csv", false, "utf-8"});
        ASSERT_TRUE(report) << report.error();
        EXPECT_EQ(report->skipped_error, 0u) << text;
        replaced += report->replaced_aggregates;
    }
    base::Json answer(const char* command, const std::string& args = "{}") {
        auto reply = tools::call(d, command, args);
        EXPECT_TRUE(reply) << command << ": " << reply.error();
        auto json = base::parse_json_value(reply ? *reply : "null");
        return json ? *json : base::Json(nullptr);
    }
    std::int64_t integer(const base::Json& object, std::string_view key) {
        const base::Json* v = object.find(key);
        auto n = v ? base::read_i64(*v) : base::Read<std::int64_t>(std::unexpected(std::string("missing")));
        return n ? *n : -1;
    }
    std::int64_t total_paid() {
        auto id = count("SELECT id FROM customer WHERE email = 'hanako@example.jp'");
        return integer(answer("kokyaku_xray_get", "{\"customerId\":" + std::to_string(id) + "}"), "total_paid");
    }
};

using Step = std::function<void(Writers&)>;
const Step kTotalImport = [](Writers& t) { t.csv(sales::import_customer_csv, kTotalFile); };
const Step kNameImport = [](Writers& t) { t.csv(sales::import_customer_csv, kNameFile); };
const Step kPurchasesImport = [](Writers& t) { t.csv(sales::import_customer_month_csv, kPurchasesFile); };
const Step kTotalAsPurchaseImport = [](Writers& t) { t.csv(sales::import_customer_month_csv, kTotalAsPurchase); };
const Step kOthersImport = [](Writers& t) { t.csv(sales::import_customer_csv, kOthersFile); };
const Step kQueuedPurchasesThenTotalImport = [](Writers& t) {
    t.csv(sales::import_customer_month_csv, kQueuedPurchasesThenTotal);
};
const Step kUtageSalesImport = [](Writers& t) { t.csv(sales::import_utage_sales_csv, kUtageSalesFile); };
const Step kUtageFetch = [](Writers& t) {
    auto r = sales::run_utage_import(t.state, "2024-01-01", "2024-12-31", t.clock.timing());
    ASSERT_TRUE(r) << r.error();
};
const Step kDailyRefresh = [](Writers& t) {
    auto r = sales::refresh_month_sales(t.state, t.clock.timing());
    ASSERT_TRUE(r) << r.error();
};
// Her total stored beside her purchases, as a database from before holds it.
const Step kTotalStoredBeside = [](Writers& t) {
    t.sql("INSERT INTO customer_month (source, genre, customer_id, transacted_at, amount_incl, memo) SELECT "
          "'csv:file.csv', 'customer', id, '2024-01-10', 30000, 'csv:累計購入額（合計を初回日に集約）' FROM customer");
    EXPECT_EQ(t.integer(t.answer("bansou_tenken_snapshot"), "n_customer_double_counted"), 1);
};
const Step kStripeFetch = [](Writers& t) {
    auto r = sales::run_stripe_import(t.state, "2024-06-01", "2024-06-30");
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->inserted, 1);
};

struct Case {
    std::string what;
    std::vector<Step> steps;
    std::int64_t total_paid;
    std::uint64_t replaced;  // by the CSV imports among the steps
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.what; }

struct CustomerTotalWriters : Writers, ::testing::WithParamInterface<Case> {};

TEST_P(CustomerTotalWriters, CountHerPurchasesOnce) {
    for (const auto& step : GetParam().steps) {
        step(*this);
        if (HasFatalFailure()) return;
    }
    EXPECT_EQ(total_paid(), GetParam().total_paid);
    EXPECT_EQ(integer(answer("bansou_tenken_snapshot"), "n_customer_double_counted"), 0);
    EXPECT_EQ(replaced, GetParam().replaced);
}

INSTANTIATE_TEST_SUITE_P(
    Paths, CustomerTotalWriters,
    ::testing::Values(
        Case{"total_then_purchases_file", {kTotalImport, kPurchasesImport}, kRealSales, 1},
        Case{"total_then_utage_sales_file_then_utage_fetch", {kTotalImport, kUtageSalesImport, kUtageFetch},
             kRealSales, 0},
        Case{"total_then_utage_sales_file_then_daily_refresh", {kTotalImport, kUtageSalesImport, kDailyRefresh},
             kRealSales, 0},
        Case{"total_counted_twice_from_before_then_utage_fetch",
             {kTotalImport, kUtageSalesImport, kUtageFetch, kTotalStoredBeside, kUtageFetch}, kRealSales, 0},
        // The sales file writes payments; they become her purchases at the
        // UTAGE fetch, and Stripe's charges never do: her total stands.
        Case{"total_then_utage_sales_file_alone", {kTotalImport, kUtageSalesImport}, kTotal, 0},
        Case{"total_then_stripe_fetch", {kTotalImport, kStripeFetch}, kTotal, 0},
        // The total after her purchases adds nothing beside them.
        Case{"purchases_file_then_total", {kNameImport, kPurchasesImport, kTotalImport}, kRealSales, 0},
        Case{"utage_sales_and_fetch_then_total", {kUtageSalesImport, kUtageFetch, kTotalImport}, kRealSales, 0},
        Case{"purchases_file_then_her_total_as_a_purchase",
             {kNameImport, kPurchasesImport, kTotalAsPurchaseImport}, kRealSales, 0},
        Case{"her_purchases_waiting_to_be_written_then_her_total_in_the_same_file",
             {kOthersImport, kQueuedPurchasesThenTotalImport}, kRealSales, 0},
        Case{"her_total_as_a_purchase_then_purchases_file",
             {kNameImport, kTotalAsPurchaseImport, kPurchasesImport}, kRealSales, 1}),
    [](const ::testing::TestParamInfo<Case>& param) { return param.param.what; });

}  // namespace
