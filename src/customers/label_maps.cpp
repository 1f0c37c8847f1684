/*
 * Keeps the table customer_label_map and copies its values to customers. List, upsert and delete
 * work on the map's rows alone; upsert ends by answering the list. Apply reads the whole map into
 * memory, walks the labelled customers to work out what each one lacks, and only then writes, one
 * UPDATE per customer with something to fill. The three attributes travel as an array whose
 * positions match kAttributes and the column order of both SELECTs in apply, so these must change
 * together.
 */
#include "customers/label_maps.hpp"

#include <array>
#include <map>
#include <unordered_map>
#include <vector>

#include "base/text_readers.hpp"
#include "customers/optional_values.hpp"
#include "store/db.hpp"
#include "store/query.hpp"
#include "store/sql_names.hpp"

namespace customers {

namespace {

// The refusal shared by upsert and delete when the key is empty after trimming.
constexpr const char* kBlankKey = "ラベル（label_key）は必ず入れてください";

// label_map_list reads these columns by position, so a column added in the middle shifts the
// numbers there.
constexpr std::string_view kListSql =
    "SELECT id, label_key, label_name, layer, type, strength_slot, memo, updated_at FROM customer_label_map "
    "ORDER BY COALESCE(label_name, label_key)";

// ON CONFLICT needs a unique index on label_key. For a known key the update branch leaves
// created_at alone, so it keeps the time of the first insert, while updated_at moves on.
constexpr std::string_view kUpsertSql =
    "INSERT INTO customer_label_map (label_key, label_name, layer, type, strength_slot, memo, updated_at, created_at) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, datetime('now'), datetime('now')) "
    "ON CONFLICT(label_key) DO UPDATE SET label_name = excluded.label_name, layer = excluded.layer, "
    "type = excluded.type, strength_slot = excluded.strength_slot, memo = excluded.memo, updated_at = datetime('now')";

// The three attributes a label gives, in the order of the apply's clauses.
constexpr std::array<std::string_view, 3> kAttributes = {"layer", "type", "strength_slot"};
// Apply joins these names straight into its SQL text, as a column name cannot be a bound
// parameter; the check stops the build if one is not a plain name.
static_assert(store::all_plain_names(kAttributes));

using Attributes = std::array<std::optional<std::string>, 3>;



// The attributes at columns first, first + 1, first + 2.
store::RowRead<Attributes> read_attributes(store::Row row, int first) {
    // One unreadable column fails the whole read, so a caller sees either three attributes, each
    // possibly absent, or an error.
    Attributes out;
    for (int i = 0; i < 3; ++i) {
        auto v = store::read_opt_text(row, first + i);
        if (!v) return std::unexpected(v.error());
        out[static_cast<std::size_t>(i)] = std::move(*v);
    }
    return out;
}

}  // namespace

std::expected<base::Json, std::string> label_map_list(const store::AppState& state) {
    auto db = store::open_torvanel_db(state.db_path);
    if (!db) return std::unexpected(store::message(db.error()));
    auto stmt = store::Stmt::prepare(*db, kListSql);
    if (!stmt) return std::unexpected(stmt.error().detail);
    store::RowReader<base::Json> reader = [](store::Row row) -> store::RowRead<base::Json> {
        auto id = store::read_integer(row, 0);
        auto key = store::read_text(row, 1);
        auto updated = store::read_text(row, 7);
        if (!id) return std::unexpected(id.error());
        if (!key) return std::unexpected(key.error());
        if (!updated) return std::unexpected(updated.error());
        base::JsonObject o{{"id", *id}, {"label_key", std::move(*key)}, {"updated_at", std::move(*updated)}};
        // The columns that may be NULL, with their positions in kListSql; an absent one stays in
        // the item as null rather than being left out.
        constexpr std::pair<const char*, int> kOptional[] = {
            {"label_name", 2}, {"layer", 3}, {"type", 4}, {"strength_slot", 5}, {"memo", 6}};
        for (auto [name, col] : kOptional) {
            auto v = store::read_opt_text(row, col);
            if (!v) return std::unexpected(v.error());
            o[name] = opt_json(*v);
        }
        return base::Json(std::move(o));
    };
    auto items = store::query_readable(*stmt, reader);
    if (!items) return std::unexpected(items.error().detail);
    // Counted before the items are moved into the answer.
    std::int64_t count = static_cast<std::int64_t>(items->size());
    return base::Json(base::JsonObject{{"count", count}, {"items", base::JsonArray(std::move(*items))}});
}

// Inserts the key's row or overwrites it, then reads the list afresh, so the answer shows the
// stored values and their order.
std::expected<base::Json, std::string> label_map_upsert(const store::AppState& state, LabelMapUpsertArgs args) {
    // Trimmed as in label_map_delete, so a key sent with outer spaces reaches the same row in
    // both.
    std::string key(base::trim_unicode(args.label_key));
    if (key.empty()) return std::unexpected(kBlankKey);
    {
        // The block closes this connection before label_map_list opens its own.
        auto db = store::open_torvanel_db(state.db_path);
        if (!db) return std::unexpected(store::message(db.error()));
        auto written = store::execute_with_params(
            *db, kUpsertSql,
            {key, nullable(base::text_for_insert(args.label_name)), nullable(base::text_for_insert(args.layer)),
             nullable(base::text_for_insert(args.type)), nullable(base::text_for_insert(args.strength_slot)),
             nullable(base::text_for_insert(args.memo))});
        if (!written) return std::unexpected(written.error().detail);
    }
    return label_map_list(state);
}

// Answers the number of rows removed; a key that is not in the map gives 0, not an error.
std::expected<base::Json, std::string> label_map_delete(const store::AppState& state, LabelMapDeleteArgs args) {
    std::string key(base::trim_unicode(args.label_key));
    if (key.empty()) return std::unexpected(kBlankKey);
    auto db = store::open_torvanel_db(state.db_path);
    if (!db) return std::unexpected(store::message(db.error()));
    auto deleted = store::execute_with_params(*db, "DELETE FROM customer_label_map WHERE label_key = ?1", {key});
    if (!deleted) return std::unexpected(deleted.error().detail);
    return base::Json(base::JsonObject{{"deleted", *deleted}});
}

// Fills the empty attributes of labelled customers in three steps: load the map, collect a
// proposal for each customer, write the differences. A customer without labels is not in the join
// and is neither changed nor counted.
std::expected<base::Json, std::string> label_map_apply(const store::AppState& state) {
    auto db = store::open_torvanel_db(state.db_path);
    if (!db) return std::unexpected(store::message(db.error()));

    std::unordered_map<std::string, Attributes> map;
    {
        auto stmt = store::Stmt::prepare(*db, "SELECT label_key, layer, type, strength_slot FROM customer_label_map");
        if (!stmt) return std::unexpected(stmt.error().detail);
        auto read = store::for_each_row(*stmt, [&](store::Row row) {
            auto key = store::read_text(row, 0);
            auto values = read_attributes(row, 1);
            // A map row that cannot be read is passed over; its label then counts as one without a
            // map.
            if (key && values) map.emplace(std::move(*key), std::move(*values));
        });
        if (!read) return std::unexpected(read.error().detail);
    }

    struct Entry {
        Attributes current, proposed;
    };
    // One entry per customer however many labels there are, ordered by id, so the updates run in
    // ascending id.
    std::map<std::int64_t, Entry> entries;
    std::int64_t without_map = 0;
    {
        auto stmt = store::Stmt::prepare(*db,
                                         "SELECT c.id, c.layer, c.type, c.strength_slot, rl.label_key FROM customer c "
                                         "JOIN customer_reader_label rl ON rl.customer_id = c.id ORDER BY c.id");
        if (!stmt) return std::unexpected(stmt.error().detail);
        auto read = store::for_each_row(*stmt, [&](store::Row row) {
            auto id = store::read_integer(row, 0);
            auto current = read_attributes(row, 1);
            auto key = store::read_text(row, 4);
            if (!id || !current || !key) return;
            // The customer's first row makes the entry and later rows find it. The proposal starts
            // as a copy of the current values, so a filled attribute is never up for change. The
            // entry is made before the map lookup, so a customer whose labels are all unknown
            // still counts below if the layer is set.
            auto entry = entries.try_emplace(*id, Entry{*current, *current}).first;
            auto found = map.find(*key);
            if (found == map.end()) {
                // Counts label rows, not distinct labels: one unknown label on two customers adds
                // 2.
                ++without_map;
                return;
            }
            // Each attribute takes the first value met, and a later label can fill only what is
            // still open. With current (front, none, none), a label giving (back, A, none) and
            // then one giving (none, B, s2) lead to (front, A, s2).
            for (std::size_t i = 0; i < 3; ++i)
                if (!entry->second.proposed[i]) entry->second.proposed[i] = found->second[i];
        });
        if (!read) return std::unexpected(read.error().detail);
    }

    std::int64_t already_filled = 0, applied = 0;
    for (const auto& [id, e] : entries) {
        // Looks at the layer as it was before the fill. Such a customer can also be counted as
        // applied when the type or the slot gets filled.
        if (e.current[0]) ++already_filled;
        std::string sql = "UPDATE customer SET ";
        std::vector<store::SqlValue> values;
        for (std::size_t i = 0; i < 3; ++i) {
            // Takes just the attributes that were empty and now have a value.
            if (e.current[i] || !e.proposed[i]) continue;
            if (!values.empty()) sql += ", ";
            // Added before the placeholder is written, so the new size is the value's own number.
            // Type and slot to fill give "type = ?1, strength_slot = ?2 WHERE id = ?3".
            values.emplace_back(*e.proposed[i]);
            sql += std::string(kAttributes[i]) + " = ?" + std::to_string(values.size());
        }
        // With nothing to set, the statement would have an empty SET list, which is not valid SQL.
        if (values.empty()) continue;
        values.emplace_back(id);
        sql += " WHERE id = ?" + std::to_string(values.size());
        auto changed = store::execute_with_params(*db, sql, values);
        if (!changed) return std::unexpected(changed.error().detail);
        if (*changed > 0) ++applied;
    }
    return base::Json(base::JsonObject{{"already_filled_layer_customers", already_filled},
                                       {"applied_customers", applied},
                                       {"labels_without_map", without_map}});
}

}  // namespace customers
