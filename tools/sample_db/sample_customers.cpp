// 25 invented customers, spread so that each of the five classes has active
// and lapsed members under the default thresholds (70,000 yen; stays of 90
// and 210 days; lapsed from 240 days). Dates count back from the first day
// of the anchor month, so the classes hold for as long as "today" stays
// within about three months of it.
#include <array>
#include <cstdint>
#include <string>

#include "sample_db/sample_parts.hpp"

namespace sample_db {

namespace {

// Rows of kBuyers fill these members by position. last_back is never above first_back, and the two
// are equal for a buyer with one purchase. The class is not written to the database here: it
// follows from the stay (first_back - last_back) and from purchases times each. 架空 一郎 stays 590
// days and spends 12 * 9,800 = 117,600 yen, which makes class 1.
struct Buyer {
    std::string_view name;
    int first_back;  // days before the anchor month's first day
    int last_back;
    int purchases;
    long long each;  // yen a purchase
    // Fields of the customer list; "" leaves the field empty.
    std::string_view layer, type, inflow, email, dmi, strength;
};

// class 1: stay >= 210 and >= 70,000 yen; 2: stay >= 90, less; 3: stay 90-209,
// >= 70,000 yen; 4: stay 1-89; 5: one purchase day. Active: last < 240 days ago.
constexpr std::array<Buyer, 25> kBuyers{{
    {"架空 一郎", 600, 10, 12, 9800, "back", "ファン", "紹介", "ichiro@example.invalid", "縦", "品質"},
    {"架空 二美", 420, 30, 8, 12000, "back", "ファン", "検索", "futami@example.invalid", "縦", "相談"},
    {"架空 三太", 300, 5, 6, 15000, "middle", "常連", "紹介", "santa@example.invalid", "横", "品質"},
    {"架空 四季", 250, 20, 5, 16000, "middle", "常連", "SNS", "", "横", "速さ"},
    {"架空 五月", 700, 300, 6, 14000, "back", "ファン", "展示会", "satsuki@example.invalid", "縦", ""},
    {"架空 六平", 650, 380, 4, 25000, "back", "", "紹介", "roppei@example.invalid", "", "品質"},
    {"架空 七海", 400, 15, 6, 5000, "front", "お試し", "SNS", "nanami@example.invalid", "横", "価格"},
    {"架空 八雲", 200, 40, 4, 8000, "front", "お試し", "検索", "yakumo@example.invalid", "横", "価格"},
    {"架空 九重", 150, 50, 3, 9000, "middle", "常連", "", "kokonoe@example.invalid", "", "相談"},
    {"架空 十和", 600, 280, 4, 6000, "front", "お試し", "SNS", "", "横", "価格"},
    {"架空 百合", 500, 350, 3, 7000, "front", "", "チラシ", "yuri@example.invalid", "横", ""},
    {"架空 千尋", 200, 20, 4, 25000, "middle", "常連", "紹介", "chihiro@example.invalid", "縦", "品質"},
    {"架空 万作", 160, 30, 3, 30000, "middle", "常連", "検索", "mansaku@example.invalid", "縦", "相談"},
    {"架空 春香", 120, 10, 2, 40000, "back", "ファン", "紹介", "haruka@example.invalid", "縦", "品質"},
    {"架空 夏生", 500, 320, 3, 30000, "middle", "", "展示会", "natsuo@example.invalid", "", "速さ"},
    {"架空 秋穂", 420, 300, 2, 45000, "back", "ファン", "紹介", "akiho@example.invalid", "縦", "品質"},
    {"架空 冬馬", 80, 20, 3, 12000, "front", "お試し", "SNS", "toma@example.invalid", "横", "価格"},
    {"架空 朝日", 45, 5, 2, 20000, "front", "お試し", "検索", "asahi@example.invalid", "横", ""},
    {"架空 夕子", 400, 330, 2, 15000, "front", "", "チラシ", "yuko@example.invalid", "", "価格"},
    {"架空 星太", 350, 300, 2, 9000, "front", "お試し", "", "seita@example.invalid", "横", "価格"},
    {"架空 月美", 10, 10, 1, 30000, "front", "お試し", "SNS", "tsukimi@example.invalid", "横", "価格"},
    {"架空 風花", 60, 60, 1, 12000, "front", "お試し", "検索", "fuka@example.invalid", "横", "速さ"},
    {"架空 空也", 120, 120, 1, 80000, "middle", "常連", "紹介", "kuya@example.invalid", "縦", "品質"},
    {"架空 海斗", 300, 300, 1, 15000, "front", "", "チラシ", "kaito@example.invalid", "", "価格"},
    {"架空 森子", 500, 500, 1, 22000, "front", "お試し", "展示会", "", "横", "価格"},
}};

// The place in kProducts decides a product's id, starting at 1, and product_for returns those ids,
// so reordering the list changes what the customers bought.
struct Product {
    std::string_view name;
    long long price;
    std::string_view quadrant, layer;
};

// Every quadrant and every layer.
constexpr std::array<Product, 6> kProducts{{
    {"はじめての相談会", 5000, "problem_child", "front"},
    {"お試しセット", 9800, "dog", "front"},
    {"定番コース", 15000, "cash_cow", "middle"},
    {"季節の特別講座", 30000, "star", "middle"},
    {"年間サポート", 45000, "star", "back"},
    {"旧版の教材", 8000, "dog", "back"},
}};

// Picks the product id from the yen per purchase alone; the highest limit has to be tested first,
// as a large amount passes the lower ones too. The amount recorded stays the buyer's own: 架空 冬馬
// pays 12,000 yen for product 3, listed at 15,000. Id 6 is not returned, so 旧版の教材 has no
// purchases.
std::int64_t product_for(const Buyer& b) {
    if (b.each >= 40000) return 5;
    if (b.each >= 25000) return 4;
    if (b.each >= 12000) return 3;
    if (b.each >= 9000) return 2;
    return 1;
}

// Turns the "" of kBuyers into a database NULL, so that a field left empty is stored as missing
// and not as an empty text.
store::SqlValue text_or_null(std::string_view v) {
    return v.empty() ? store::SqlValue(nullptr) : store::SqlValue(std::string(v));
}

}  // namespace

// Ids are given explicitly, counting from 1 in table order, so purchase rows can name their
// customer and product without reading ids back. The products go in first, since purchases refer
// to them. The first failed insert ends the function, and its error goes back to write_sample_db,
// which gives up before its commit.
Written write_customers(const store::Db& db, Anchor anchor) {
    const std::string created = date_before(anchor, 0) + " 00:30:00";
    auto product = store::Stmt::prepare(db,
                                        "INSERT INTO product (id, source, genre, name, price, ppm_quadrant, layer, "
                                        "created_at) VALUES (?1, 'sample', 'product', ?2, ?3, ?4, ?5, ?6)");
    if (!product) return std::unexpected(product.error());
    for (std::size_t i = 0; i < kProducts.size(); ++i) {
        const auto& p = kProducts[i];
        if (auto r = product->execute({static_cast<std::int64_t>(i + 1), std::string(p.name),
                                       static_cast<std::int64_t>(p.price), std::string(p.quadrant),
                                       std::string(p.layer), created});
            !r)
            return r;
    }
    auto customer = store::Stmt::prepare(
        db,
        "INSERT INTO customer (id, source, genre, name, email, inflow_source, dmi_position, layer, type, "
        "strength_slot, first_paid_at, created_at) VALUES (?1, 'sample', 'customer', ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)");
    if (!customer) return std::unexpected(customer.error());
    auto purchase = store::Stmt::prepare(db,
                                         "INSERT INTO customer_month (source, genre, customer_id, transacted_at, "
                                         "amount_incl, product_id, created_at) VALUES ('sample', 'customer', ?1, ?2, "
                                         "?3, ?4, ?5)");
    if (!purchase) return std::unexpected(purchase.error());
    for (std::size_t i = 0; i < kBuyers.size(); ++i) {
        const auto& b = kBuyers[i];
        const auto id = static_cast<std::int64_t>(i + 1);
        // Every fourth customer came in before the first-purchase column was kept.
        store::SqlValue first = i % 4 == 3 ? store::SqlValue(nullptr) : store::SqlValue(date_before(anchor, b.first_back));
        // The values follow the column order of the INSERT, which differs from the order of
        // Buyer's members: email and inflow come first, layer and type after dmi. Several share
        // one type, so a swap would compile and fill the wrong columns.
        if (auto r = customer->execute({id, std::string(b.name), text_or_null(b.email), text_or_null(b.inflow),
                                        text_or_null(b.dmi), text_or_null(b.layer), text_or_null(b.type),
                                        text_or_null(b.strength), first, created});
            !r)
            return r;
        // Customers whose first_paid_at is NULL get their purchases here all the same, the
        // earliest at first_back.
        for (int k = 0; k < b.purchases; ++k) {
            // Spreads the purchases evenly from first_back to last_back, both included. For 架空 一郎,
            // k = 0 gives 600, k = 1 gives 600 - 590 / 11 = 547 in whole days, and k = 11 gives
            // 10. A single purchase is treated apart because purchases - 1 would be a zero
            // divisor.
            int back = b.purchases == 1 ? b.first_back
                                        : b.first_back - (b.first_back - b.last_back) * k / (b.purchases - 1);
            if (auto r = purchase->execute({id, date_before(anchor, back), static_cast<std::int64_t>(b.each),
                                            product_for(b), created});
                !r)
                return r;
        }
    }
    return {};
}

Written write_axis(const store::Db& db, Anchor anchor) {
    const std::string created = date_before(anchor, 0) + " 00:30:00";
    const std::string since = date_before(anchor, 700);
    auto insert = store::Stmt::prepare(db,
                                       "INSERT INTO axis (source, genre, axis_type, decided_at, content, memo, "
                                       "created_at) VALUES (?1, 'operation', ?2, ?3, ?4, ?5, ?6)");
    if (!insert) return std::unexpected(insert.error());
    // Built as plain text, which works because the inserted parts are only digits and hyphens and
    // need no JSON escaping. The anchor 2025-06 gives target_by 2026-06 and since 2023-07. The
    // headcount equals the later one in write_atmark, and 500000 is the base of 役員報酬 in
    // kOverheads; change them together.
    const std::string setup =
        R"({"done":true,"headcount":3.5,"target_atmark":1000000,"target_by":")" + month_text(month_index(anchor) + 12) +
        R"(","since":")" + since.substr(0, 7) + R"(","katachi":"hojin","yakuin_hoshu_monthly":500000,"decided_at":null})";
    const std::string decided = date_before(anchor, 600);
    if (auto r = insert->execute({std::string("torvanel_setup"), std::string("setup"), decided, setup,
                                  std::string("最初の設定（スタッフ数・目標の＠）"), created});
        !r)
        return r;
    // Decided 200 days before the anchor month begins, and so after the setup record at 600 days;
    // the memo is NULL.
    if (auto r = insert->execute({std::string("torvanel_settings"), std::string("cpf"), date_before(anchor, 200),
                                  std::string("C"), nullptr, created});
        !r)
        return r;
    return insert->execute(
        {std::string("torvanel_settings"), std::string("dmi"), date_before(anchor, 60), std::string("yoko"), nullptr, created});
}

}  // namespace sample_db
