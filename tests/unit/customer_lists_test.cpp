// Label maps, hand-added products and the monthly series.
#include <gtest/gtest.h>

#include "customers_fixture.hpp"

namespace {

using LabelMaps = test_support::CustomersDb;
using ManualProducts = test_support::CustomersDb;
using MonthlySeries = test_support::CustomersDb;

// Keys and values are trimmed of ordinary and full-width spaces, and a memo of spaces alone is
// stored as null. Case is kept, so "vip" and "VIP" are two rows.
TEST_F(LabelMaps, UpsertTrimsReplacesEverythingAndKeepsIdentity) {
    EXPECT_EQ(call("label_map_list"), R"(ok {"count":0,"items":[]})");
    call("label_map_upsert", "{\"labelKey\":\"\u3000vip \",\"labelName\":\" 上得意 \",\"layer\":\"リーダー\",\"memo\":\"  \"}");
    call("label_map_upsert", R"({"labelKey":"VIP","type":"素直"})");  // letter case: a second key
    // Backdating both times lets the later check see updated_at move; two writes within the same
    // second would otherwise look equal.
    exec("UPDATE customer_label_map SET created_at = '2000-01-01 00:00:00', updated_at = '2000-01-01 00:00:00'");
    auto list = call("label_map_list");
    EXPECT_NE(list.find(R"({"id":1,"label_key":"vip","label_name":"上得意","layer":"リーダー","memo":null,)"
                        R"("strength_slot":null,"type":null,"updated_at":"2000-01-01 00:00:00"})"),
              std::string::npos)
        << list;
    // Sorted by the display name: "VIP" (no name) before "上得意".
    EXPECT_LT(list.find(R"("label_key":"VIP")"), list.find(R"("label_key":"vip")"));

    // Only the key is sent, and the name and layer stored before become null: an upsert replaces
    // the whole row and does not merge. The id stays 1.
    auto again = call("label_map_upsert", R"({"labelKey":"vip"})");
    EXPECT_NE(again.find(R"({"id":1,"label_key":"vip","label_name":null,"layer":null,"memo":null,"strength_slot":null,)"
                         R"("type":null,"updated_at":")"),
              std::string::npos)
        << again;
    // The second upsert must keep created_at and renew updated_at; the 1 after the bar is the
    // result of that comparison.
    EXPECT_EQ(scalar("SELECT created_at || '|' || (updated_at > created_at) FROM customer_label_map WHERE id = 1"),
              "2000-01-01 00:00:00|1");

    // A key of spaces only, full-width ones included, is refused with the same message by upsert
    // and delete.
    const std::string blank = "error \"ラベル（label_key）は必ず入れてください\"";
    EXPECT_EQ(call("label_map_upsert", "{\"labelKey\":\" \u3000\"}"), blank);
    EXPECT_EQ(call("label_map_delete", R"({"labelKey":"  "})"), blank);
    EXPECT_EQ(call("label_map_upsert", "{}").substr(0, 6), "error ");
    // Delete trims its key as upsert does, and removes "VIP" but not "vip". Deleting a key that is
    // gone is no error; it answers 0.
    EXPECT_EQ(call("label_map_delete", R"({"labelKey":" VIP "})"), R"(ok {"deleted":1})");
    EXPECT_EQ(call("label_map_delete", R"({"labelKey":"VIP"})"), R"(ok {"deleted":0})");
}

// Each attribute is filled on its own, and only while it is null. Customer a takes the layer from
// L1, which has no type, and then the type and slot from L2, whose layer comes too late.
TEST_F(LabelMaps, ApplyFillsOnlyNullAttributesFromTheFirstLabel) {
    EXPECT_EQ(call("label_map_apply"),
              R"(ok {"already_filled_layer_customers":0,"applied_customers":0,"labels_without_map":0})");
    exec("INSERT INTO customer_label_map (label_key, layer, type) VALUES ('L1', 'リーダー', NULL)");
    exec("INSERT INTO customer_label_map (label_key, layer, type, strength_slot) VALUES ('L2', 'ベーシック', '素直', '共感力')");
    exec("INSERT INTO customer_label_map (label_key) VALUES ('EMPTY')");
    auto a = add_customer("a");  // two labels: L1's layer, then L2's type and slot
    auto b = add_customer("b");  // layer set: only the type is filled
    auto c = add_customer("c");  // labels that match no key
    auto e = add_customer("e");  // a mapped label that gives nothing
    exec("UPDATE customer SET layer = 'サポーター' WHERE id = ?1", {b});
    // Writes the label straight into the table, so the leading space of " L1" is kept.
    auto label = [&](std::int64_t id, const char* key) {
        exec("INSERT INTO customer_reader_label (customer_id, label_key) VALUES (?1, ?2)", {id, std::string(key)});
    };
    label(a, "L1");
    label(a, "L2");
    label(b, "L2");
    label(c, " L1");
    label(c, "l1");
    label(e, "EMPTY");
    // Customer b is the one whose layer was already set, and still counts among the two applied
    // because type and slot were filled. The two labels of c match no key, since matching is exact
    // about spaces and case. The label of e has a key but no values, so it counts nowhere.
    EXPECT_EQ(call("label_map_apply"),
              R"(ok {"already_filled_layer_customers":1,"applied_customers":2,"labels_without_map":2})");
    // quote() writes NULL as a bare word and text in quotes, so an unfilled attribute cannot be
    // mistaken for an empty string, and the joined result does not become NULL.
    auto row = [&](std::int64_t id) {
        return scalar("SELECT quote(layer) || ' ' || quote(type) || ' ' || quote(strength_slot) FROM customer WHERE id = ?1",
                      {id});
    };
    EXPECT_EQ(row(a), "'リーダー' '素直' '共感力'");
    EXPECT_EQ(row(b), "'サポーター' '素直' '共感力'");
    EXPECT_EQ(row(c), "NULL NULL NULL");
    EXPECT_EQ(row(e), "NULL NULL NULL");
    // Nothing is left to fill the second time.
    EXPECT_EQ(call("label_map_apply"),
              R"(ok {"already_filled_layer_customers":2,"applied_customers":0,"labels_without_map":2})");
}

// The name is checked first, then the quadrant, then the layer. Each of the first two refused
// inputs breaks two rules, and the message shows which check came first.
TEST_F(ManualProducts, ChecksInOrderThenNewestFirst) {
    // The quadrant refuses an empty string, unlike the layer, which accepts one further down. Both
    // are case-sensitive: "Star" and "Front" fail.
    const std::pair<const char*, const char*> refused[] = {
        {"{\"name\":\"\u3000 \",\"ppmQuadrant\":\"Star\"}", "商品名を入れてください"},
        {R"({"name":"a","ppmQuadrant":"Star","layer":"x"})",
         "PPM 4象限は star / problem_child / cash_cow / dog のどれか（受け取った値：Star）"},
        {R"({"name":"a","ppmQuadrant":""})", "PPM 4象限は star / problem_child / cash_cow / dog のどれか（受け取った値：）"},
        {R"({"name":"a","layer":"Front"})", "A段は front / middle / back のどれか（受け取った値：Front）"},
    };
    for (const auto& [args, message] : refused)
        EXPECT_EQ(call("product_add_manual", args), std::string("error \"") + message + "\"") << args;
    // None of the refused inputs may leave a row behind.
    EXPECT_EQ(call("product_list_manual"), "ok []");
    EXPECT_EQ(call("product_add_manual", R"({"name":"price as text","price":"100"})").substr(0, 6), "error ");

    // The name is stored trimmed, a negative price is allowed, and the empty layer is stored as
    // null. The later duplicate "講座" is refused because it is compared with this trimmed name.
    EXPECT_EQ(call("product_add_manual", "{\"name\":\" 講座\u3000\",\"price\":-500,\"ppmQuadrant\":\"star\",\"layer\":\"\"}"),
              R"(ok {"id":1,"ok":true})");
    exec("INSERT INTO product (source, name, price) VALUES ('csv', '取込品', 1000)");
    // Product names are one product each: the purchases find theirs by name.
    EXPECT_EQ(call("product_add_manual", R"({"name":"講座","price":null,"layer":"back"})"),
              R"(error "同じ名前の商品がもうあります（講座）")");
    // The imported product took id 2 and the refused duplicate used none, so this one gets 3.
    EXPECT_EQ(call("product_add_manual", R"({"name":"講座 2","price":null,"layer":"back"})"), R"(ok {"id":3,"ok":true})");
    // The list runs by falling id and includes the imported product, not just those added by hand.
    EXPECT_EQ(call("product_list_manual"),
              R"(ok [{"id":3,"layer":"back","name":"講座 2","ppm_quadrant":null,"price":null},)"
              R"({"id":2,"layer":null,"name":"取込品","ppm_quadrant":null,"price":1000},)"
              R"({"id":1,"layer":null,"name":"講座","ppm_quadrant":"star","price":-500}])");
    // Joins the two columns: source is "manual" and genre is "product".
    EXPECT_EQ(scalar("SELECT source || genre FROM product WHERE id = 1"), "manualproduct");
}

// Months come in ascending text order, so the empty month sorts first. A month without purchases,
// here 2024-02, is left out and not shown as zero.
TEST_F(MonthlySeries, MonthsWithTheUnreadableGroupFirst) {
    EXPECT_EQ(call("kokyaku_monthly_series"), R"(ok {"customer_id":null,"has_data":false,"months":[]})");
    auto a = add_customer("a");
    auto b = add_customer("b");
    add_purchase(a, std::string("2024-01-31"), 1000);
    // The time of day does not matter for grouping. January 2024 sums to 1000 + 2000 + 500 = 3500
    // from three purchases, with customer a counted once.
    add_purchase(a, std::string("2024-01-01 10:00:00"), 2000);
    add_purchase(b, std::string("2024-01-15"), 500);
    add_purchase(b, std::string("2024-03-02"), 700);
    // Text that is no date goes into the group with the empty month.
    add_purchase(b, std::string("不明"), 300);
    // An empty date is treated differently: these 900 yen appear in no group, and the unreadable
    // one stays at 300.
    add_purchase(b, std::string(""), 900);
    EXPECT_EQ(call("kokyaku_monthly_series"),
              R"(ok {"customer_id":null,"has_data":true,"months":[{"amount":300,"customers":1,"month":"","purchases":1},)"
              R"({"amount":3500,"customers":2,"month":"2024-01","purchases":3},)"
              R"({"amount":700,"customers":1,"month":"2024-03","purchases":1}]})");
    EXPECT_EQ(call("kokyaku_monthly_series", R"({"customerId":1})"),
              R"(ok {"customer_id":1,"has_data":true,"months":[{"amount":3000,"customers":1,"month":"2024-01","purchases":2}]})");
    // An id that matches no customer is no error; the reply repeats the id with has_data false.
    EXPECT_EQ(call("kokyaku_monthly_series", R"({"customerId":42})"),
              R"(ok {"customer_id":42,"has_data":false,"months":[]})");
}

// Each month's sum is rounded to the nearest yen with halves going away from zero: 1000.5 + 2000 =
// 3000.5 gives 3001, 1500.5 gives 1501 and -0.5 gives -1. August needs no rounding, as 1499.75 +
// 0.25 is exactly 1500.
TEST_F(MonthlySeries, AMonthWithAFractionalPurchaseIsShownInWholeYen) {
    auto a = add_customer("a");
    auto b = add_customer("b");
    // Fractional amounts as a hand-edited file leaves them, in plain SQL.
    exec("INSERT INTO customer_month (source, customer_id, transacted_at, amount_incl) VALUES "
         "('test', ?1, '2024-05-01', 1000.5), ('test', ?2, '2024-05-02', 2000), "
         "('test', ?1, '2024-06-01', 1500.5), ('test', ?2, '2024-07-01', -0.5), "
         "('test', ?2, '2024-08-01', 1499.75), ('test', ?2, '2024-08-02', 0.25)",
         {a, b});
    EXPECT_EQ(call("kokyaku_monthly_series"),
              R"(ok {"customer_id":null,"has_data":true,"months":[{"amount":3001,"customers":2,"month":"2024-05","purchases":2},)"
              R"({"amount":1501,"customers":1,"month":"2024-06","purchases":1},)"
              R"({"amount":-1,"customers":1,"month":"2024-07","purchases":1},)"
              R"({"amount":1500,"customers":1,"month":"2024-08","purchases":2}]})");
    // For one customer the rounding applies to that customer's own sum, so May is 1001 here
    // although it contributed to the 3001 above.
    EXPECT_EQ(call("kokyaku_monthly_series", R"({"customerId":1})"),
              R"(ok {"customer_id":1,"has_data":true,"months":[{"amount":1001,"customers":1,"month":"2024-05","purchases":1},)"
              R"({"amount":1501,"customers":1,"month":"2024-06","purchases":1}]})");
}

}  // namespace
