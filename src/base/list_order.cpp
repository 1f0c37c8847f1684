/*
 * Sorts lists by keys read from generic JSON members, where a missing or unsuitable member falls
 * back to 0, the empty text or false instead of failing. Each order function takes its list by
 * value, sorts it through sort_stable and returns it.
 */
#include "base/list_order.hpp"

#include <limits>

namespace base {

namespace {

// |v| without overflow for the most negative value.
std::uint64_t magnitude(std::int64_t v) {
    // Unsigned subtraction wraps, so -3 gives 3 and the lowest value gives 2^63, which has no
    // signed form.
    return v < 0 ? 0 - static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v);
}

}  // namespace

std::int64_t int_key(const Json& obj, std::string_view member) {
    const Json* v = obj.find(member);
    if (!v) return 0;
    if (const auto* i = std::get_if<std::int64_t>(&v->value)) return *i;
    if (const auto* u = std::get_if<std::uint64_t>(&v->value)) {
        // Without this bound a larger number would turn negative in the cast and sort wrongly.
        if (*u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            return static_cast<std::int64_t>(*u);
    }
    return 0;
}

std::string_view text_key(const Json& obj, std::string_view member) {
    const Json* v = obj.find(member);
    if (!v || !v->is_string()) return {};
    return v->as_string();
}

bool bool_key(const Json& obj, std::string_view member) {
    const Json* v = obj.find(member);
    if (!v) return false;
    const auto* b = std::get_if<bool>(&v->value);
    return b && *b;
}

JsonArray order_account_diff_rows(JsonArray rows) {
    sort_stable(rows, [](const Json& a, const Json& b) {
        // The sign is ignored, so -7 comes before 5; rows without a usable diff count as 0 and go
        // last.
        return magnitude(int_key(a, "diff")) > magnitude(int_key(b, "diff"));
    });
    // Cut only after sorting, so that the five largest remain.
    if (rows.size() > 5) rows.resize(5);
    return rows;
}

JsonArray order_xray_customers(JsonArray customers) {
    sort_stable(customers, [](const Json& a, const Json& b) { return text_key(a, "name") < text_key(b, "name"); });
    return customers;
}

JsonArray order_bubble_groups(JsonArray groups) {
    sort_stable(groups, [](const Json& a, const Json& b) {
        auto ca = int_key(a, "class");
        auto cb = int_key(b, "class");
        if (ca != cb) return ca < cb;
        // True only for active against inactive; two groups of equal state compare false both
        // ways, as a stable sort requires.
        return bool_key(a, "active") && !bool_key(b, "active");
    });
    return groups;
}

std::vector<std::string> order_payment_months(std::vector<std::string> months) {
    sort_stable(months, [](const std::string& a, const std::string& b) { return a < b; });
    // unique drops only neighbouring duplicates, so it relies on the sort above: b, a, b becomes
    // a, b, b, then a, b, and reversed b, a.
    months.erase(std::unique(months.begin(), months.end()), months.end());
    std::reverse(months.begin(), months.end());
    return months;
}

}  // namespace base
