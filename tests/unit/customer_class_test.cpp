/*
 * Checks how customers fall into classes 1 to 5, active or lapsed, and how those classes are
 * averaged. The table of cases is stored as customers and purchases through the fixture, a single
 * customer_status_pass reads them back, and its rows are compared in insertion order with the
 * unfilled cases stepped over. A second test edits and then deletes the settings row between
 * passes. The grouping test needs no database: it hands sums straight to collect_class_groups and
 * compares the JSON.
 */
#include <gtest/gtest.h>

#include "base/json.hpp"
#include "customers/class_groups.hpp"
#include "customers/class_rule.hpp"
#include "customers_fixture.hpp"

namespace {

using CustomerClass = test_support::CustomersDb;

struct Purchase {
    const char* date;
    std::int64_t amount;
};

// The default thresholds (70,000 yen; lapse 240, stay 90 to 210 days) and
// today 2024-08-07.
struct ClassCase {
    // Doubles as the customer's name and as the text shown when a check fails.
    const char* what;
    const char* first_paid_at;  // nullptr: NULL
    std::vector<Purchase> purchases;
    // Set when the pass gives the customer no row and only counts it; the expected values below
    // then keep their defaults and are not compared.
    bool unfilled;
    std::int64_t klass = 0;
    bool active = false;
    std::int64_t stay_days = 0;
    const char* first = "";  // the first date the pass chose
};

// The limits are inclusive. 2023-12-11 is 240 days before today and has lapsed, while 2023-12-12
// at 239 days is active. A stay of 89 days gives class 4 even with 100,001 yen; from 90 days the
// total decides between 2 and 3, and from 210 days between 2 and 1. A stay runs from the chosen
// first date, so 2023-05-01 to 2023-06-20 makes 50 days.
const std::vector<ClassCase> kCases = {
    {"one purchase day, any total", nullptr, {{"2024-08-01", 10000}, {"2024-08-01", 500000}}, false, 5, true, 0,
     "2024-08-01"},
    {"days since last equal to the lapse", nullptr, {{"2023-12-11", 1000}}, false, 5, false, 0, "2023-12-11"},
    {"one day short of the lapse", nullptr, {{"2023-12-12", 1000}}, false, 5, true, 0, "2023-12-12"},
    {"stay equal to stay_low, below the amount", nullptr, {{"2024-05-09", 1000}, {"2024-08-07", 1000}}, false, 2,
     true, 90, "2024-05-09"},
    {"stay equal to stay_low, the amount reached", nullptr, {{"2024-05-09", 60000}, {"2024-08-07", 10000}}, false, 3,
     true, 90, "2024-05-09"},
    {"one day short of stay_low", nullptr, {{"2024-05-10", 100000}, {"2024-08-07", 1}}, false, 4, true, 89,
     "2024-05-10"},
    {"total equal to the amount", nullptr, {{"2024-03-10", 70000}, {"2024-08-07", 0}}, false, 3, true, 150,
     "2024-03-10"},
    {"2024-01-10 to 2024-08-07 with 70,000", nullptr, {{"2024-01-10", 69000}, {"2024-08-07", 1000}}, false, 1, true,
     210, "2024-01-10"},
    {"2024-01-10 to 2024-08-07 with 69,999", nullptr, {{"2024-01-10", 68999}, {"2024-08-07", 1000}}, false, 2, true,
     210, "2024-01-10"},
    {"first_paid_at before the purchases", "2023-05-01", {{"2023-06-01", 5000}, {"2023-06-20", 5000}}, false, 4,
     false, 50, "2023-05-01"},
    {"time of day: the shorter text sorts first", "2023-05-01 09:00:00", {{"2023-05-01", 5000}}, false, 5, false, 0,
     "2023-05-01"},
    {"an empty first_paid_at is passed over", "", {{"2024-07-01", 5000}}, false, 5, true, 0, "2024-07-01"},
    {"purchases after today", nullptr, {{"2024-09-01", 5000}, {"2024-10-01", 5000}}, false, 4, true, 30,
     "2024-09-01"},
    {"no purchases, first_paid_at set", "2024-01-01", {}, true},
    {"no purchases at all", nullptr, {}, true},
    {"a zero total", "2024-01-01", {{"2024-02-01", 5000}, {"2024-03-01", -5000}}, true},
};

TEST_F(CustomerClass, EdgeCasesOfTheRule) {
    std::vector<std::int64_t> ids;
    for (const auto& c : kCases) {
        auto id = add_customer(c.what, nullptr,
                               c.first_paid_at ? store::SqlValue(std::string(c.first_paid_at)) : store::SqlValue(nullptr));
        for (const auto& p : c.purchases) add_purchase(id, std::string(p.date), p.amount);
        ids.push_back(id);
    }
    auto pass = customers::customer_status_pass(db);
    ASSERT_TRUE(pass) << pass.error();
    EXPECT_EQ(pass->today, "2024-08-07");
    std::int64_t unfilled = 0;
    // Moves only on filled cases, because the pass returns no row for the others; i and at drift
    // apart after the first unfilled one.
    std::size_t at = 0;
    for (std::size_t i = 0; i < kCases.size(); ++i) {
        const auto& c = kCases[i];
        if (c.unfilled) {
            ++unfilled;
            continue;
        }
        ASSERT_LT(at, pass->rows.size());
        const auto& row = pass->rows[at++];
        EXPECT_EQ(row.id, ids[i]) << c.what;
        EXPECT_EQ(row.figures.klass, c.klass) << c.what;
        EXPECT_EQ(row.figures.active, c.active) << c.what;
        EXPECT_EQ(row.figures.stay_days, c.stay_days) << c.what;
        EXPECT_EQ(row.first_paid_at, c.first) << c.what;
    }
    // Catches surplus rows, such as an unfilled customer that got a row after all.
    EXPECT_EQ(at, pass->rows.size());
    EXPECT_EQ(pass->unfilled, unfilled);
}

TEST_F(CustomerClass, EmptyTableAndChangedThresholds) {
    auto pass = customers::customer_status_pass(db);
    ASSERT_TRUE(pass);
    EXPECT_TRUE(pass->rows.empty());
    EXPECT_EQ(pass->unfilled, 0);
    EXPECT_EQ(pass->thresholds, (store::Thresholds{70000, 240, 90, 210}));

    // A threshold changed in the row counts at the next pass.
    auto id = add_customer("a");
    add_purchase(id, std::string("2024-08-01"), 100);
    // The purchase of 2024-08-01 is 6 days old, so a lapse of 6 is just reached and the customer
    // turns inactive.
    exec("UPDATE customer_settings SET threshold_lapse = 6 WHERE id = 1");
    pass = customers::customer_status_pass(db);
    ASSERT_TRUE(pass);
    ASSERT_EQ(pass->rows.size(), 1u);
    EXPECT_FALSE(pass->rows[0].figures.active);

    // Without the settings row the pass fails; it does not fall back to default thresholds.
    exec("DELETE FROM customer_settings");
    EXPECT_EQ(customers::customer_status_pass(db).error(), "Query returned no rows");
}

TEST(ClassGroups, CountsAndAveragesPerClassAndActivity) {
    // 100 / 3 gives 33, and the third figure feeds both day averages, 10 / 3 giving 3. A group
    // with a count of 0 must answer zeros instead of dividing.
    auto groups = customers::collect_class_groups({{{2, true}, {3, 100, 10}}, {{5, false}, {0, 0, 0}}});
    ASSERT_EQ(groups.size(), 2u);
    EXPECT_EQ(base::write_json(groups[0]),
              R"({"active":true,"avg_days_since_first":3,"avg_stay_days":3,"avg_total":33,"class":2,"count":3})");
    EXPECT_EQ(base::write_json(groups[1]),
              R"({"active":false,"avg_days_since_first":0,"avg_stay_days":0,"avg_total":0,"class":5,"count":0})");
    auto negative = customers::collect_class_groups({{{1, true}, {3, -100, -10}}});
    EXPECT_EQ(*negative[0].find("avg_total"), base::Json(-33));  // toward zero
}

}  // namespace
