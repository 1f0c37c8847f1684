/*
 * Turns a finished PurchaseTally into the texts of PurchaseSections, with no database access of
 * its own. purchase_sections calls one helper per section, and each groups or sorts the tally's
 * entries, formats them and joins the parts. The sorts are stable and lean on the tally's order
 * (customers by id, products by name with none first) to settle equal totals. The top, inflow and
 * layer sections start from the listed customers, while the months and the once and repeat counts
 * start from by_customer, which may hold unlisted ids too; their numbers need not agree.
 */
#include "advisor/purchase_sections.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <map>

#include "advisor/context_text.hpp"
#include "base/text.hpp"

namespace advisor {

namespace {

constexpr std::size_t kTopCustomers = 5;
// The order is tied to the indexes layer_label returns, so change both together. Index 3 is a
// buyer whose purchases had no layer, index 4 a customer who bought nothing.
constexpr std::array<const char*, 5> kLayerLabels = {"バック", "ミドル", "フロント", "層なし", "未購入"};

// The index into kLayerLabels of a listed customer's highest layer.
std::size_t layer_label(const CustomerPurchases* bought) {
    if (!bought) return 4;
    if (bought->top == 3) return 0;
    if (bought->top == 2) return 1;
    if (bought->top == 1) return 2;
    return 3;
}

// The pointer leads into the tally and holds only while by_customer is left unchanged. Null means
// a customer without purchases.
const CustomerPurchases* purchases_of(const PurchaseTally& t, std::int64_t id) {
    auto at = t.by_customer.find(id);
    return at == t.by_customer.end() ? nullptr : &at->second;
}

// Customers without purchases are left out, and equal totals stay in id order: totals of 300, 500
// and 300 for ids 1, 2 and 3 list as 2, 1, 3. Attributes that are none show as "?".
std::string top_customers(const PurchaseTally& t) {
    struct Buyer {
        const CustomerAttributes* customer;
        const CustomerPurchases* bought;
    };
    std::vector<Buyer> buyers;
    for (const auto& c : t.customers)
        if (const auto* bought = purchases_of(t, c.id)) buyers.push_back({&c, bought});
    std::stable_sort(buyers.begin(), buyers.end(),
                     [](const Buyer& a, const Buyer& b) { return a.bought->total > b.bought->total; });
    if (buyers.size() > kTopCustomers) buyers.resize(kTopCustomers);
    std::vector<std::string> parts;
    for (const auto& [c, bought] : buyers)
        parts.push_back(fmt::format("{}（{}円・{}件・DMi{}・{}層・{}）", c->name, format_thousands(bought->total),
                                    bought->count, c->dmi.value_or("?"), c->layer.value_or("?"),
                                    c->inflow.value_or("?")));
    return join_texts(parts, "、");
}

std::string product_sales(const PurchaseTally& t) {
    // Sorted in a copy, since the tally is const and its name order is what settles equal totals.
    std::vector<ProductPurchases> sorted = t.by_product;
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const ProductPurchases& a, const ProductPurchases& b) { return a.total > b.total; });
    std::vector<std::string> parts;
    for (const auto& p : sorted)
        parts.push_back(fmt::format("{}{}円・{}件・{}人", p.product.value_or("（商品なし）"), format_thousands(p.total),
                                    p.count, p.buyers));
    return join_texts(parts, "／");
}

std::string inflow_sales(const PurchaseTally& t) {
    struct Sums {
        std::optional<std::string> inflow;
        std::int64_t people = 0;
        std::int64_t purchases = 0;
        std::int64_t sales = 0;
    };
    // An empty optional sorts before any text, so customers without an inflow source come first
    // among groups of equal sales.
    std::map<std::optional<std::string>, Sums> by_inflow;
    for (const auto& c : t.customers) {
        Sums& s = by_inflow[c.inflow];
        // The group's name is kept in the value as well, because only the values are moved out for
        // sorting.
        s.inflow = c.inflow;
        // Counts every listed customer, buyer or not, so a group can show people with 0 purchases
        // and 0 sales.
        ++s.people;
        if (const auto* bought = purchases_of(t, c.id)) {
            s.purchases += bought->count;
            s.sales += bought->total;
        }
    }
    std::vector<Sums> sorted;
    for (auto& entry : by_inflow) sorted.push_back(std::move(entry.second));
    std::stable_sort(sorted.begin(), sorted.end(), [](const Sums& a, const Sums& b) { return a.sales > b.sales; });
    std::vector<std::string> parts;
    for (const auto& s : sorted)
        parts.push_back(fmt::format("{} {}人・{}件・{}円", s.inflow.value_or("（未設定）"), s.people, s.purchases,
                                    format_thousands(s.sales)));
    return join_texts(parts, "／");
}

std::string inflow_top_layers(const PurchaseTally& t) {
    // Here none becomes its label before grouping, so that group sorts by the label's bytes and
    // not first. A new entry's counts start at zero.
    std::map<std::string, std::array<std::int64_t, kLayerLabels.size()>> by_inflow;
    for (const auto& c : t.customers) ++by_inflow[c.inflow.value_or("（未設定）")][layer_label(purchases_of(t, c.id))];
    std::vector<std::string> groups;
    for (const auto& [inflow, counts] : by_inflow) {
        std::vector<std::string> parts;
        // Layers nobody reached are left out. A group exists only because a customer was counted
        // in it, so at least one part remains.
        for (std::size_t i = 0; i < counts.size(); ++i)
            if (counts[i] > 0) parts.push_back(kLayerLabels[i] + std::to_string(counts[i]) + "人");
        groups.push_back(inflow + "（" + join_texts(parts, "・") + "）");
    }
    return join_texts(groups, "／");
}

std::string first_purchase_months(const PurchaseTally& t) {
    // Each buyer counts once, in the month of the first purchase: "2024-03-09" goes to "2024-03".
    // by_customer has no order of its own, so the ordered map is what puts the months in sequence.
    std::map<std::string, std::int64_t> by_month;
    for (const auto& [id, bought] : t.by_customer) ++by_month[std::string(base::first_chars(bought.first, 7))];
    std::vector<std::string> parts;
    for (const auto& [month, count] : by_month) parts.push_back(month + ":" + std::to_string(count) + "人");
    return join_texts(parts, "／");
}

}  // namespace

PurchaseSections purchase_sections(const PurchaseTally& t) {
    PurchaseSections s;
    s.purchases = t.rows;
    s.total = t.total;
    s.period = t.first && t.last ? *t.first + "〜" + *t.last : "（取引日なし）";
    // The conditional yields the member itself, so the increment lands in once or repeat. An entry
    // exists only after a purchase, so any count other than 1 is two or more.
    for (const auto& [id, bought] : t.by_customer) ++(bought.count == 1 ? s.once : s.repeat);
    s.top = top_customers(t);
    s.products = product_sales(t);
    s.inflow = inflow_sales(t);
    s.top_layers = inflow_top_layers(t);
    s.months = first_purchase_months(t);
    return s;
}

}  // namespace advisor
