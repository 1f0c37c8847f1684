// The upgrades every open applies after the core tables: column listing, the
// add-only column helper, the upgrade scripts and the steps built from them.
// No version is stored; each statement finds its work done on a current file.
#pragma once

#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "store/db.hpp"

namespace store {

using StepResult = std::expected<void, std::string>;

// The column names of a table in table order ("PRAGMA table_info"), or of
// `schema.table` for an attached database. Rows whose name cannot be read are
// skipped; a failed step ends the list. A missing table gives no names. Only a
// failure to prepare the listing is an error (the engine's message).
std::expected<std::vector<std::string>, std::string> table_columns(const Db& db, std::optional<std::string_view> schema,
                                                                   std::string_view table);
// Whether the table has the column (names compared byte for byte).
std::expected<bool, std::string> column_exists(const Db& db, std::string_view table, std::string_view column);

struct ColumnDef {
    std::string_view name;
    std::string_view declaration;  // e.g. "TEXT NOT NULL DEFAULT 'B'"
};

// "ALTER TABLE {table} ADD COLUMN {name} {declaration};" as one batch. When
// another connection added the same column first, the engine's duplicate-
// column error is taken as success once the table is seen to hold the column.
StepResult add_column(const Db& db, std::string_view table, const ColumnDef& column);
// Lists the table's columns once, then adds each missing one in order; the
// first failing addition ends the call.
StepResult add_missing_columns(const Db& db, std::string_view table, std::span<const ColumnDef> columns);

// False for a line that is an ALTER TABLE statement (after trimming Unicode
// white space, any letter case); every other line, comments included, stays.
bool keep_non_alter_line(std::string_view line);
// The script without its ALTER TABLE lines, lines joined by a line feed.
std::string strip_alter_lines(std::string_view script);

// Scripts as they were shipped; the ALTER TABLE lines of 012 and 016 are
// dropped before they run, their columns being added only when missing.
extern const std::string_view kPaymentUniqueKeysScript;   // payment unique keys
extern const std::string_view kCustomerMeterScript;       // "008_customer_meter"
extern const std::string_view kFirstPaidAtIndexScript;    // ix_customer_first_paid_at
extern const std::string_view kCustomerMeterExtScript;    // "009_customer_meter_ext"
extern const std::string_view kUtageReclassifyScript;     // "010_utage_kessai_reclassify"
extern const std::string_view kCustomerExternalIdScript;  // 012
extern const std::string_view kThresholdFixScript;        // 013
extern const std::string_view kPaymentCurrencyScript;     // 016
// The natural key of customer_month widened by txn_id (015), in the form the
// engine keeps in sqlite_master.
extern const std::string_view kCustomerMonthNatkeyDefinition;

StepResult apply_payment_unique_keys(const Db& db);
StepResult ensure_first_paid_at(const Db& db);
StepResult apply_customer_meter(const Db& db);
StepResult apply_first_paid_at_index(const Db& db);
StepResult apply_customer_meter_ext(const Db& db);
StepResult apply_utage_reclassify(const Db& db);
StepResult apply_customer_external_id(const Db& db);
StepResult apply_payment_currency(const Db& db);
StepResult apply_thresholds_and_txn_id(const Db& db);

// Makes the natural key of customer_month the wide one. Nothing happens when
// the stored definition already is; otherwise the old index is dropped and the
// new one made in one transaction. Never fails: when the new index cannot be
// made (rows that collide under it, a lock held too long) the old one stays.
void widen_customer_month_natkey(const Db& db);

// app_meta (key/value), made by the sample-data commands before they use it.
StepResult ensure_app_meta(const Db& db);

}  // namespace store
