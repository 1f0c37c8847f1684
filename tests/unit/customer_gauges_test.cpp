/*
 * Runs the customer gauge commands against a fixture database and compares their replies, partly
 * as exact text and partly as parsed JSON. Each test stores customers and purchases first, then
 * calls the bubble, status, picker or X-ray command, whose dates are measured from 2024-08-07. The
 * exact texts also fix the key order and the nulls, so a new or renamed key breaks them. Where a
 * reply is parsed, substr(3) first drops the leading "ok ". Together the tests cover empty data,
 * truncated averages, group and picker order, and purchases with a fraction of a yen.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "base/json_read.hpp"
#include "customers_fixture.hpp"

namespace {

using CustomerGauges = test_support::CustomersDb;

// With no customers the replies still carry every key, with empty arrays, has_data false and the
// thresholds in force. The status table keeps its class rows and fills them with zeros.
TEST_F(CustomerGauges, EmptyDatabaseAnswersInByteOrder) {
    EXPECT_EQ(call("kokyaku_bubble"),
              R"(ok {"as_of":"2024-08-07","customers":[],"groups":[],"has_data":false,)"
              R"("thresholds":{"amount":70000,"lapse":240,"stay_hi":210,"stay_low":90},"unfilled":0})");
    EXPECT_EQ(call("kokyaku_xray_list"), R"(ok {"customers":[],"has_data":false,"unfilled":0})");
    auto status = call("kokyaku_status10");
    EXPECT_TRUE(status.starts_with(R"(ok {"as_of":"2024-08-07","has_data":false,"rows":[{"active":0,)"
                                   R"("active_gross_per_person":0,"class":1,"class_label":"1 優良","lapsed":0,"total":0},)"))
        << status;
    EXPECT_TRUE(status.ends_with(R"("totals":{"active":0,"lapsed":0,"total":0},"unfilled":0})")) << status;
}

// The totals 10000, 10000 and 10001 sum to 30001, and 30001 / 3 truncates to 10000 in both the
// status table and the bubble's group.
TEST_F(CustomerGauges, AveragesTruncateAndRowsFollowTheBubble) {
    // Three active class-2 customers: a stay of 92 days and a low total.
    const std::pair<const char*, std::int64_t> customers[] = {{"k10000", 10000}, {"k10000 2", 10000}, {"k10001", 10001}};
    for (const auto& [name, total] : customers) {
        auto id = add_customer(name);
        // The total is split over two dates because a single purchase day would give class 5.
        // 2024-05-01 to 2024-08-01 is 92 days, over the 90 needed, and the total stays below
        // 70,000, hence class 2.
        add_purchase(id, std::string("2024-05-01"), total - 1);
        add_purchase(id, std::string("2024-08-01"), 1);
    }
    // A customer without purchases only counts as unfilled.
    add_customer("nobody", nullptr, std::string("2024-01-01"));
    auto status = call("kokyaku_status10");
    EXPECT_NE(status.find(R"({"active":3,"active_gross_per_person":10000,"class":2,"class_label":"2 コツコツ",)"
                          R"("lapsed":0,"total":3})"),
              std::string::npos)
        << status;
    // The customer without purchases appears in unfilled and in none of the totals, which stay at
    // 3.
    EXPECT_TRUE(status.ends_with(R"("totals":{"active":3,"lapsed":0,"total":3},"unfilled":1})")) << status;
    auto bubble = call("kokyaku_bubble");
    EXPECT_NE(bubble.find(R"("groups":[{"active":true,"avg_days_since_first":92,"avg_stay_days":92,"avg_total":10000,)"
                          R"("class":2,"count":3}])"),
              std::string::npos)
        << bubble;
    EXPECT_NE(bubble.find(R"("customers":[{"active":true,"class":2,"days_since_first":98,"days_since_last":6,)"
                          R"("email":null,"first_paid_at":"2024-05-01","id":1,"last_paid_at":"2024-08-01",)"
                          R"("name":"k10000","purchases":2,"stay_days":92,"total_paid":10000},)"),
              std::string::npos)
        << bubble;
}

// Ten shapes cover each class once lapsed and once active. For example, 2022-01-01 to 2022-05-01
// is 120 days, so 100000 yen gives class 3 and 100 yen gives class 2.
TEST_F(CustomerGauges, GroupsComeByClassThenActiveFirst) {
    struct Shape {
        const char* first;
        const char* last;
        std::int64_t total;
    };
    // Lapsed shapes first, so that the groups meet the grouping out of order.
    const Shape shapes[] = {
        {"2022-01-01", "2022-01-01", 100},     // 5 lapsed
        {"2022-01-01", "2022-02-01", 100},     // 4 lapsed
        {"2022-01-01", "2022-05-01", 100000},  // 3 lapsed
        {"2022-01-01", "2022-05-01", 100},     // 2 lapsed
        {"2021-01-01", "2022-01-01", 100000},  // 1 lapsed
        {"2024-08-01", "2024-08-01", 100},     // 5 active
        {"2024-07-01", "2024-08-01", 100},     // 4 active
        {"2024-04-01", "2024-08-01", 100000},  // 3 active
        {"2024-04-01", "2024-08-01", 100},     // 2 active
        {"2023-01-01", "2024-08-01", 100000},  // 1 active
    };
    for (const auto& s : shapes) {
        // Dates and total together make a different name for each shape.
        auto id = add_customer(s.first + std::string(s.last) + std::to_string(s.total));
        add_purchase(id, std::string(s.first), s.total);
        // A purchase of 0 yen moves the last date without changing the total. For the class 5
        // shapes it falls on the same day, so the stay remains 0.
        add_purchase(id, std::string(s.last), 0);
    }
    auto bubble = base::parse_json_value(call("kokyaku_bubble").substr(3));
    ASSERT_TRUE(bubble);
    // Collects one mark per group in reply order, the class number followed by a for active or l
    // for lapsed.
    std::string order;
    for (const auto& g : bubble->find("groups")->as_array())
        order += std::to_string(std::get<std::uint64_t>(g.find("class")->value)) +
                 (std::get<bool>(g.find("active")->value) ? "a " : "l ");
    EXPECT_EQ(order, "1a 1l 2a 2l 3a 3l 4a 4l 5a 5l ");
}

// Byte order puts capitals before small letters and both before the Japanese name, whose UTF-8
// bytes are higher than ASCII. "Ao" precedes "Aoki" as its prefix, and the two named "Aoki" fall
// back to id, 2 before 4.
TEST_F(CustomerGauges, PickerSortsByBytesThenId) {
    // The two of one name differ by address, as the imports' unique key asks.
    int n = 0;
    for (const char* name : {"aoki", "Aoki", "青木", "Aoki", "Ao"}) {
        // n is 3 at the second "Aoki", the one that gets an address; ids follow the order of the
        // loop, from 1 to 5.
        auto id = add_customer(name, n == 3 ? store::SqlValue(std::string("a@x.jp")) : store::SqlValue(nullptr));
        ++n;
        add_purchase(id, std::string("2024-08-01"), 100);
    }
    auto list = base::parse_json_value(call("kokyaku_xray_list").substr(3));
    ASSERT_TRUE(list);
    std::string order;
    for (const auto& c : list->find("customers")->as_array())
        order += c.find("name")->as_string() + "#" + std::to_string(std::get<std::uint64_t>(c.find("id")->value)) + " ";
    EXPECT_EQ(order, "Ao#5 Aoki#2 Aoki#4 aoki#1 青木#3 ");
    EXPECT_EQ(base::write_json(list->find("customers")->as_array()[0]),
              R"({"active":true,"class":5,"email":null,"id":5,"name":"Ao","purchases":1,"total_paid":100})");
}

// Amounts with a fraction, as a hand-edited or developer-loaded file leaves
// them, written with plain SQL.
struct FractionalCustomer {
    const char* name;
    std::vector<std::pair<const char*, const char*>> purchases;  // date, SQL amount
    // What the replies must show after the sum is rounded to whole yen.
    std::uint64_t total_paid;
};

// Rounding comes after summing: 1500.5 + 1499.5 must give 3000, whereas rounding each purchase
// first would give 1501 + 1500 = 3001. A half goes up, 1000.5 to 1001, and 2000.25 drops to 2000.
TEST_F(CustomerGauges, AFractionalPurchaseCountsInWholeYenInsteadOfHidingItsCustomer) {
    const std::vector<FractionalCustomer> customers{
        {"half", {{"2024-05-01", "1000.5"}}, 1001},
        {"quarter", {{"2024-05-01", "2000"}, {"2024-08-01", "0.25"}}, 2000},
        {"halves", {{"2024-06-01", "1500.5"}, {"2024-08-01", "1499.5"}}, 3000},
        {"whole", {{"2024-06-01", "700"}}, 700},
    };
    for (const auto& c : customers) {
        auto id = add_customer(c.name);
        // The amount is spliced into the statement as a literal so that its fraction reaches the
        // table; the id and the date are bound.
        for (const auto& [date, amount] : c.purchases)
            exec("INSERT INTO customer_month (source, customer_id, transacted_at, amount_incl) VALUES ('test', ?1, ?2, " +
                     std::string(amount) + ")",
                 {id, std::string(date)});
    }
    // Maps each name to its total. A reply that does not parse gives an empty map, which then
    // fails the comparison, and std::get throws if a total is not held as an unsigned integer.
    auto totals = [](const std::string& reply) {
        std::map<std::string, std::uint64_t> out;
        auto json = base::parse_json_value(reply.substr(3));
        if (!json) return out;
        for (const auto& c : json->find("customers")->as_array())
            out[c.find("name")->as_string()] = std::get<std::uint64_t>(c.find("total_paid")->value);
        return out;
    };
    // Comparing whole maps also notices a customer who is missing or extra, not just a wrong
    // figure.
    std::map<std::string, std::uint64_t> expected;
    for (const auto& c : customers) expected[c.name] = c.total_paid;
    auto bubble = call("kokyaku_bubble");
    EXPECT_EQ(totals(bubble), expected) << bubble;
    EXPECT_NE(bubble.find(R"("unfilled":0)"), std::string::npos) << bubble;
    auto list = call("kokyaku_xray_list");
    EXPECT_EQ(totals(list), expected) << list;
    // The X-ray of a customer picked from that list shows the same figure.
    for (std::size_t i = 0; i < customers.size(); ++i) {
        // The customers were added in order to a fresh database, so the one at index i has id i +
        // 1. The comma after the figure keeps 700 from matching a longer number such as 7001.
        auto xray = call("kokyaku_xray_get", R"({"customerId":)" + std::to_string(i + 1) + "}");
        EXPECT_NE(xray.find(R"("total_paid":)" + std::to_string(customers[i].total_paid) + ","), std::string::npos)
            << customers[i].name << " " << xray;
    }
}

}  // namespace
