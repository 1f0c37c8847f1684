// The upgrades every open applies after the core tables: column listing, the
// add-only column helper, the upgrade scripts and the steps built from them.
// The steps store no version of their own (the open's mark, schema_mark.hpp,
// says when all have run); each statement finds its work done on a current
// file.
#pragma once

#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "store/db.hpp"

namespace store {

using StepResult = std::expected<void, Error>;

// The column names of a table in table order ("PRAGMA table_info"), or of
// `schema.table` for an attached database. Rows whose name cannot be read are
// skipped; a failed step ends the list. A missing table gives no names. Only a
// failure to prepare the listing is an error (the engine's message).
std::expected<std::vector<std::string>, Error> table_columns(const Db& db, std::optional<std::string_view> schema,
                                                             std::string_view table);
// Whether the table has the column (names compared byte for byte).
std::expected<bool, Error> column_exists(const Db& db, std::string_view table, std::string_view column);

struct ColumnDef {
    std::string_view name;
    std::string_view declaration;  // e.g. "TEXT NOT NULL DEFAULT 'B'"
};

// "ALTER TABLE {table} ADD COLUMN {name} {declaration};"
std::string add_column_sql(std::string_view table, const ColumnDef& column);
// Runs that statement as one batch. When another connection added the same
// column first, the engine's duplicate-column error is taken as success once
// the table is seen to hold the column.
StepResult add_column(const Db& db, std::string_view table, const ColumnDef& column);
// Lists the table's columns once, then adds each missing one in order; the
// first failing addition ends the call.
StepResult add_missing_columns(const Db& db, std::string_view table, std::span<const ColumnDef> columns);

// False for a line that is an ALTER TABLE statement (after trimming Unicode
// white space, any letter case); every other line, comments included, stays.
bool keep_non_alter_line(std::string_view line);
// The lines of a script that are not ALTER TABLE statements, as they are.
std::vector<std::string> collect_non_alter_lines(std::string_view script);
// The script without its ALTER TABLE lines, lines joined by a line feed.
std::string strip_alter_lines(std::string_view script);

// Scripts as they were shipped; the ALTER TABLE lines of 012 and 016 are
// dropped before they run, their columns being added only when missing. The
// steps run their data statements (the seed of 008, the UPDATEs of 010, 013
// and 016) one by one, each only when a look finds rows for it; the scripts
// of those are put together from the same statements, for running whole.
extern const std::string kPaymentUniqueKeysScript;        // payment unique keys
extern const std::string kCustomerMeterScript;            // "008_customer_meter"
extern const std::string_view kFirstPaidAtIndexScript;    // ix_customer_first_paid_at
extern const std::string_view kCustomerMeterExtScript;    // "009_customer_meter_ext"
extern const std::string_view kEmailLookupIndexScript;    // ix_customer_email_folded
extern const std::string kUtageReclassifyScript;          // "010_utage_kessai_reclassify"
extern const std::string_view kCustomerExternalIdScript;  // 012
extern const std::string kThresholdFixScript;             // 013
extern const std::string kPaymentCurrencyScript;          // 016
// The natural key of customer_month widened by txn_id (015), in the form the
// engine keeps in sqlite_master.
extern const std::string kCustomerMonthNatkeyDefinition;

// The payment key and index, and the keys of the CSV imports, each key made
// only where the stored rows allow it (store/unique_keys.hpp).
StepResult apply_unique_keys(const Db& db);
StepResult ensure_first_paid_at(const Db& db);
StepResult apply_customer_meter(const Db& db);
StepResult apply_first_paid_at_index(const Db& db);
StepResult apply_customer_meter_ext(const Db& db);
StepResult apply_email_lookup_index(const Db& db);
StepResult apply_read_indexes(const Db& db);
StepResult apply_status_indexes(const Db& db);
StepResult apply_lookup_indexes(const Db& db);
StepResult apply_utage_reclassify(const Db& db);
StepResult apply_customer_external_id(const Db& db);
StepResult apply_payment_currency(const Db& db);
StepResult apply_thresholds_and_txn_id(const Db& db);
// app_meta, then the Stripe charges' dates moved once to the local day.
StepResult apply_stripe_local_dates(const Db& db);

// The data parts of steps 9, 14, 15 and 16 (step 12 has nothing else): on a file
// whose schema is current, these are all an open still has to do, since
// rows written after the last open may need them.
StepResult seed_customer_settings(const Db& db);
StepResult fill_payment_currency(const Db& db);
StepResult correct_default_thresholds(const Db& db);
// Unless app_meta holds its mark: every Stripe charge whose raw "created"
// falls on another local day than its txn_date moves to that day, and the
// mark is written, in one transaction.
StepResult redate_stripe_charges(const Db& db);
// Transition reports are filed in import_accounting's txn_date under their
// fiscal year, so that their readers seek the newest report of each year
// instead of parsing every report ever fetched; the fetch files the reports
// it stores (money/stored_reports.hpp). This step makes the index the
// readers seek by, then files the reports stored before.
StepResult apply_report_years(const Db& db);
// Unless app_meta holds its mark: every transition report without a year
// whose raw holds one is filed under it, and the mark is written, in one
// transaction. Rows written after the mark (by an older release) stay as
// they are; the readers read unfiled rows whole.
StepResult file_report_years(const Db& db);
// True while that filing has not run: one search of app_meta's key.
const std::string& report_years_pending_sql();

// Whether any data statement of the steps has rows to act on, in one
// read-only query; the engine's message when it cannot run.
std::expected<bool, Error> rows_need_upgrade(const Db& db);
// The query it runs; on a file whose steps have run, each of its searches is
// served by an index, none reads a whole table.
const std::string& rows_need_upgrade_sql();

// Whether the stored natural key of customer_month is the wide one.
bool customer_month_natkey_is_wide(const Db& db);

// Makes the natural key of customer_month the wide one. Nothing happens when
// the stored definition already is, nor, found by a read-only look, when rows
// collide under the wide key; otherwise the old index is dropped and the new
// one made in one transaction. Never fails: when the new index cannot be made
// (rows that collide under it, a lock held too long) the old one stays.
void widen_customer_month_natkey(const Db& db);

// app_meta (key/value): the open's step of the Stripe dates makes it, and
// the sample-data commands make sure of it before they use it.
StepResult ensure_app_meta(const Db& db);

}  // namespace store
