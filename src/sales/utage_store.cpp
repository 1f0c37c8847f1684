/*
 * Writes a UTAGE import into the database in two separate transactions: one stores the offered
 * people as customers, the other copies stored payments into the monthly purchases of the
 * customers their e-mail address finds. A payment can only be copied once its customer exists, so
 * customers stored first are there for the second write to match. Both writes end the sample
 * before their first row, let their statements go out of scope, and then leave it to
 * finish_own_write to commit or roll back. They share the import result, where each fills its own
 * counts and either can set the mark that the sample was removed.
 */
#include "sales/utage_store.hpp"

#include <set>
#include <utility>

#include "base/text_readers.hpp"
#include "customers/merge_candidates.hpp"
#include "sales/csv_aggregates.hpp"
#include "sales/optional_values.hpp"
#include "sample/own_data.hpp"
#include "store/rows.hpp"
#include "store/unique_keys.hpp"

namespace sales {

namespace {

using store::SqlValue;

// A row that meets a unique key is passed over without an error and changes nothing, which is how
// the caller tells an existing customer from a new one.
constexpr std::string_view kInsertCustomer =
    "INSERT OR IGNORE INTO customer (source, genre, name, name_kana, email, inflow_source, first_paid_at, ext_source, "
    "ext_id) VALUES (?1, 'customer', ?2, ?3, ?4, ?5, ?6, ?7, ?8)";
// Fills only an empty ext_id, and only while no customer holds this reader id, so an existing link
// is not overwritten. A null address matches nothing here, because a comparison with NULL is not
// true.
constexpr std::string_view kLinkReader =
    "UPDATE customer SET ext_source = 'utage', ext_id = ?1 WHERE (ext_id IS NULL OR ext_id = '') AND email IS NOT "
    "NULL AND LOWER(TRIM(email)) = LOWER(TRIM(?2)) AND NOT EXISTS (SELECT 1 FROM customer x WHERE "
    "x.ext_source='utage' AND x.ext_id = ?1)";
// Dates are compared as text, which orders YYYY-MM-DD correctly: a stored 2024-05-10 moves to
// 2024-03-02 but stays when 2024-06-01 comes. COALESCE lets a person without an address match the
// customer of that name who has none.
constexpr std::string_view kEarlierFirstPaid =
    "UPDATE customer SET first_paid_at = CASE WHEN first_paid_at IS NULL OR first_paid_at = '' THEN ?1 WHEN ?1 < "
    "first_paid_at THEN ?1 ELSE first_paid_at END WHERE name = ?2 AND COALESCE(email,'') = COALESCE(?3,'')";
// The customer_ref is later used as an e-mail address, so payments without one are left out here,
// as are those without a date or with an amount of zero or less.
constexpr std::string_view kUtageSales =
    "SELECT ip.customer_ref, ip.txn_date, ip.amount, ip.product_ref, ip.txn_id FROM import_payment ip WHERE "
    "ip.source = 'utage_kessai' AND ip.customer_ref IS NOT NULL AND ip.customer_ref <> '' AND ip.txn_date IS NOT "
    "NULL AND ip.txn_date <> '' AND ip.amount IS NOT NULL AND ip.amount > 0";
constexpr std::string_view kCustomerByEmail =
    "SELECT id FROM customer WHERE LOWER(TRIM(COALESCE(email,''))) = LOWER(TRIM(?1)) LIMIT 1";
// The payment's product reference goes into memo, while product_id stays NULL. A payment that
// meets a unique key is ignored, so it does not count as added.
constexpr std::string_view kInsertMonth =
    "INSERT OR IGNORE INTO customer_month (source, genre, customer_id, transacted_at, amount_incl, product_id, memo, "
    "txn_id) VALUES ('utage_event', 'customer', ?1, ?2, ?3, NULL, ?4, ?5)";
constexpr std::string_view kEarlierFirstPaidById =
    "UPDATE customer SET first_paid_at = CASE WHEN first_paid_at IS NULL OR first_paid_at = '' THEN ?1 WHEN ?1 < "
    "first_paid_at THEN ?1 ELSE first_paid_at END WHERE id = ?2";

// Only the first ten characters are tested, for shape: "2024-05-10 12:30" passes, "2024/05/10"
// does not.
bool is_day_prefix(std::string_view text) {
    if (text.size() < 10) return false;
    for (std::size_t i = 0; i < 10; ++i) {
        bool digit = text[i] >= '0' && text[i] <= '9';
        if ((i == 4 || i == 7) ? text[i] != '-' : !digit) return false;
    }
    return true;
}

// The change count belongs to the connection and describes its latest completed write, so it is
// read at once, before another statement replaces it.
std::expected<std::int64_t, std::string> run_changes(store::Stmt& stmt, const store::Db& db,
                                                     const std::vector<SqlValue>& values) {
    if (auto r = stmt.execute(values); !r) return std::unexpected(r.error().detail);
    return sqlite3_changes64(db.get());
}

// Statements prepared once for the whole batch; one that cannot be prepared
// fails each of its uses with the engine's text.
struct Prepared {
    std::expected<store::Stmt, store::Error> stmt;
    std::expected<std::int64_t, std::string> run(const store::Db& db, const std::vector<SqlValue>& values) {
        if (!stmt) return std::unexpected(stmt.error().detail);
        return run_changes(*stmt, db, values);
    }
};

// The id of the first customer with the address, on a statement prepared
// once: each look-up resets it before binding, so an earlier miss does not
// end the later ones.
std::optional<std::int64_t> customer_by_email(store::Stmt& find, const std::string& email) {
    sqlite3_reset(find.get());
    // An address that cannot be bound counts as not found.
    if (!find.bind_all({email})) return std::nullopt;
    if (sqlite3_step(find.get()) != SQLITE_ROW) return std::nullopt;
    std::int64_t id = sqlite3_column_int64(find.get(), 0);
    // The id is already copied out; this reset ends the read, so that the look-up does not stay
    // open during the writes that follow.
    sqlite3_reset(find.get());
    return id;
}

// One stored payment held in memory, so that reading is over before writing starts.
struct PaymentRow {
    std::string customer_ref;
    std::string txn_date;
    std::int64_t amount = 0;
    std::optional<std::string> product_ref;
    std::optional<std::string> txn_id;
};

}  // namespace

std::expected<void, std::string> store_utage_customers(const store::Db& db, const std::vector<UtageCustomerRow>& rows,
                                                       UtageImportResult& result) {
    // The natural key the insert-or-ignore stands on: the open makes it, and
    // so does this store in case the rows that kept the open from making it
    // are gone since; while they are there, it goes on without it.
    (void)store::make_key_where_rows_allow(db, store::kCustomerNameEmailKey);
    auto tx = store::Transaction::begin(db, store::TxMode::Deferred);
    if (!tx) return std::unexpected("トランザクション開始失敗：" + tx.error().detail);
    // Must come before the first customer is written: the change count it notes is the mark from
    // which finish_own_write tells whether this import stored anything.
    auto sample_end = sample::end_sample_for_own_rows(db);
    if (!sample_end) return std::unexpected("サンプルデータを消せません：" + sample_end.error());
    {
        Prepared insert{store::Stmt::prepare(db, kInsertCustomer)};
        Prepared link{store::Stmt::prepare(db, kLinkReader)};
        Prepared earlier{store::Stmt::prepare(db, kEarlierFirstPaid)};
        // A person offered by several funnels or events is handled once, and the first offer
        // decides the inflow source and dates. A missing address and an empty one are different
        // keys here.
        std::set<std::pair<std::string, std::optional<std::string>>> seen;
        for (const auto& row : rows) {
            if (!seen.emplace(row.name, row.email).second) continue;
            ++result.customers_found;
            std::optional<std::string> first_paid;
            if (row.created_at && is_day_prefix(*row.created_at)) first_paid = row.created_at->substr(0, 10);
            std::optional<std::string> ext_id;
            if (row.reader_id) {
                // A reader id of blanks counts as none. The source is set only together with an
                // id, so the two columns are both filled or both null.
                std::string_view trimmed = base::trim_unicode(*row.reader_id);
                if (!trimmed.empty()) ext_id = std::string(trimmed);
            }
            std::optional<std::string> ext_source = ext_id ? std::optional<std::string>("utage") : std::nullopt;
            // The values follow the order ?1 to ?8 of the statement. The change count is kept in
            // added, because the two updates below replace the connection's own.
            auto added = insert.run(db, {std::string("utage"), row.name, value_or_null(row.name_kana), value_or_null(row.email),
                                         row.inflow_source, value_or_null(first_paid), value_or_null(ext_source), value_or_null(ext_id)});
            // Both updates run even when the insert was ignored, so that a customer already stored
            // still gains the reader id and an earlier date. Their failures are not counted.
            if (ext_id) (void)link.run(db, {*ext_id, value_or_null(row.email)});
            if (first_paid) (void)earlier.run(db, {*first_paid, row.name, value_or_null(row.email)});
            // One refused row is counted and listed, and the loop goes on. Each distinct person
            // ends in exactly one of error, inserted or existing, so the three add up to
            // customers_found.
            if (!added) {
                ++result.customers_skipped_error;
                result.errors.push_back("顧客 " + row.name + "：" + added.error());
            } else if (*added > 0) {
                ++result.customers_inserted;
                if (result.sample_customers.size() < 5)
                    result.sample_customers.push_back(base::JsonObject{
                        {"email", row.email ? base::Json(*row.email) : base::Json(nullptr)},
                        {"inflow", base::Json(row.inflow_source)},
                        {"name", base::Json(row.name)}});
            } else {
                ++result.customers_skipped_existing;
            }
        }
    }  // the statements are finalised before the commit
    auto done = sample::finish_own_write(db, *tx, *sample_end);
    if (!done) return std::unexpected("コミット失敗：" + done.error().detail);
    // Combined with the earlier value, so that a removal reported by one write is not lost when
    // the other had no sample to remove.
    result.demo_data_removed = result.demo_data_removed || *done;
    // Customers who share a name but not an e-mail address are offered for
    // merging; the search never fails the import.
    (void)customers::detect_merge_candidates(db);
    return {};
}

std::expected<void, std::string> rebuild_utage_customer_month(const store::Db& db, UtageImportResult& result) {
    auto tx = store::Transaction::begin(db, store::TxMode::Deferred);
    if (!tx) return std::unexpected("customer_month トランザクション開始失敗：" + tx.error().detail);
    auto sample_end = sample::end_sample_for_own_rows(db);
    if (!sample_end) return std::unexpected("サンプルデータを消せません：" + sample_end.error());
    std::vector<PaymentRow> payments;
    {
        auto stmt = store::Stmt::prepare(db, kUtageSales);
        if (!stmt) return std::unexpected("customer_month SELECT 準備失敗：" + stmt.error().detail);
        for (;;) {
            auto more = stmt->next_row();
            if (!more) return std::unexpected("customer_month SELECT 実行失敗：" + more.error().detail);
            if (!*more) break;
            store::Row row{stmt->get()};
            auto ref = store::read_text(row, 0);
            auto date = store::read_text(row, 1);
            auto amount = store::read_integer(row, 2);
            auto product = store::read_opt_text(row, 3);
            auto txn = store::read_opt_text(row, 4);
            // A row with a column that cannot be read as its type is left out, and the others
            // still go in.
            if (!ref || !date || !amount || !product || !txn) continue;
            payments.push_back({std::move(*ref), std::move(*date), *amount, std::move(*product), std::move(*txn)});
        }
    }
    std::uint64_t added = 0;
    {
        // The sales are the customers' own purchases: each customer's
        // aggregated total from the customer file gives way to them.
        auto replacer = AggregateReplacer::prepare(db);
        if (!replacer) return std::unexpected("customer_month SELECT 準備失敗：" + replacer.error());
        auto find = store::Stmt::prepare(db, kCustomerByEmail);
        Prepared insert{store::Stmt::prepare(db, kInsertMonth)};
        Prepared earlier{store::Stmt::prepare(db, kEarlierFirstPaidById)};
        for (const auto& p : payments) {
            if (!find) break;
            auto id = customer_by_email(*find, p.customer_ref);
            // Without a customer the payment stays only in import_payment. Each run reads all the
            // stored sales again, so it is picked up once a customer with the address exists.
            if (!id) continue;
            auto changed = insert.run(db, {*id, p.txn_date, p.amount, value_or_null(p.product_ref), value_or_null(p.txn_id)});
            if (changed && *changed > 0) ++added;
            // Called for an ignored insert too: a purchase that was already there takes the place
            // of the aggregated total just as a new one does.
            if (changed) replacer->purchase_stored(*id);
            (void)earlier.run(db, {p.txn_date, *id});
        }
    }
    auto done = sample::finish_own_write(db, *tx, *sample_end);
    if (!done) return std::unexpected("customer_month コミット失敗：" + done.error().detail);
    result.demo_data_removed = result.demo_data_removed || *done;
    // Set only after finish_own_write has succeeded, and assigned rather than added up, so it is
    // the count of this run.
    result.customer_month_inserted = added;
    return {};
}

}  // namespace sales
