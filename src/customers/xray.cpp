/*
 * Builds one customer's record from the thresholds, an aggregate over his purchases and his
 * labels, all read on one connection. The aggregate's dates go through first_purchase_date, and
 * decide_class turns them, the total and the thresholds into the class fields. The update writes
 * attributes on a connection of its own and then calls the getter, so its answer shows what the
 * database holds afterwards. The order of kAttributeColumns ties the two together: it has to match
 * both the SELECT and the update's array of values.
 */
#include "customers/xray.hpp"

#include <array>

#include "base/clock.hpp"
#include "base/text_readers.hpp"
#include "customers/class_rule.hpp"
#include "customers/gauges.hpp"
#include "customers/optional_values.hpp"
#include "store/db.hpp"
#include "store/query.hpp"
#include "store/sql_names.hpp"

namespace customers {

namespace {

// The stored attributes, in the order of the query's columns 2 to 10.
constexpr std::array<std::string_view, 9> kAttributeColumns = {
    "name_kana", "email", "inflow_source", "assignee", "dmi_position", "layer", "type", "strength_slot", "kuchiguse"};
// These names are pasted into the text of an UPDATE, since SQL cannot bind a column name as a
// parameter. The check at compile time stops the build if a name is added that all_plain_names
// does not accept.
static_assert(store::all_plain_names(kAttributeColumns));

// The LEFT JOIN keeps a customer without purchases as one row of nulls on the cm side:
// COUNT(cm.id) is then 0 where COUNT(*) would be 1, the sum becomes 0 and both dates are null.
// GROUP BY makes an unknown id give no row; without it the aggregate would still return one.
constexpr std::string_view kCustomerSql =
    "SELECT c.id, c.name, c.name_kana, c.email, c.inflow_source, c.assignee, c.dmi_position, c.layer, c.type, "
    "c.strength_slot, c.kuchiguse, c.first_paid_at, MIN(cm.transacted_at), MAX(cm.transacted_at), "
    "COALESCE(SUM(cm.amount_incl), 0), COUNT(cm.id) "
    "FROM customer c LEFT JOIN customer_month cm ON cm.customer_id = c.id WHERE c.id = ?1 GROUP BY c.id";

// A label that the map does not know stays in the result with its four map columns null.
constexpr std::string_view kLabelsSql =
    "SELECT rl.label_key, m.label_name, m.layer, m.type, m.strength_slot FROM customer_reader_label rl "
    "LEFT JOIN customer_label_map m ON m.label_key = rl.label_key WHERE rl.customer_id = ?1 ORDER BY rl.label_key";


struct LabelRow {
    std::string key;
    std::optional<std::string> name, layer, type, strength_slot;
};

// A query that cannot be prepared gives no rows; one that fails midway is
// the error.
store::RowRead<std::vector<LabelRow>> read_labels(const store::Db& db, std::int64_t id) {
    auto stmt = store::Stmt::prepare(db, kLabelsSql);
    if (!stmt) return std::vector<LabelRow>{};
    if (auto bound = stmt->bind_all({id}); !bound) return std::unexpected(bound.error());
    store::RowReader<LabelRow> reader = [](store::Row row) -> store::RowRead<LabelRow> {
        auto key = store::read_text(row, 0);
        if (!key) return std::unexpected(key.error());
        LabelRow out{std::move(*key), {}, {}, {}, {}};
        // Slot i takes column i + 1 of kLabelsSql, so the two orders must change together.
        std::optional<std::string>* slots[] = {&out.name, &out.layer, &out.type, &out.strength_slot};
        for (int i = 0; i < 4; ++i) {
            auto v = store::read_opt_text(row, i + 1);
            if (!v) return std::unexpected(v.error());
            *slots[i] = std::move(*v);
        }
        return out;
    };
    return store::query_readable(*stmt, reader);
}

// The first non-null value of each attribute in label-key order; the names
// of the labels that gave anything.
base::Json suggestion(const std::vector<LabelRow>& labels) {
    std::optional<std::string> layer, type, slot;
    base::JsonArray from;
    for (const auto& l : labels) {
        // A label that offers none of the three values is not named as a source.
        if (!l.layer && !l.type && !l.strength_slot) continue;
        // A label is named even when earlier ones already filled its values. If the first gives
        // layer A and the second layer B and type C, the result is layer A, type C and both names.
        if (l.name) from.emplace_back(*l.name);
        if (!layer) layer = l.layer;
        if (!type) type = l.type;
        if (!slot) slot = l.strength_slot;
    }
    return base::JsonObject{{"from_labels", std::move(from)},
                            {"layer", opt_json(layer)},
                            {"strength_slot", opt_json(slot)},
                            {"type", opt_json(type)}};
}

base::JsonArray label_objects(const std::vector<LabelRow>& labels) {
    base::JsonArray out;
    for (const auto& l : labels)
        out.emplace_back(base::JsonObject{{"label_key", l.key},
                                          {"label_name", l.name ? *l.name : l.key},
                                          {"layer", opt_json(l.layer)},
                                          {"strength_slot", opt_json(l.strength_slot)},
                                          {"type", opt_json(l.type)}});
    return out;
}

}  // namespace

std::expected<base::Json, std::string> kokyaku_xray_get(const store::AppState& state, XrayGetArgs args) {
    auto db = store::open_torvanel_db(state.db_path);
    if (!db) return std::unexpected(store::message(db.error()));
    // Taken once, so the class is decided for the same day the record reports, even if midnight
    // passes during the call.
    const std::string as_of = base::today_local();
    auto thresholds = load_customer_thresholds(*db);
    if (!thresholds) return std::unexpected(thresholds.error());

    auto stmt = store::Stmt::prepare(*db, kCustomerSql);
    if (!stmt) return std::unexpected(stmt.error().detail);
    if (auto bound = stmt->bind_all({args.customer_id}); !bound) return std::unexpected(bound.error().detail);
    // The lambda holds thresholds and as_of by reference, which works because query_one runs it
    // before this function returns.
    store::RowReader<base::JsonObject> reader = [&](store::Row row) -> store::RowRead<base::JsonObject> {
        base::JsonObject o;
        auto id = store::read_integer(row, 0);
        if (!id) return std::unexpected(id.error());
        auto name = store::read_text(row, 1);
        if (!name) return std::unexpected(name.error());
        o["id"] = *id;
        o["name"] = std::move(*name);
        for (std::size_t i = 0; i < kAttributeColumns.size(); ++i) {
            // The offset skips id and name: index 0, name_kana, is column 2, and index 8,
            // kuchiguse, is column 10.
            auto v = store::read_opt_text(row, static_cast<int>(i) + 2);
            if (!v) return std::unexpected(v.error());
            o[std::string(kAttributeColumns[i])] = opt_json(*v);
        }
        auto first_paid_at = store::read_opt_text(row, 11);
        auto min_paid = store::read_opt_text(row, 12);
        auto max_paid = store::read_opt_text(row, 13);
        auto total = store::read_yen(row, 14);  // as the status pass reads it
        auto purchases = store::read_integer(row, 15);
        // All three reads have to be checked before the code below dereferences them.
        for (auto* r : {&first_paid_at, &min_paid, &max_paid})
            if (!*r) return std::unexpected(r->error());
        if (!total) return std::unexpected(total.error());
        if (!purchases) return std::unexpected(purchases.error());
        o["total_paid"] = *total;
        o["purchases"] = *purchases;
        o["last_paid_at"] = opt_json(*max_paid);
        auto first = first_purchase_date(*first_paid_at, *min_paid);
        // This is the date first_purchase_date settled on, not the bare column, so it agrees with
        // the class fields.
        o["first_paid_at"] = opt_json(first);
        if (first) {
            // Without a latest purchase date the first date serves as the last one too, so that
            // decide_class has both. The record's last_paid_at still stays null.
            std::string last = *max_paid ? **max_paid : *first;
            auto d = decide_class(*first, last, *total, *thresholds, as_of);
            o["active"] = d.active;
            o["class"] = d.klass;
            o["days_since_first"] = d.days_since_first;
            o["days_since_last"] = d.days_since_last;
            o["stay_days"] = d.stay_days;
        } else {
            // The keys are present with null, so the record has the same shape for a customer
            // without a first date.
            for (auto key : {"active", "class", "days_since_first", "days_since_last", "stay_days"}) o[key] = nullptr;
        }
        return o;
    };
    // An id without a row fails here, before any label is read.
    auto record = store::query_one(*stmt, reader);
    if (!record) return std::unexpected(record.error().detail);

    auto labels = read_labels(*db, args.customer_id);
    if (!labels) return std::unexpected(labels.error().detail);
    auto& o = *record;
    o["as_of"] = as_of;
    o["labels"] = label_objects(*labels);
    o["suggest"] = suggestion(*labels);
    o["thresholds"] = thresholds_json(*thresholds);
    return base::Json(std::move(o));
}

std::expected<base::Json, std::string> kokyaku_xray_update(const store::AppState& state, XrayUpdateArgs args) {
    {
        // This Db lives only inside the block, so it is destroyed before kokyaku_xray_get opens
        // its own.
        auto db = store::open_torvanel_db(state.db_path);
        if (!db) return std::unexpected(store::message(db.error()));
        auto stmt = store::Stmt::prepare(*db, "SELECT COUNT(*) FROM customer WHERE id=?1");
        if (!stmt) return std::unexpected(stmt.error().detail);
        if (auto bound = stmt->bind_all({args.customer_id}); !bound) return std::unexpected(bound.error().detail);
        store::RowReader<std::int64_t> count_reader = [](store::Row row) { return store::read_integer(row, 0); };
        auto count = store::query_one(*stmt, count_reader);
        if (!count) return std::unexpected(count.error().detail);
        // An UPDATE that matches no row still succeeds in SQLite, so without this count an unknown
        // id would pass through the whole loop unnoticed.
        if (*count == 0) return std::unexpected("customer.id=" + std::to_string(args.customer_id) + " が居ません");

        // The same order as kAttributeColumns.
        const std::optional<std::string>* values[] = {&args.name_kana,     &args.email, &args.inflow_source,
                                                      &args.assignee,      &args.dmi_position, &args.layer,
                                                      &args.type,          &args.strength_slot, &args.kuchiguse};
        for (std::size_t i = 0; i < kAttributeColumns.size(); ++i) {
            // With only layer given, eight of the nine turns stop at Keep and a single UPDATE
            // runs.
            auto change = base::text_for_update(*values[i]);
            if (change.action == base::FieldUpdate::Action::Keep) continue;
            // Only the column name, one of the constants above, goes into the text; the value and
            // the id are bound.
            std::string sql = "UPDATE customer SET \"" + std::string(kAttributeColumns[i]) + "\" = ?1 WHERE id = ?2";
            store::SqlValue value = change.action == base::FieldUpdate::Action::Clear
                                        ? store::SqlValue(nullptr)
                                        : store::SqlValue(std::move(change.text));
            auto written = store::execute_with_params(*db, sql, {value, args.customer_id});
            if (!written) return std::unexpected(written.error().detail);
        }
    }
    return kokyaku_xray_get(state, XrayGetArgs{args.customer_id});
}

}  // namespace customers
