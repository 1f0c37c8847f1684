/*
 * Turns the rows of one status pass into three JSON answers: all customers with their groups, a
 * table by class, and a list sorted by name. Each command first asks shared_status_pass for the
 * pass, hands a failure on as its text, and otherwise only reads the rows, since another command
 * may be given the same pass. The sums are whole numbers kept in local maps, so no state stays
 * here between calls.
 */
#include "customers/gauges.hpp"

#include <unordered_map>

#include "base/list_order.hpp"
#include "customers/class_rule.hpp"
#include "customers/status_cache.hpp"
#include "store/db.hpp"

namespace customers {

namespace {

// Running sums of one group; total adds up total_paid and stay adds up stay_days, both divided by
// count only at the end.
struct GroupSums {
    std::int64_t count = 0;
    std::int64_t total = 0;
    std::int64_t stay = 0;
};

// Truncating toward zero, 0 for an empty group.
std::int64_t average(std::int64_t sum, std::int64_t count) { return count < 1 ? 0 : sum / count; }

// Packs class and active flag into one number, sums per number, then unpacks it for the answer.
// Class 3 and active gives 3 * 2 + 1 = 7; later 7 & 1 = 1 says active and 7 >> 1 = 3 gives the
// class back.
base::JsonArray group_rows(const std::vector<CustomerStatusRow>& rows) {
    // Key: class * 2 + active; at most ten groups.
    std::unordered_map<std::int64_t, GroupSums> sums;
    // Keys in the order first met. An unordered_map has no order of its own to rely on, so the
    // groups are built from this list before order_bubble_groups puts them in their final order.
    std::vector<std::int64_t> seen;
    for (const auto& r : rows) {
        std::int64_t key = r.figures.klass * 2 + (r.figures.active ? 1 : 0);
        // A new key starts from zero sums; `fresh` is true just once per key, so `seen` holds no
        // duplicates.
        auto [it, fresh] = sums.try_emplace(key);
        if (fresh) seen.push_back(key);
        it->second.count += 1;
        it->second.total += r.total_paid;
        it->second.stay += r.figures.stay_days;
    }
    base::JsonArray groups;
    for (auto key : seen) {
        const auto& s = sums[key];
        base::JsonObject g;
        g["active"] = (key & 1) == 1;
        g["avg_days_since_first"] = average(s.stay, s.count);
        g["avg_stay_days"] = average(s.stay, s.count);
        g["avg_total"] = average(s.total, s.count);
        g["class"] = key >> 1;
        g["count"] = s.count;
        groups.emplace_back(std::move(g));
    }
    return base::order_bubble_groups(std::move(groups));
}

// The status row's members the picker shows, in their byte order.
base::Json picker_row(const CustomerStatusRow& r) {
    // Fields are appended as written, so a new member has to be put at its place in the byte order
    // by hand.
    base::JsonFields o;
    o.reserve(7);
    o.emplace_back("active", r.figures.active);
    o.emplace_back("class", r.figures.klass);
    o.emplace_back("email", r.email ? base::Json(*r.email) : base::Json(nullptr));
    o.emplace_back("id", r.id);
    o.emplace_back("name", r.name);
    o.emplace_back("purchases", r.purchases);
    o.emplace_back("total_paid", r.total_paid);
    return o;
}

}  // namespace

base::Json thresholds_json(const store::Thresholds& t) {
    return base::JsonObject{{"amount", t.amount}, {"lapse", t.lapse}, {"stay_hi", t.stay_hi}, {"stay_low", t.stay_low}};
}

std::expected<base::Json, std::string> kokyaku_bubble(const store::AppState& state) {
    auto shared = shared_status_pass(state);
    if (!shared) return std::unexpected(shared.error());
    const StatusPass& pass = **shared;
    base::JsonArray customers;
    customers.reserve(pass.rows.size());
    for (const auto& r : pass.rows) customers.push_back(status_row_json(r));
    base::JsonObject out;
    out["as_of"] = pass.today;
    out["groups"] = group_rows(pass.rows);
    // Read before the move on the next line, which would leave `customers` without its rows.
    out["has_data"] = !customers.empty();
    out["customers"] = std::move(customers);
    out["thresholds"] = thresholds_json(pass.thresholds);
    out["unfilled"] = pass.unfilled;
    return base::Json(std::move(out));
}

// Sums the rows by class in one walk, then writes the classes 1 to 5 in order. A row of another
// class would count towards has_data but be in neither the table nor the totals.
std::expected<base::Json, std::string> kokyaku_status10(const store::AppState& state) {
    auto shared = shared_status_pass(state);
    if (!shared) return std::unexpected(shared.error());
    const StatusPass& pass = **shared;
    struct ClassSums {
        std::int64_t active = 0, lapsed = 0, active_total = 0;
    };
    std::unordered_map<std::int64_t, ClassSums> by_class;
    for (const auto& c : pass.rows) {
        auto& s = by_class[c.figures.klass];
        if (c.figures.active) {
            s.active += 1;
            // Money is summed for active customers alone, so the average divides by the active
            // count: 1000 and 2001 paid by two active customers give 3001 / 2 = 1500.
            s.active_total += c.total_paid;
        } else {
            s.lapsed += 1;
        }
    }
    base::JsonArray rows;
    std::int64_t all_active = 0, all_lapsed = 0;
    for (std::int64_t k = 1; k <= 5; ++k) {
        // A class nobody belongs to still gets its row, with zeros.
        const ClassSums s = by_class.contains(k) ? by_class[k] : ClassSums{};
        rows.emplace_back(base::JsonObject{{"active", s.active},
                                           {"active_gross_per_person", average(s.active_total, s.active)},
                                           {"class", k},
                                           {"class_label", std::string(class_label(k))},
                                           {"lapsed", s.lapsed},
                                           {"total", s.active + s.lapsed}});
        all_active += s.active;
        all_lapsed += s.lapsed;
    }
    base::JsonObject out;
    out["as_of"] = pass.today;
    out["has_data"] = !pass.rows.empty();
    out["rows"] = std::move(rows);
    out["totals"] = base::JsonObject{{"active", all_active}, {"lapsed", all_lapsed}, {"total", all_active + all_lapsed}};
    out["unfilled"] = pass.unfilled;
    return base::Json(std::move(out));
}

std::expected<base::Json, std::string> kokyaku_xray_list(const store::AppState& state) {
    auto shared = shared_status_pass(state);
    if (!shared) return std::unexpected(shared.error());
    const StatusPass& pass = **shared;
    // The picker's order (name by bytes, equal names in the pass's id order)
    // taken on the rows themselves, before any JSON is built.
    std::vector<const CustomerStatusRow*> by_name;
    // Pointers into the pass's own rows, so sorting moves no row and leaves the shared pass as it
    // was. They hold as long as `shared` keeps the pass.
    by_name.reserve(pass.rows.size());
    for (const auto& r : pass.rows) by_name.push_back(&r);
    base::sort_stable(by_name, [](const CustomerStatusRow* a, const CustomerStatusRow* b) { return a->name < b->name; });
    base::JsonArray rows;
    rows.reserve(by_name.size());
    for (const auto* r : by_name) rows.push_back(picker_row(*r));
    base::JsonObject out;
    out["has_data"] = !rows.empty();
    out["customers"] = std::move(rows);
    out["unfilled"] = pass.unfilled;
    return base::Json(std::move(out));
}

}  // namespace customers
