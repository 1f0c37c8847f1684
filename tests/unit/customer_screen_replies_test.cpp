// The whole answers of the customer screen's reads, pinned as text on a
// fixture of a few dozen customers with the edge cases of the class rule
// (no purchases, no name, full-width names, lapsed, unfilled, dates that do
// not read, amounts of odd types): the answers the commands gave while they
// grouped the join in the engine, which the walks in memory must give too.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "customers/customer_sums.hpp"
#include "customers/month_sums.hpp"
#include "customers_fixture.hpp"

namespace {

namespace fs = std::filesystem;

std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

fs::path golden(const std::string& name) { return fs::path(TORVANEL_TEST_UNIT_DIR) / "golden" / name; }

struct CustomerScreenReplies : test_support::CustomersDb {
    void load(const std::vector<std::string>& scripts) {
        for (const auto& s : scripts) {
            auto ran = store::run_script(db, slurp(golden(s)));
            ASSERT_TRUE(ran) << s << ": " << store::message(ran.error());
        }
    }
    // Each read of the screen with its reply line, as the golden files hold them.
    std::string replies() {
        std::string out;
        auto add = [&](const std::string& title, std::string_view name, const std::string& args) {
            out += title + "\n" + call(name, args) + "\n";
        };
        for (const char* name : {"kokyaku_bubble", "kokyaku_status10", "kokyaku_xray_list", "kokyaku_monthly_series"})
            add(name, name, "{}");
        for (int id : {1, 9, 20, 23, 40, 41})
            add("kokyaku_monthly_series " + std::to_string(id), "kokyaku_monthly_series",
                R"({"customerId":)" + std::to_string(id) + "}");
        for (int id = 1; id <= 45; ++id)
            add("kokyaku_xray_get " + std::to_string(id), "kokyaku_xray_get",
                R"({"customerId":)" + std::to_string(id) + "}");
        add("settings_get_thresholds", "settings_get_thresholds", "{}");
        add("label_map_list", "label_map_list", "{}");
        return out;
    }
};

TEST_F(CustomerScreenReplies, PlainRowsAnswerAsPinned) {
    load({"customer_screen_plain.sql"});
    EXPECT_EQ(replies(), slurp(golden("customer_screen_plain.txt")));
    // Every row of this fixture is summed by the walk itself, not handed on.
    auto months = customers::sum_months_in_memory(db);
    ASSERT_TRUE(months) << months.error();
    EXPECT_TRUE(months->has_value());
}

TEST_F(CustomerScreenReplies, OddRowsAnswerAsPinned) {
    load({"customer_screen_plain.sql", "customer_screen_odd.sql"});
    EXPECT_EQ(replies(), slurp(golden("customer_screen_odd.txt")));
    auto months = customers::sum_months_in_memory(db);
    ASSERT_TRUE(months) << months.error();
    EXPECT_FALSE(months->has_value());  // the fractional amounts go to the engine
}

bool same(const customers::CustomerSums& a, const customers::CustomerSums& b) {
    return a.id == b.id && a.name == b.name && a.email == b.email && a.first_paid_at == b.first_paid_at &&
           a.min_paid == b.min_paid && a.max_paid == b.max_paid && a.total == b.total && a.purchases == b.purchases;
}

// The merged walk against the grouped query, customer by customer, with
// purchases of ids no customer has around them.
TEST_F(CustomerScreenReplies, MergedWalkGivesTheGroupedQueryRowForRow) {
    load({"customer_screen_plain.sql", "customer_screen_odd.sql"});
    exec("PRAGMA foreign_keys = OFF");
    exec("INSERT INTO customer_month (source, customer_id, transacted_at, amount_incl, txn_id) VALUES "
         "('test', 0, '2024-01-01', 5, 'x1'), ('test', 30, '2024-01-01', 5, 'x2'), ('test', 39, '2024-01-01', 5, 'x3'), "
         "('test', 9.5, '2024-01-01', 5, 'x4'), ('test', 'abc', '2024-01-01', 5, 'x5'), ('test', 99, '2024-01-01', 5, 'x6')");
    auto walked = customers::read_customer_sums(db);
    ASSERT_TRUE(walked) << walked.error();
    std::vector<customers::CustomerSums> grouped;
    for (std::int64_t id = 1; id <= 45; ++id) {
        auto one = customers::query_customer_sums(db, id);
        ASSERT_TRUE(one) << one.error();
        if (*one) grouped.push_back(std::move(**one));
    }
    ASSERT_EQ(walked->size(), grouped.size());
    for (std::size_t i = 0; i < grouped.size(); ++i)
        EXPECT_TRUE(same((*walked)[i], grouped[i])) << "customer " << grouped[i].id;
    EXPECT_EQ(grouped.size(), 29u);  // of 31 customers, the name and the latest date stored as bytes do not read
}

}  // namespace
