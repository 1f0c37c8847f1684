/*
 * Makes sure a table carries its unique key before rows are imported into it. A key that already
 * exists ends the work at once. Otherwise a grouping query looks for stored rows that share the
 * key's columns, and the key is created only when it finds none. The constants pair a key with the
 * wording and the SQL expression that a refusal uses to show one such group.
 */
#include "sales/csv_keys.hpp"

#include "base/text.hpp"
#include "store/query.hpp"

namespace sales {

const CsvTableKey kAtmarkTableKey{store::kAtmarkMonthKey, "月", "month"};
const CsvTableKey kProductTableKey{store::kProductNameKey, "名前", "name"};
// A NULL email would turn the whole concatenation into NULL, so the separator and the address are
// added only when there is an address.
const CsvTableKey kCustomerTableKey{store::kCustomerNameEmailKey, "名前とメール",
                                    "name || CASE WHEN COALESCE(email, '') = '' THEN '' ELSE '・' || email END"};
const CsvTableKey kPurchaseTableKey{store::kCustomerMonthKey, "顧客・日付・金額・商品・メモ",
                                    "'顧客 ' || customer_id || '・' || transacted_at || '・' || amount_incl || ' 円'"};
const CsvTableKey kPaymentTableKey{store::kPaymentSourceTxnKey, "取り込み元と取引番号",
                                   "source || '・' || COALESCE(txn_id, '')"};

namespace {

constexpr std::size_t kExampleCut = 50;

struct KeyBreak {
    // Counts shared key values, not rows: three rows with the same key make one group.
    std::int64_t groups = 0;
    std::string example;
};

std::expected<KeyBreak, std::string> key_break(const store::Db& db, const CsvTableKey& table) {
    const std::string sql = "SELECT count(*), min(example) FROM (SELECT " + std::string(table.example) +
                            " AS example FROM " + std::string(table.key.table) + " GROUP BY " +
                            std::string(table.key.columns) + " HAVING count(*) > 1)";
    auto stmt = store::Stmt::prepare(db, sql);
    if (!stmt) return std::unexpected(stmt.error().detail);
    auto found = store::query_one<KeyBreak>(*stmt, [](store::Row row) -> store::RowRead<KeyBreak> {
        auto groups = store::read_integer(row, 0);
        if (!groups) return std::unexpected(groups.error());
        // Without duplicates the outer aggregate still yields one row, 0 and NULL, so the example
        // has to be read as optional.
        auto example = store::read_opt_text(row, 1);
        if (!example) return std::unexpected(example.error());
        return KeyBreak{*groups, example->value_or("")};
    });
    if (!found) return std::unexpected(found.error().detail);
    return *found;
}

std::string broken_key_text(const CsvTableKey& table, const KeyBreak& found) {
    return "この表には同じ" + std::string(table.same) + "の行が" + std::to_string(found.groups) + "組あります（" +
           base::truncate_with_ellipsis(found.example, kExampleCut) +
           "）。データ点検で片方を消してから取り込んでください";
}

}  // namespace

std::expected<void, std::string> make_table_key(const store::Db& db, const CsvTableKey& table) {
    auto present = store::key_exists(db, table.key);
    if (!present) return std::unexpected(present.error().detail);
    if (*present) return {};
    auto found = key_break(db, table);
    if (!found) return std::unexpected(found.error());
    if (found->groups > 0) return std::unexpected(broken_key_text(table, *found));
    if (auto made = store::run_script(db, store::create_key_sql(table.key)); !made) {
        // Another connection may have stored a breaking row since the look.
        auto again = key_break(db, table);
        // When the second look fails or finds no duplicates, the error of the failed creation is
        // returned instead.
        if (again && again->groups > 0) return std::unexpected(broken_key_text(table, *again));
        return std::unexpected(made.error().detail);
    }
    return {};
}

}  // namespace sales
