// The natural unique keys the imports write against: one payment per origin
// and id, one customer per name and e-mail, one product per name, one month
// of figures per month, one purchase per customer, day, amount, product,
// memo and id. Every open makes those that are missing, unless rows already
// stored break one: that key is then left out, so that the file still
// opens, and the data check names it.
#pragma once

#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "store/db.hpp"

namespace store {

struct UniqueKey {
    std::string_view name;
    std::string_view table;
    std::string_view columns;  // the key as it stands between the index's parentheses
};

inline constexpr UniqueKey kPaymentSourceTxnKey{"ux_import_payment_source_txn", "import_payment",
                                                "source, COALESCE(txn_id, '')"};
inline constexpr UniqueKey kCustomerNameEmailKey{"ux_customer_name_email", "customer", "name, COALESCE(email, '')"};
inline constexpr UniqueKey kProductNameKey{"ux_product_name", "product", "name"};
inline constexpr UniqueKey kAtmarkMonthKey{"ux_atmark_month", "atmark", "month"};
// The wide form; the open's own step makes it in place of an older narrow
// one (widen_customer_month_natkey).
inline constexpr UniqueKey kCustomerMonthKey{"ux_customer_month_natkey", "customer_month",
                                             "customer_id, transacted_at, amount_incl, COALESCE(product_id, 0), "
                                             "COALESCE(memo, ''), COALESCE(txn_id, '')"};

// The keys of the CSV imports that the open makes one by one.
inline constexpr UniqueKey kCsvImportKeys[] = {kCustomerNameEmailKey, kProductNameKey, kAtmarkMonthKey};
// Every key the data check looks after.
inline constexpr UniqueKey kAllUniqueKeys[] = {kPaymentSourceTxnKey, kCustomerNameEmailKey, kProductNameKey,
                                               kAtmarkMonthKey, kCustomerMonthKey};

// "CREATE UNIQUE INDEX IF NOT EXISTS {name} ON {table}({columns})".
std::string create_key_sql(const UniqueKey& key);

// Whether an index of the key's name is stored, whatever its definition.
std::expected<bool, Error> key_exists(const Db& db, const UniqueKey& key);

// Whether stored rows share one value of the key, so that its index cannot
// be made; a read-only look. Every part of these keys is NOT NULL or
// COALESCEd, so the groups of more than one are exactly the rows the index
// would refuse. A missing table is the engine's error.
std::expected<bool, Error> rows_break_key(const Db& db, const UniqueKey& key);

// Makes the key when it is missing and the rows allow it. A present key
// costs one look at the schema; a key the rows break is left out without
// taking the write lock. Only other failures (a lock held too long, a
// missing table) are errors, with the engine's text.
std::expected<void, Error> make_key_where_rows_allow(const Db& db, const UniqueKey& key);

// The names of the keys that are missing because stored rows break them, in
// the order of kAllUniqueKeys; a key whose look fails is not named.
std::vector<std::string> broken_unique_keys(const Db& db);

}  // namespace store
