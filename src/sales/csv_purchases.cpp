// The purchases importer: each purchase names a customer (and perhaps a
// product) that must already be stored; a customer's aggregated total gives
// way to his purchases (csv_aggregates.hpp).
#include <charconv>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

#include "sales/csv_aggregates.hpp"
#include "sales/csv_importers.hpp"
#include "store/query.hpp"

namespace sales {
namespace {

// Every purchase of one import is written with the import's time as its
// created_at: the column's own default, datetime('now'), read once at the
// start. Left to the default, a function runs among each row's values, and
// the engine then keeps a statement journal for every statement of many
// rows: a copy of each page the statement changes, so that it could undo
// its own rows. For a large file that copying cost more than the writes.
// ?1 is that time; each row's six values follow it.
constexpr std::string_view kInsertInto =
    "INSERT OR IGNORE INTO customer_month (source, genre, customer_id, transacted_at, amount_incl, product_id, memo, "
    "created_at) VALUES ";

// A purchase's values as they are written.
struct PurchaseRow {
    std::int64_t customer_id = 0;
    std::string transacted_at;
    std::int64_t amount_incl = 0;
    std::optional<std::int64_t> product_id;
    std::optional<std::string> memo;  // none for an empty cell
};

void append_purchase_values(std::vector<store::SqlValue>& values, const std::string& source, const PurchaseRow& row) {
    values.emplace_back(source);
    values.emplace_back(row.customer_id);
    values.emplace_back(row.transacted_at);
    values.emplace_back(row.amount_incl);
    values.push_back(integer_or_null(row.product_id));
    values.push_back(optional_text(row.memo));
}

// The statement of `rows` purchases.
std::string insert_sql(std::size_t rows) {
    std::string sql(kInsertInto);
    for (std::size_t i = 0; i < rows; ++i) {
        const std::size_t first = 2 + 6 * i;
        auto at = [&](std::size_t k) { return "?" + std::to_string(first + k); };
        sql += i ? ",(" : "(";
        sql += at(0) + ", 'customer', " + at(1) + ", " + at(2) + ", " + at(3) + ", " + at(4) + ", " + at(5) + ", ?1)";
    }
    return sql;
}

struct PurchaseStatements {
    store::Stmt customer_by_email;
    store::Stmt customer_by_name;
    store::Stmt product_by_name;
    store::Stmt insert;
    // Once the preview is full, purchases are written kQueuedRows to one
    // statement: a statement per row costs more than the row itself.
    std::vector<PurchaseRow> queue;
    store::Stmt insert_many;  // for a full queue, prepared when first needed
    // The import writes only purchases, so a customer's answer holds for the
    // whole import: a file of many purchases per customer asks once each.
    std::unordered_map<std::string, std::optional<std::int64_t>> customers;
    std::string key;  // the key of the row at hand, its memory kept from row to row
    std::string written_at;  // the import's time (see kInsertInto)
    AggregateReplacer replacer;
    bool dry_run = false;
};

// A purchase stored, or found stored already, is the customer's own: his
// aggregated total goes. (A row that is itself an aggregated total, as an
// export of the table brings back, stays what it is.)
void purchase_stored(PurchaseStatements& s, const PurchaseRow& row, const CsvRowResult& result) {
    if (result.count == CsvRowResult::Count::Refused) return;
    if (!is_aggregate_row(row.product_id, row.memo ? std::string_view(*row.memo) : std::string_view()))
        s.replacer.purchase_stored(row.customer_id);
}

using CustomerAnswer = std::expected<std::optional<std::int64_t>, std::string>;

// The stored customer of a name and e-mail (by name alone without one).
CustomerAnswer find_customer(PurchaseStatements& s, std::string_view name, std::string_view email) {
    // The name's length first keeps every pair of texts its own key.
    std::string& key = s.key;
    key.clear();
    char length[24];
    auto written = std::to_chars(length, length + sizeof length, name.size());
    key.append(length, written.ptr);
    key += ':';
    key += name;
    key += email;
    if (auto known = s.customers.find(key); known != s.customers.end()) return known->second;
    auto found = email.empty() ? query_first_id(s.customer_by_name, {std::string(name)})
                               : query_first_id(s.customer_by_email, {std::string(name), std::string(email)});
    if (found) s.customers.emplace(key, *found);
    return found;
}

CsvRowResult insert_one(const store::Db& db, PurchaseStatements& s, const std::string& source, const PurchaseRow& row,
                        std::optional<base::JsonObject> preview) {
    std::vector<store::SqlValue> values{s.written_at};
    append_purchase_values(values, source, row);
    auto changed = insert_changes(db, s.insert, values);
    if (!changed) return CsvRowResult::refused("SQL: " + changed.error());
    return insert_result(*changed, std::move(preview), s.dry_run);
}

// The queue in one statement: how many of its rows went in. The others had
// their key stored already, or taken by an earlier row of the queue.
std::expected<std::int64_t, std::string> insert_queue(const store::Db& db, PurchaseStatements& s,
                                                      const std::string& source) {
    const std::size_t n = s.queue.size();
    store::Stmt partial;  // the last queue of an import is mostly shorter
    store::Stmt* stmt = n == kQueuedRows ? &s.insert_many : &partial;
    if (!stmt->get()) {
        auto prepared = prepare_import_stmt(db, insert_sql(n));
        if (!prepared) return std::unexpected(prepared.error());
        *stmt = std::move(*prepared);
    }
    std::vector<store::SqlValue> values;
    values.reserve(1 + n * 6);
    values.emplace_back(s.written_at);
    for (const auto& row : s.queue) append_purchase_values(values, source, row);
    return insert_changes(db, *stmt, values);
}

// A queued row offers no preview, so only the queue's counts tell: that many
// inserted, the rest already there.
std::vector<CsvRowResult> write_queue(const store::Db& db, PurchaseStatements& s, const std::string& source) {
    std::vector<CsvRowResult> results;
    results.reserve(s.queue.size());
    if (auto inserted = insert_queue(db, s, source)) {
        for (std::size_t i = 0; i < s.queue.size(); ++i)
            results.push_back(static_cast<std::int64_t>(i) < *inserted ? CsvRowResult::inserted(std::nullopt)
                                                                       : CsvRowResult::existing());
    } else if (transaction_lost(db)) {
        // Written again now, each row would be stored by itself; the frame
        // ends the import instead.
        for (std::size_t i = 0; i < s.queue.size(); ++i) results.push_back(CsvRowResult::refused("SQL: " + inserted.error()));
    } else {
        // Each row again by itself, so that each gets its own answer.
        for (const auto& row : s.queue) results.push_back(insert_one(db, s, source, row, std::nullopt));
    }
    for (std::size_t i = 0; i < s.queue.size(); ++i) purchase_stored(s, s.queue[i], results[i]);
    s.queue.clear();
    return results;
}

// Every customer and product a purchase names is looked up in the import's
// own transaction before its row is written, so the store's reference check
// would only repeat that; with the check on, each insert also keeps a
// statement journal to undo itself. Off for one import, then as it was.
class ReferenceChecksPaused {
public:
    explicit ReferenceChecksPaused(const store::Db& db) : db_(db.get()) {
        sqlite3_db_config(db_, SQLITE_DBCONFIG_ENABLE_FKEY, -1, &was_on_);
        if (was_on_) sqlite3_db_config(db_, SQLITE_DBCONFIG_ENABLE_FKEY, 0, nullptr);
    }
    ~ReferenceChecksPaused() {
        if (was_on_) sqlite3_db_config(db_, SQLITE_DBCONFIG_ENABLE_FKEY, 1, nullptr);
    }
    ReferenceChecksPaused(const ReferenceChecksPaused&) = delete;
    ReferenceChecksPaused& operator=(const ReferenceChecksPaused&) = delete;

private:
    sqlite3* db_;
    int was_on_ = 0;
};

}  // namespace

std::expected<CsvImportReport, std::string> import_customer_month_csv(const store::Db& db, const CsvInput& input) {
    std::shared_ptr<PurchaseStatements> statements;
    auto make_row = [&](const CsvHeader& header) -> std::expected<CsvRowFn, std::string> {
        auto by_email = prepare_import_stmt(db, "SELECT id FROM customer WHERE name = ?1 AND COALESCE(email,'') = ?2 LIMIT 1");
        auto by_name = prepare_import_stmt(db, "SELECT id FROM customer WHERE name = ?1 ORDER BY id LIMIT 1");
        auto product = prepare_import_stmt(db, "SELECT id FROM product WHERE name = ?1 LIMIT 1");
        auto insert = prepare_import_stmt(db, insert_sql(1));
        auto now = prepare_import_stmt(db, "SELECT datetime('now')");
        for (auto* s : {&by_email, &by_name, &product, &insert, &now})
            if (!*s) return std::unexpected(s->error());
        auto written_at =
            store::query_one<std::string>(*now, [](store::Row row) { return store::read_text(row, 0); });
        if (!written_at) return std::unexpected(written_at.error().detail);
        auto replacer = AggregateReplacer::prepare(db);
        if (!replacer) return std::unexpected(replacer.error());
        auto s = std::make_shared<PurchaseStatements>(PurchaseStatements{std::move(*by_email), std::move(*by_name),
                                                                         std::move(*product), std::move(*insert), {},
                                                                         {}, {}, {}, std::move(*written_at),
                                                                         std::move(*replacer), input.dry_run});
        statements = s;
        return [&db, &input, header, s](const CsvRecord& record, std::uint64_t line, bool want_preview) {
            auto name = csv_name_cell(record, header, "name");
            if (name.empty()) return CsvRowResult::refused("name が空です");
            auto date = parse_csv_date(csv_cell(record, header, "transacted_at"));
            if (!date) return CsvRowResult::refused(date.error());
            auto amount = parse_csv_amount(csv_cell(record, header, "amount_incl"));
            if (!amount) return CsvRowResult::refused(amount.error());

            auto email = csv_cell(record, header, "email");
            auto customer = find_customer(*s, name, email);
            if (!customer) return CsvRowResult::refused("顧客検索失敗: " + customer.error());
            if (!*customer)
                return CsvRowResult::refused("顧客が customer 表に居ません（先に顧客を入れてください）: name=" +
                                             quoted_cell(name) + " email=" + quoted_cell(email));

            std::optional<std::int64_t> product_id;
            if (auto product_name = csv_cell(record, header, "product_name"); !product_name.empty()) {
                auto found = query_first_id(s->product_by_name, {std::string(product_name)});
                if (!found) return CsvRowResult::refused("商品検索失敗: " + found.error());
                if (!*found)
                    return CsvRowResult::refused("商品が product 表に居ません（先に商品を入れてください）: " +
                                                 quoted_cell(product_name));
                product_id = **found;
            }
            std::optional<base::JsonObject> preview;
            if (want_preview)
                preview = base::JsonObject{{"amount_incl", base::Json(*amount)},
                                     {"customer_id", base::Json(**customer)},
                                     {"line", base::Json(line)},
                                     {"product_id", product_id ? base::Json(*product_id) : base::Json(nullptr)},
                                     {"transacted_at", base::Json(*date)}};
            auto memo = csv_cell(record, header, "memo");
            PurchaseRow row{**customer, std::move(*date), *amount, product_id,
                            memo.empty() ? std::nullopt : std::optional<std::string>(memo)};
            if (is_aggregate_row(product_id, memo)) {
                // An aggregated total, written at once: the purchases of the
                // customer's own met so far decide whether it may stand.
                if (!s->replacer.total_may_stand(row.customer_id))
                    return insert_result(0, std::move(preview), s->dry_run);
                auto result = insert_one(db, *s, input.source_label, row, std::move(preview));
                if (result.count == CsvRowResult::Count::Inserted) s->replacer.total_stored();
                return result;
            }
            s->replacer.purchase_coming(row.customer_id);
            if (want_preview) {
                auto result = insert_one(db, *s, input.source_label, row, std::move(preview));
                purchase_stored(*s, row, result);
                return result;
            }
            s->queue.push_back(std::move(row));
            return CsvRowResult::queued();
        };
    };
    auto write_queued = [&] { return statements ? write_queue(db, *statements, input.source_label) : std::vector<CsvRowResult>{}; };
    ReferenceChecksPaused paused(db);
    auto report =
        run_csv_import(db, input, {"customer_month", {"name", "transacted_at", "amount_incl"}, make_row, write_queued});
    if (report && statements) report->replaced_aggregates = statements->replacer.replaced();
    return report;
}

}  // namespace sales
