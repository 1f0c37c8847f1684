/*
 * Adds products by hand and lists the product table. Adding checks its arguments before it opens
 * the database, then looks for the name, and inserts only when no product has it. Listing reads
 * rows newest id first and turns NULL columns into JSON null. Both hand failures on as text and
 * open their own connection.
 */
#include "customers/products.hpp"

#include <algorithm>
#include <array>

#include "base/text_readers.hpp"
#include "customers/optional_values.hpp"
#include "store/db.hpp"
#include "store/query.hpp"

namespace customers {

namespace {

// The accepted values, compared byte for byte, so "Star" is refused. The refusal texts below name
// them too and have to change along with these lists.
constexpr std::array<std::string_view, 4> kQuadrants = {"star", "problem_child", "cash_cow", "dog"};
constexpr std::array<std::string_view, 3> kLayers = {"front", "middle", "back"};

// Works for both arrays, whatever their length.
bool one_of(const auto& list, const std::string& value) {
    return std::find(list.begin(), list.end(), value) != list.end();
}

}  // namespace

// Answers the new product's id. The name is trimmed first, so the emptiness check, the search for
// a duplicate and the stored value all use the same text.
std::expected<base::Json, std::string> product_add_manual(const store::AppState& state, ProductAddArgs args) {
    std::string name(base::trim_unicode(args.name));
    if (name.empty()) return std::unexpected("商品名を入れてください");
    // An absent quadrant is accepted and stored as NULL; an empty one is not in the list and is
    // refused, unlike an empty layer.
    if (args.ppm_quadrant && !one_of(kQuadrants, *args.ppm_quadrant))
        return std::unexpected("PPM 4象限は star / problem_child / cash_cow / dog のどれか（受け取った値：" +
                               *args.ppm_quadrant + "）");
    if (args.layer && !args.layer->empty() && !one_of(kLayers, *args.layer))
        return std::unexpected("A段は front / middle / back のどれか（受け取った値：" + *args.layer + "）");
    // An empty layer means none was chosen. Cleared here, it is stored as NULL rather than as an
    // empty text.
    if (args.layer && args.layer->empty()) args.layer.reset();

    auto db = store::open_torvanel_db(state.db_path);
    if (!db) return std::unexpected(store::message(db.error()));
    // Purchases find their product by name, so a name stands for one product.
    auto taken = store::Stmt::prepare(*db, "SELECT 1 FROM product WHERE name = ?1");
    if (!taken) return std::unexpected(taken.error().detail);
    if (auto b = taken->bind_all({name}); !b) return std::unexpected(b.error().detail);
    // Three outcomes: an error, a row (the name is taken), or no row, which alone leads on to the
    // insert. The match is exact, so names differing in case or inner spaces count as different
    // products under SQLite's default collation.
    auto found = taken->next_row();
    if (!found) return std::unexpected(found.error().detail);
    if (*found) return std::unexpected("同じ名前の商品がもうあります（" + name + "）");
    auto written = store::execute_with_params(
        *db, "INSERT INTO product (source, genre, name, price, ppm_quadrant, layer) VALUES ('manual', 'product', ?1, ?2, ?3, ?4)",
        {name, args.price ? store::SqlValue(*args.price) : store::SqlValue(nullptr), nullable(args.ppm_quadrant),
         nullable(args.layer)});
    if (!written) return std::unexpected(written.error().detail);
    // The id belongs to the connection's latest insert, so it is read from the same `db` before
    // anything else is inserted on it.
    std::int64_t id = sqlite3_last_insert_rowid(db->get());
    return base::Json(base::JsonObject{{"id", id}, {"ok", true}});
}

// Lists every row of product; the query has no condition on source, so rows not added by
// product_add_manual are in it as well.
std::expected<base::Json, std::string> product_list_manual(const store::AppState& state) {
    auto db = store::open_torvanel_db(state.db_path);
    if (!db) return std::unexpected(store::message(db.error()));
    auto stmt = store::Stmt::prepare(*db, "SELECT id, name, price, ppm_quadrant, layer FROM product ORDER BY id DESC");
    if (!stmt) return std::unexpected(stmt.error().detail);
    // Columns are read by their position in the SELECT above. The first one that cannot be read
    // ends the row with its error; id and name must have a value, the other three may be NULL.
    store::RowReader<base::Json> reader = [](store::Row row) -> store::RowRead<base::Json> {
        auto id = store::read_integer(row, 0);
        if (!id) return std::unexpected(id.error());
        auto name = store::read_text(row, 1);
        if (!name) return std::unexpected(name.error());
        auto price = store::read_opt_integer(row, 2);
        if (!price) return std::unexpected(price.error());
        auto quadrant = store::read_opt_text(row, 3);
        if (!quadrant) return std::unexpected(quadrant.error());
        auto layer = store::read_opt_text(row, 4);
        if (!layer) return std::unexpected(layer.error());
        // *price is itself an optional, so the second star takes the number out only once it is
        // known to be there.
        return base::Json(base::JsonObject{{"id", *id},
                                           {"layer", opt_json(*layer)},
                                           {"name", std::move(*name)},
                                           {"ppm_quadrant", opt_json(*quadrant)},
                                           {"price", *price ? base::Json(**price) : base::Json(nullptr)}});
    };
    auto rows = store::query_all(*stmt, reader);
    if (!rows) return std::unexpected(rows.error().detail);
    return base::Json(base::JsonArray(std::move(*rows)));
}

}  // namespace customers
