// The purchases counted once for the customer paragraph: per customer, per
// product and in all, with the customers' attributes the paragraph names.
// One plain pass over the purchase rows; none when a row holds what the
// paragraph's own statements would treat otherwise (a value of another
// type, a sum that leaves the integer range), so that those answer.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "store/db.hpp"

namespace advisor {

struct CustomerPurchases {
    std::int64_t count = 0;
    std::int64_t total = 0;
    int top = 0;  // highest product layer bought: 3 back, 2 middle, 1 front, 0 none
    std::string first;  // the first purchase day
};

struct ProductPurchases {
    std::optional<std::string> product;  // none: purchases without a known product
    std::int64_t total = 0;
    std::int64_t count = 0;
    std::int64_t buyers = 0;
};

struct CustomerAttributes {
    std::int64_t id = 0;
    std::string name;
    std::optional<std::string> inflow;
    std::optional<std::string> dmi;
    std::optional<std::string> layer;
};

struct PurchaseTally {
    std::int64_t rows = 0;
    std::int64_t total = 0;
    std::optional<std::string> first;  // the first and last purchase day
    std::optional<std::string> last;
    std::unordered_map<std::int64_t, CustomerPurchases> by_customer;  // by customer id, listed or not
    std::vector<ProductPurchases> by_product;              // by name, none first
    std::vector<CustomerAttributes> customers;             // by id
};

std::optional<PurchaseTally> tally_purchases(const store::Db& db);

}  // namespace advisor
