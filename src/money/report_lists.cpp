/*
 * Turns report rows into flat lists by picking fixed positions of a row's `values` array, index 3
 * for the balance and index 4 for the ratio. Rows without a text name or a usable balance are
 * passed over rather than reported. The column and month helpers return positions instead of
 * values, so that a caller can index the parallel arrays with them.
 */
#include "money/report_lists.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace money {

namespace {

const base::JsonArray* values_of(const base::Json& row) {
    const base::Json* v = row.find("values");
    return v && v->is_array() ? &v->as_array() : nullptr;
}

const std::string* name_of(const base::Json& row) {
    const base::Json* n = row.find("name");
    return n && n->is_string() ? &n->as_string() : nullptr;
}

// A JSON number as a signed integer: reals and large unsigned values cut
// toward zero and held to the 64-bit range, NaN as 0.
std::optional<std::int64_t> number_as_i64(const base::Json& v) {
    if (v.is_i64()) return std::get<std::int64_t>(v.value);
    if (v.is_u64()) {
        auto u = std::get<std::uint64_t>(v.value);
        // The comparison is made while both sides are unsigned; casting first would turn a value
        // above the limit negative.
        return u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())
                   ? std::numeric_limits<std::int64_t>::max()
                   : static_cast<std::int64_t>(u);
    }
    if (v.is_double()) {
        double d = std::get<double>(v.value);
        // NaN has to be caught first: both range tests below are false for it, and it would reach
        // the cast, which is undefined for it.
        if (std::isnan(d)) return 0;
        // The bound is 2^63, the first double above the signed range. Casting it or anything
        // larger is undefined, so the limits are returned before the cast: 1e19 gives the maximum,
        // while -2.7 passes both tests and becomes -2.
        if (d >= 9.2233720368547758e18) return std::numeric_limits<std::int64_t>::max();
        if (d <= -9.2233720368547758e18) return std::numeric_limits<std::int64_t>::min();
        return static_cast<std::int64_t>(d);
    }
    return std::nullopt;
}

std::optional<double> number_as_double(const base::Json& v) {
    if (v.is_double()) return std::get<double>(v.value);
    if (v.is_i64()) return static_cast<double>(std::get<std::int64_t>(v.value));
    if (v.is_u64()) return static_cast<double>(std::get<std::uint64_t>(v.value));
    return std::nullopt;
}

}  // namespace

std::optional<std::int64_t> json_values_array(const base::Json& row) {
    const auto* values = values_of(row);
    if (!values || values->size() <= 3) return std::nullopt;
    return number_as_i64((*values)[3]);
}

std::vector<std::string> collect_trial_balance_accounts(const std::vector<base::Json>& rows) {
    std::vector<std::string> out;
    // Only the name counts here, so rows with a zero balance or no `values` at all are listed too.
    for (const auto& r : rows)
        if (const auto* n = name_of(r)) out.push_back(*n);
    return out;
}

// Works on the given rows alone and does not enter rows nested inside them. Negative balances are
// kept; only 0 drops a row.
std::vector<std::pair<std::string, std::int64_t>> collect_trial_balance_rows(const std::vector<base::Json>& rows) {
    std::vector<std::pair<std::string, std::int64_t>> out;
    for (const auto& r : rows) {
        const auto* n = name_of(r);
        auto balance = json_values_array(r);
        if (n && balance && *balance != 0) out.emplace_back(*n, *balance);
    }
    return out;
}

std::vector<std::tuple<std::string, std::int64_t, double>> collect_trial_balance_pct_rows(
    const std::vector<base::Json>& rows) {
    std::vector<std::tuple<std::string, std::int64_t, double>> out;
    for (const auto& r : rows) {
        const auto* n = name_of(r);
        auto balance = json_values_array(r);
        if (!n || !balance || *balance == 0) continue;
        // Unlike a missing balance, a missing or non-numeric ratio does not drop the row; it stays
        // with 0.0.
        double ratio = 0.0;
        const auto* values = values_of(r);
        if (values && values->size() > 4)
            if (auto d = number_as_double((*values)[4])) ratio = *d;
        out.emplace_back(*n, *balance, ratio);
    }
    return out;
}

std::vector<std::size_t> collect_month_columns(const std::vector<std::string>& names) {
    std::vector<std::size_t> out;
    for (std::size_t i = 0; i < names.size(); ++i) {
        const auto& n = names[i];
        // all_of is true for an empty range, so the empty name needs its own test. The names {"4",
        // "", "x", "12"} give {0, 3}.
        if (!n.empty() && std::all_of(n.begin(), n.end(), [](char c) { return c >= '0' && c <= '9'; }))
            out.push_back(i);
    }
    return out;
}

std::vector<std::size_t> collect_sales_months(const std::vector<std::string>& months,
                                              const std::vector<std::int64_t>& sales) {
    std::vector<std::size_t> out;
    // Stopping at the shorter list keeps each position valid in both. Three months with sales {0,
    // 500, -20} give {1, 2}, as a negative figure counts as sales.
    for (std::size_t i = 0; i < std::min(months.size(), sales.size()); ++i)
        if (sales[i] != 0) out.push_back(i);
    return out;
}

}  // namespace money
