// The orders that the back end itself puts returned lists in, and the rules
// by which a member of a generic JSON object counts as a sort key.
//
// Every order is stable: elements with equal keys keep their earlier order.
// Text keys compare by bytes (no case folding, no locale, "10" before "9").
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"

namespace base {

// The member as an integer key: a whole number that fits a signed 64-bit
// integer counts as its value; a double, a larger number, a member of
// another type, a missing member or a non-object counts as 0.
std::int64_t int_key(const Json& obj, std::string_view member);

// The member as a text key; a missing member or one that is not a text
// counts as the empty text. The view points into `obj`.
std::string_view text_key(const Json& obj, std::string_view member);

// Only the boolean true counts as true.
bool bool_key(const Json& obj, std::string_view member);

// The one sort of every ordered list, so that all of them are stable.
template <class T, class Less>
void sort_stable(std::vector<T>& items, Less less) {
    std::stable_sort(items.begin(), items.end(), less);
}

// Rows of the per-account differences: largest absolute `diff` first, only
// the first five kept.
JsonArray order_account_diff_rows(JsonArray rows);

// Customers of the customer picker, by `name` ascending.
JsonArray order_xray_customers(JsonArray customers);

// Customer groups: `class` ascending, within a class the active group first.
JsonArray order_bubble_groups(JsonArray groups);


// Months of the payment block: distinct months, latest first.
std::vector<std::string> order_payment_months(std::vector<std::string> months);

}  // namespace base
