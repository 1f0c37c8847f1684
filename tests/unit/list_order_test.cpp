/*
 * Pins the order in which lists are given out: JSON rows by size of difference, by name bytes or
 * by class, and months by their text. The JSON tests write their rows as text, parse them through
 * rows_of, order them and compare one member through column. That member tells rows with equal
 * keys apart, so a lost build order shows. Some of the functions also shorten their list: account
 * rows are cut to five, and a repeated month comes out once.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/json_read.hpp"
#include "base/list_order.hpp"
#include "sales/origin_month.hpp"

using namespace base;

namespace {

// A text that does not parse fails the test but does not stop it, so a default value is returned
// for the caller to go on with.
base::Json parse(std::string_view text) {
    auto v = base::parse_json_value(text);
    EXPECT_TRUE(v) << text;
    return v ? *v : base::Json();
}

// Returned by value, since the parsed document is a temporary that ends with this statement.
base::JsonArray rows_of(std::string_view text) { return parse(text).as_array(); }

// The given member of every element, written as JSON, to compare orders.
std::vector<std::string> column(const base::JsonArray& rows, std::string_view member) {
    std::vector<std::string> out;
    for (const auto& r : rows) {
        const base::Json* v = r.find(member);
        // A missing member becomes a bare -, which cannot be mistaken for a value: a text "-"
        // would be written with its quotes.
        out.push_back(v ? base::write_json(*v) : "-");
    }
    return out;
}

// Every object goes through all three readers. A member that is missing or of another type gives
// the reader's empty answer (0, "" or false), so no case expects more than one answer to differ
// from these.
TEST(ListOrder, KeysOfGenericObjects) {
    struct Case {
        const char* object;
        std::int64_t int_value;
        std::string_view text_value;
        bool bool_value;
    };
    // The integer cases reach both ends of int64, and one step past the top reads as 0. INT64_MIN
    // is named because C++ has no negative literals: the digits without their sign would not fit.
    const Case cases[] = {
        {R"({"k":5})", 5, "", false},
        {R"({"k":-5})", -5, "", false},
        {R"({"k":9223372036854775807})", 9223372036854775807, "", false},
        {R"({"k":-9223372036854775808})", INT64_MIN, "", false},
        {R"({"k":9223372036854775808})", 0, "", false},  // does not fit
        {R"({"k":12.0})", 0, "", false},                 // a double, even a whole one
        {R"({"k":1e3})", 0, "", false},
        {R"({"k":"5"})", 0, "5", false},
        {R"({"k":""})", 0, "", false},
        {R"({"k":"名前"})", 0, "名前", false},
        {R"({"k":true})", 0, "", true},
        {R"({"k":false})", 0, "", false},
        {R"({"k":"true"})", 0, "true", false},
        {R"({"k":1})", 1, "", false},
        {R"({"k":null})", 0, "", false},
        {R"({"k":[1]})", 0, "", false},
        {R"({"k":{"k":1}})", 0, "", false},
        {R"({"K":1})", 0, "", false},  // member names are exact
        {R"({})", 0, "", false},
        {R"([1])", 0, "", false},
        {R"(7)", 0, "", false},
    };
    for (const auto& c : cases) {
        base::Json obj = parse(c.object);
        EXPECT_EQ(base::int_key(obj, "k"), c.int_value) << c.object;
        EXPECT_EQ(base::text_key(obj, "k"), c.text_value) << c.object;
        EXPECT_EQ(base::bool_key(obj, "k"), c.bool_value) << c.object;
    }
}

TEST(ListOrder, SortStableKeepsEqualKeysInOrderAtEveryLength) {
    for (std::size_t n : {0u, 1u, 2u, 20u, 21u, 200u}) {
        std::vector<std::pair<int, std::size_t>> items;
        // The keys run 0, 1, 2, 0, 1, 2 and so on, so the longer lists hold many equal keys. The
        // second member keeps the starting position.
        for (std::size_t i = 0; i < n; ++i) items.emplace_back(static_cast<int>((i * 7) % 3), i);
        base::sort_stable(items, [](const auto& a, const auto& b) { return a.first < b.first; });
        for (std::size_t i = 1; i < items.size(); ++i) {
            ASSERT_LE(items[i - 1].first, items[i].first) << n;
            if (items[i - 1].first == items[i].first) {
                // Strictly less, as starting positions are unique: among equal keys they must
                // still rise after sorting.
                ASSERT_LT(items[i - 1].second, items[i].second) << n;
            }
        }
    }
}

// Rows come out by falling magnitude of diff, five at most. Of the seven in the first case 900,
// 500, 300, 300 and 120 stay, while 80 and 0 go. The last case needs care in any change to the
// comparison: the magnitude of the most negative int64 does not fit int64, so simply negating it
// overflows.
TEST(ListOrder, AccountDiffRows) {
    struct Case {
        const char* rows;
        std::vector<std::string> accounts;
    };
    const Case cases[] = {
        // Equal magnitudes keep build order; the two smallest fall off.
        {R"([{"account":"a","diff":500},{"account":"b","diff":-900},{"account":"c","diff":300},
             {"account":"d","diff":-300},{"account":"e","diff":0},{"account":"f","diff":120},
             {"account":"g","diff":80}])",
         {"\"b\"", "\"a\"", "\"c\"", "\"d\"", "\"f\""}},
        {R"([])", {}},
        {R"([{"account":"only","diff":-1}])", {"\"only\""}},
        // Missing or non-integer diffs count as 0 and stay in build order.
        {R"([{"account":"x"},{"account":"y","diff":2.5},{"account":"z","diff":-3}])",
         {"\"z\"", "\"x\"", "\"y\""}},
        // The most negative value has the largest magnitude.
        {R"([{"account":"max","diff":9223372036854775807},{"account":"min","diff":-9223372036854775808}])",
         {"\"min\"", "\"max\""}},
    };
    for (const auto& c : cases) {
        auto ordered = base::order_account_diff_rows(rows_of(c.rows));
        EXPECT_EQ(column(ordered, "account"), c.accounts) << c.rows;
    }
    // Members that play no part in the order, such as avg and cur, must come through unchanged.
    auto kept = base::order_account_diff_rows(rows_of(R"([{"account":"a","avg":1,"cur":2,"diff":1}])"));
    EXPECT_EQ(base::write_json(base::Json(kept)), R"([{"account":"a","avg":1,"cur":2,"diff":1}])");
}

TEST(ListOrder, XrayCustomersByNameBytes) {
    // UTF-8 bytes sort like code points: あ (U+3042), ア (U+30A2), 漢 (U+6F22), then the full-width Ｂ
    // (U+FF22), which puts id 1 last. "10" comes before "9" because the byte 1 is below 9.
    auto ordered = base::order_xray_customers(rows_of(R"([
        {"id":1,"name":"Ｂｅｔａ"},
        {"id":2,"name":"beta"},
        {"id":3,"name":"Beta"},
        {"id":4,"name":"9"},
        {"id":5,"name":"10"},
        {"id":6},
        {"id":7,"name":"漢"},
        {"id":8,"name":"ア"},
        {"id":9,"name":"あ"},
        {"id":10,"name":"beta"},
        {"id":11,"name":null},
        {"id":12,"name":"Bet"}
    ])"));
    // No name first (in their order), digits as text, upper before lower,
    // a prefix before its longer text, full-width Latin after all ASCII,
    // Japanese in code-point order; equal names keep their order.
    EXPECT_EQ(column(ordered, "id"), (std::vector<std::string>{"6", "11", "5", "4", "12", "3", "2", "10", "9", "8",
                                                               "7", "1"}));
    EXPECT_TRUE(base::order_xray_customers({}).empty());
}

TEST(ListOrder, BubbleGroups) {
    // Two keys decide: class rising, then active before lapsed within a class. The rows are given
    // in neither order.
    auto ordered = base::order_bubble_groups(rows_of(R"([
        {"class":2,"active":false,"n":"2 lapsed"},
        {"class":1,"active":false,"n":"1 lapsed"},
        {"class":3,"active":true,"n":"3 active"},
        {"class":2,"active":true,"n":"2 active"},
        {"class":1,"active":true,"n":"1 active"}
    ])"));
    EXPECT_EQ(column(ordered, "n"), (std::vector<std::string>{"\"1 active\"", "\"1 lapsed\"", "\"2 active\"",
                                                              "\"2 lapsed\"", "\"3 active\""}));
    // Odd keys: a missing class is 0; only true is active.
    auto odd = order_bubble_groups(rows_of(R"([
        {"class":1,"active":"true","n":"text"},
        {"class":1,"active":true,"n":"true"},
        {"active":true,"n":"no class"}
    ])"));
    EXPECT_EQ(column(odd, "n"), (std::vector<std::string>{"\"no class\"", "\"true\"", "\"text\""}));
}

TEST(ListOrder, OriginMonths) {
    struct Case {
        std::vector<sales::OriginMonth> given;
        std::vector<sales::OriginMonth> ordered;
    };
    // Months rise, and a repeated month keeps its last entry: for 2025-01 the values 9 and 900
    // replace 1 and 100 and are not added to them. A last entry of zeros wins in the same way.
    const Case cases[] = {
        {{}, {}},
        {{{"2025-02", 1, 10}}, {{"2025-02", 1, 10}}},
        {{{"2025-03", 3, 300}, {"2025-01", 1, 100}, {"2025-02", 2, 200}, {"2025-01", 9, 900}},
         {{"2025-01", 9, 900}, {"2025-02", 2, 200}, {"2025-03", 3, 300}}},
        {{{"2025-01", 1, 1}, {"2025-01", 2, 2}, {"2025-01", 0, 0}}, {{"2025-01", 0, 0}}},
        {{{"2025-10", 1, 1}, {"2025-9", 2, 2}}, {{"2025-10", 1, 1}, {"2025-9", 2, 2}}},  // bytes, not numbers
    };
    for (const auto& c : cases) EXPECT_EQ(sales::order_origin_months(c.given), c.ordered);
}

// Newest month first, the reverse of the origin months, and each month once. Comparing text is
// enough across a year's end because the months are zero-padded: "2025-01" is above "2024-12".
TEST(ListOrder, PaymentMonths) {
    using V = std::vector<std::string>;
    struct Case {
        V given;
        V ordered;
    };
    const Case cases[] = {
        {{"2025-03", "2025-01", "2025-03", "2025-02"}, {"2025-03", "2025-02", "2025-01"}},
        {{}, {}},
        {{"2025-01"}, {"2025-01"}},
        {{"2025-01", "2025-01", "2025-01"}, {"2025-01"}},
        {{"2024-12", "2025-01", "2024-11", "2025-02"}, {"2025-02", "2025-01", "2024-12", "2024-11"}},
    };
    for (const auto& c : cases) EXPECT_EQ(base::order_payment_months(c.given), c.ordered);
}

}  // namespace
