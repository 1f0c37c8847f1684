/*
 * Reads and edits one customer's record through kokyaku_xray_get and kokyaku_xray_update, checking
 * the replies and, for edits, the stored columns. The requests use fixed ids, which rely on a
 * fresh database numbering customers from 1 in the order they are added. A successful update
 * answers with the record as a read gives it, so the two replies can be compared directly.
 */
#include <gtest/gtest.h>

#include "customers_fixture.hpp"

namespace {

using CustomerXray = test_support::CustomersDb;

constexpr const char* kThresholds = R"("thresholds":{"amount":70000,"lapse":240,"stay_hi":210,"stay_low":90})";

TEST_F(CustomerXray, RecordWithLabelsAndSuggestion) {
    // The stored first date of 2024-03-01 gives way to the earlier purchase: 2024-02-01 is 188
    // days before 2024-08-07, the last purchase is 67 days back, and the stay is 188 - 67 = 121.
    auto id = add_customer("田中", std::string(""), std::string("2024-03-01"));
    add_purchase(id, std::string("2024-02-01"), 30000);
    add_purchase(id, std::string("2024-06-01"), 50000);
    exec("UPDATE customer SET layer = '', kuchiguse = 'やってみます' WHERE id = ?1", {id});
    // Without a name in the map this label is shown by its key. Its layer is suggested ahead of
    // the one from b, yet from_labels leaves it out.
    exec("INSERT INTO customer_label_map (label_key, label_name, layer) VALUES ('a', NULL, 'リーダー')");
    exec("INSERT INTO customer_label_map (label_key, label_name, layer, type) VALUES ('b', 'B名', 'ベーシック', '素直')");
    exec("INSERT INTO customer_label_map (label_key, label_name) VALUES ('d', 'D名')");  // maps to nothing
    // Added out of order, and c has no row in the map: the reply sorts by key and still lists c,
    // under its key and with null layer and type.
    for (const char* key : {"c", "b", "a", "d"})
        exec("INSERT INTO customer_reader_label (customer_id, label_key) VALUES (?1, ?2)", {id, std::string(key)});
    EXPECT_EQ(call("kokyaku_xray_get", R"({"customerId":1})"),
              std::string(R"(ok {"active":true,"as_of":"2024-08-07","assignee":null,"class":3,"days_since_first":188,)"
                          R"("days_since_last":67,"dmi_position":null,"email":"","first_paid_at":"2024-02-01","id":1,)"
                          R"("inflow_source":null,"kuchiguse":"やってみます","labels":[)"
                          R"({"label_key":"a","label_name":"a","layer":"リーダー","strength_slot":null,"type":null},)"
                          R"({"label_key":"b","label_name":"B名","layer":"ベーシック","strength_slot":null,"type":"素直"},)"
                          R"({"label_key":"c","label_name":"c","layer":null,"strength_slot":null,"type":null},)"
                          R"({"label_key":"d","label_name":"D名","layer":null,"strength_slot":null,"type":null}],)"
                          R"("last_paid_at":"2024-06-01","layer":"","name":"田中","name_kana":null,"purchases":2,)"
                          R"("stay_days":121,"strength_slot":null,)"
                          R"("suggest":{"from_labels":["B名"],"layer":"リーダー","strength_slot":null,"type":"素直"},)") +
                  kThresholds + R"(,"total_paid":80000,"type":null})");
}

TEST_F(CustomerXray, FiguresWithoutPurchases) {
    add_customer("no dates");
    add_customer("first only", nullptr, std::string("2024-07-28"));
    // With no date at all, active and class are null rather than false or 0, while purchases and
    // total_paid are plain zeros.
    auto bare = call("kokyaku_xray_get", R"({"customerId":1})");
    EXPECT_NE(bare.find(R"({"active":null,"as_of":"2024-08-07","assignee":null,"class":null,"days_since_first":null,)"
                        R"("days_since_last":null,)"),
              std::string::npos)
        << bare;
    EXPECT_NE(bare.find(R"("first_paid_at":null,)"), std::string::npos);
    EXPECT_NE(bare.find(R"("purchases":0,"stay_days":null,)"), std::string::npos);
    EXPECT_NE(bare.find(R"("total_paid":0,)"), std::string::npos);
    // Unfilled for the gauges, but classed here.
    auto first = call("kokyaku_xray_get", R"({"customerId":2})");
    // The stored 2024-07-28 serves for both day counts, 10 days before today, although
    // last_paid_at stays null.
    EXPECT_NE(first.find(R"({"active":true,"as_of":"2024-08-07","assignee":null,"class":5,"days_since_first":10,)"
                         R"("days_since_last":10,)"),
              std::string::npos)
        << first;
    EXPECT_NE(first.find(R"("last_paid_at":null,)"), std::string::npos);
    EXPECT_EQ(call("kokyaku_xray_get", R"({"customerId":3})"), R"(error "Query returned no rows")");
    EXPECT_EQ(call("kokyaku_xray_get", R"({"customerId":"1"})").substr(0, 6), "error ");
}

// quote() writes NULL as the text NULL, which keeps the joined string from becoming NULL itself
// and tells a cleared column from an empty one.
std::string attributes(test_support::CustomersDb& t, std::int64_t id) {
    return t.scalar(
        "SELECT quote(name_kana) || ' ' || quote(email) || ' ' || quote(inflow_source) || ' ' || quote(assignee) || ' ' "
        "|| quote(dmi_position) || ' ' || quote(layer) || ' ' || quote(type) || ' ' || quote(strength_slot) || ' ' || "
        "quote(kuchiguse) FROM customer WHERE id = ?1",
        {id});
}

TEST_F(CustomerXray, UpdateTrimsClearsAndKeeps) {
    auto id = add_customer("山本", std::string("y@x.jp"));
    exec("UPDATE customer SET assignee = '鈴木', dmi_position = '右上' WHERE id = ?1", {id});
    const std::string unchanged = call("kokyaku_xray_get", R"({"customerId":1})");
    EXPECT_EQ(call("kokyaku_xray_update", R"({"customerId":1})"), unchanged);

    auto answer = call("kokyaku_xray_update",
                       "{\"customerId\":1,\"layer\":\" リーダー \",\"type\":\"\u3000頑固\u3000\",\"assignee\":\"  \","
                       "\"email\":null,\"kuchiguse\":\"やって みます\",\"strengthSlot\":\"何でも\"}");
    EXPECT_EQ(attributes(*this, id), "NULL 'y@x.jp' NULL NULL '右上' 'リーダー' '頑固' '何でも' 'やって みます'");
    EXPECT_NE(answer.find(R"("assignee":null,)"), std::string::npos) << answer;
    EXPECT_NE(answer.find(R"("layer":"リーダー",)"), std::string::npos) << answer;

    const std::string before = attributes(*this, id);
    EXPECT_EQ(call("kokyaku_xray_update", R"({"customerId":99,"layer":"x","nameKana":"y"})"),
              R"(error "customer.id=99 が居ません")");
    EXPECT_EQ(attributes(*this, id), before);
}

TEST_F(CustomerXray, AFailedColumnKeepsTheEarlierOnes) {
    // The unique key on name and address is the open's own.
    add_customer("佐藤", std::string("s1@x.jp"));
    auto id = add_customer("佐藤", std::string("s2@x.jp"));
    // Columns are written one by one and not rolled back: name_kana is stored, the address then
    // clashes with the first customer's, and layer and kuchiguse stay NULL.
    auto answer = call("kokyaku_xray_update",
                       R"({"customerId":2,"nameKana":"サトウ","email":"s1@x.jp","layer":"リーダー","kuchiguse":"はい"})");
    EXPECT_TRUE(answer.starts_with("error \"UNIQUE constraint failed")) << answer;
    EXPECT_EQ(attributes(*this, id), "'サトウ' 's2@x.jp' NULL NULL NULL NULL NULL NULL NULL");
}

}  // namespace
