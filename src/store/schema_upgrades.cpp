// The upgrade scripts and the steps made of them, in step order.
#include "store/schema_upgrades.hpp"

#include <cctype>
#include <vector>

#include "store/row_fixes.hpp"
#include "store/unique_keys.hpp"

namespace store {

namespace {

constexpr std::string_view kPaymentSourceDateIndex =
    "CREATE INDEX IF NOT EXISTS ix_import_payment_source_date ON import_payment(source, txn_date)";

}  // namespace

// One row per payment of an origin; a missing id counts as ''.
const std::string kPaymentUniqueKeysScript =
    create_key_sql(kPaymentSourceTxnKey) + ";\n" + std::string(kPaymentSourceDateIndex) + ";\n";

namespace {

constexpr std::string_view kCustomerSettingsTable = R"sql(
-- 008_customer_meter: classification thresholds, one row in use (id 1).
CREATE TABLE IF NOT EXISTS customer_settings (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  industry_template TEXT NOT NULL,
  threshold_amount INTEGER NOT NULL,
  threshold_lapse INTEGER NOT NULL,
  threshold_stay_low INTEGER NOT NULL,
  threshold_stay_hi INTEGER NOT NULL,
  fiscal_month INTEGER NOT NULL DEFAULT 12,
  updated_at TEXT NOT NULL DEFAULT (datetime('now'))
);
)sql";

// The seed never resets values the user changed.
constexpr SeedRow kSettingsSeed{
    "customer_settings",
    "(id, industry_template, threshold_amount, threshold_lapse, threshold_stay_low, threshold_stay_hi, fiscal_month)",
    "1, 'default_yazuya', 70000, 240, 90, 210, 12", "id=1"};

constexpr std::string_view kCustomerMeterIndexes = R"sql(
CREATE INDEX IF NOT EXISTS ix_customer_month_cid_date ON customer_month(customer_id, transacted_at);
CREATE INDEX IF NOT EXISTS ix_customer_email ON customer(email) WHERE email IS NOT NULL AND email <> '';
)sql";

// 010: applicant fees of paid events and daily funnel aggregates are not
// sales; they move to retired source names, which the sums skip.
//
// The ids are picked by a range on the payment key's own expression, so the
// look at every open seeks to them in ux_import_payment_source_txn instead of
// reading every UTAGE payment ('`' is the character after '_'). The range is
// narrower than the LIKE patterns these steps were first written with, which
// fold letter case and take '_' for any character; it selects the same rows,
// as the program writes these ids only in lower case with exactly this prefix.
constexpr RowUpdate kUtageReclassify[] = {
    {"import_payment", "source = 'utage_kessai_deprecated_applicant'",
     "source = 'utage_kessai' AND COALESCE(txn_id, '') >= 'utage_event_' AND COALESCE(txn_id, '') < 'utage_event`'"},
    {"import_payment", "source = 'utage_kessai_deprecated_daily'",
     "source = 'utage_kessai' AND COALESCE(txn_id, '') >= 'utage_funnel_daily_' AND "
     "COALESCE(txn_id, '') < 'utage_funnel_daily`'"},
};

// 013: the first defaults came from one business; only an untouched row moves.
constexpr RowUpdate kThresholdFix[] = {
    {"customer_settings",
     "threshold_amount = 70000, threshold_stay_low = 90, threshold_stay_hi = 210, updated_at = datetime('now')",
     "id = 1 AND industry_template = 'default_yazuya' AND threshold_amount = 60000 AND threshold_stay_low = 87 AND "
     "threshold_stay_hi = 205"},
};

// 016: amount in the payment's own currency, plus its yen amount and rate.
constexpr ColumnDef kCurrency[] = {{"currency", "TEXT"}, {"amount_jpy", "INTEGER"}, {"fx_rate", "REAL"}};
constexpr RowUpdate kCurrencyFill[] = {
    // json_valid first: json_extract fails the whole UPDATE on text that is not JSON.
    {"import_payment", "currency = CASE WHEN json_valid(raw) THEN COALESCE(json_extract(raw, '$.currency'), 'jpy') ELSE 'jpy' END",
     "currency IS NULL"},
    {"import_payment", "amount_jpy = amount, fx_rate = 1.0", "amount_jpy IS NULL AND currency = 'jpy'"},
};

// Every open looks for rows the fill has to act on. These indexes hold just
// those rows, one per condition (an index serves a search only when the
// search's condition holds its WHERE), so that the look, the two conditions
// joined by OR, reads two indexes that are empty on a current file instead of
// every payment.
constexpr std::string_view kCurrencyFillIndexes = R"sql(
CREATE INDEX IF NOT EXISTS ix_import_payment_currency_unset ON import_payment(currency) WHERE currency IS NULL;
CREATE INDEX IF NOT EXISTS ix_import_payment_yen_unset ON import_payment(amount_jpy, currency) WHERE amount_jpy IS NULL AND currency = 'jpy';
)sql";

// Stripe charges were first dated by the UTC day of their "created"; they
// belong to the owner's local day. The stored ones move once, each from its
// own raw charge (rows without a readable "created" keep their date), and
// the mark in app_meta says it is done: on a current file the look for it
// is one search of app_meta's key.
const std::string kLocalCreatedDay =
    "CASE WHEN json_valid(raw) THEN CASE WHEN json_type(raw, '$.created') = 'integer' THEN "
    "date(json_extract(raw, '$.created'), 'unixepoch', 'localtime') END END";
const std::string kStripeLocalDatesSet = "txn_date = " + kLocalCreatedDay;
const std::string kStripeLocalDatesWhere =
    "source = 'stripe' AND " + kLocalCreatedDay + " IS NOT NULL AND " + kLocalCreatedDay + " IS NOT txn_date";
const RowUpdate kStripeLocalDates{"import_payment", kStripeLocalDatesSet, kStripeLocalDatesWhere};
constexpr SeedRow kStripeLocalDatesMark{"app_meta", "(key, value)", "'stripe_dates_local', '1'",
                                        "key = 'stripe_dates_local'"};

// The changes as the lines of a script, each ending in ";".
std::string script_lines(std::span<const RowUpdate> changes) {
    std::string out;
    for (const auto& c : changes) out += statement_sql(c) + ";\n";
    return out;
}

}  // namespace

const std::string kCustomerMeterScript = std::string(kCustomerSettingsTable) +
                                         "-- The seed never resets values the user changed.\n" +
                                         statement_sql(kSettingsSeed) + ";" + std::string(kCustomerMeterIndexes);

const std::string_view kFirstPaidAtIndexScript = R"sql(
CREATE INDEX IF NOT EXISTS ix_customer_first_paid_at ON customer(first_paid_at) WHERE first_paid_at IS NOT NULL;
)sql";

// The Stripe and UTAGE imports link a buyer to the customer of the same
// address, compared trimmed and without letter case; without this index each
// buyer read every customer.
const std::string_view kEmailLookupIndexScript = R"sql(
CREATE INDEX IF NOT EXISTS ix_customer_email_folded ON customer(LOWER(TRIM(email))) WHERE email IS NOT NULL;
)sql";

// The status cards, the month's sums and the twin search of a UTAGE row for
// its Stripe payment read only these columns: each index serves its reads
// without a visit to the payment rows, whose stored replies make every row
// visit costly. The source index orders its rows as ix_import_payment_source_date
// does (the id third), so a read that takes either sees the rows alike. The
// accounting rows' count and newest import come from the
// narrow index alone.
const std::string_view kReadIndexesScript = R"sql(
CREATE INDEX IF NOT EXISTS ix_import_payment_source_cover
  ON import_payment(source, txn_date, id, amount, customer_ref, amount_jpy, currency);
CREATE INDEX IF NOT EXISTS ix_import_payment_day_cover
  ON import_payment(txn_date, source, amount, customer_ref, amount_jpy);
CREATE INDEX IF NOT EXISTS ix_import_payment_imported_at ON import_payment(imported_at, source);
CREATE INDEX IF NOT EXISTS ix_import_accounting_imported_at ON import_accounting(imported_at);
)sql";

// The connection cards' counts: a source's customers and their addresses
// read from the index alone, and the card payments still without a yen
// amount (few, and none once the rates are in) found without a walk over
// every card payment.
const std::string_view kStatusIndexesScript = R"sql(
CREATE INDEX IF NOT EXISTS ix_customer_source_email ON customer(source, email);
CREATE INDEX IF NOT EXISTS ix_import_payment_yen_missing
  ON import_payment(source, amount_jpy, currency, amount, id) WHERE amount_jpy IS NULL;
)sql";

// The newest exchange rate is one step back from the end of its own index
// (a card payment in yen holds the rate 1, which the read passes over), and
// the purchase rows that stand for a customer's summed history are found
// without a read of every purchase row: few files hold any.
const std::string_view kLookupIndexesScript = R"sql(
CREATE INDEX IF NOT EXISTS ix_import_payment_rate
  ON import_payment(txn_date, id, fx_rate) WHERE fx_rate IS NOT NULL AND fx_rate > 0 AND fx_rate != 1.0;
CREATE INDEX IF NOT EXISTS ix_customer_month_aggregated ON customer_month(customer_id)
  WHERE memo = 'csv:累計購入額（合計を初回日に集約）' AND product_id IS NULL AND txn_id IS NULL;
)sql";

const std::string_view kCustomerMeterExtScript = R"sql(
-- 009_customer_meter_ext: UTAGE labels and what they mean for a customer.
CREATE TABLE IF NOT EXISTS customer_label_map (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  label_key TEXT NOT NULL,
  label_name TEXT,
  layer TEXT,
  type TEXT,
  strength_slot TEXT,
  memo TEXT,
  updated_at TEXT NOT NULL DEFAULT (datetime('now')),
  created_at TEXT NOT NULL DEFAULT (datetime('now'))
);
CREATE UNIQUE INDEX IF NOT EXISTS ux_customer_label_map_key ON customer_label_map(label_key);
CREATE TABLE IF NOT EXISTS customer_reader_label (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  customer_id INTEGER NOT NULL REFERENCES customer(id),
  label_key TEXT NOT NULL,
  source TEXT NOT NULL DEFAULT 'utage',
  created_at TEXT NOT NULL DEFAULT (datetime('now'))
);
CREATE UNIQUE INDEX IF NOT EXISTS ux_customer_reader_label ON customer_reader_label(customer_id, label_key);
CREATE INDEX IF NOT EXISTS ix_customer_reader_label_key ON customer_reader_label(label_key);
)sql";

const std::string kUtageReclassifyScript =
    "-- 010_utage_kessai_reclassify: retired source names for rows that are not sales.\n" +
    script_lines(kUtageReclassify);

const std::string_view kCustomerExternalIdScript = R"sql(
-- 012: the outside tool's stable number of a customer.
ALTER TABLE customer ADD COLUMN ext_source TEXT;
ALTER TABLE customer ADD COLUMN ext_id TEXT;
CREATE UNIQUE INDEX IF NOT EXISTS ux_customer_ext ON customer(ext_source, ext_id) WHERE ext_source IS NOT NULL AND ext_id IS NOT NULL;
CREATE INDEX IF NOT EXISTS ix_customer_ext_id ON customer(ext_id);
-- Pairs that look like one person; never merged without asking.
CREATE TABLE IF NOT EXISTS customer_merge_candidate (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  left_id INTEGER NOT NULL,
  right_id INTEGER NOT NULL,
  reason TEXT NOT NULL,
  state TEXT NOT NULL DEFAULT 'open',
  created_at TEXT NOT NULL DEFAULT (datetime('now','localtime')),
  decided_at TEXT
);
CREATE UNIQUE INDEX IF NOT EXISTS ux_merge_pair ON customer_merge_candidate(left_id, right_id);
)sql";

const std::string kThresholdFixScript = script_lines(kThresholdFix);

const std::string kPaymentCurrencyScript = [] {
    std::string out = "-- 016: amount in the payment's own currency, plus its yen amount and rate.\n";
    for (const auto& column : kCurrency) out += add_column_sql("import_payment", column) + "\n";
    return out + script_lines(kCurrencyFill);
}();

const std::string kCustomerMonthNatkeyDefinition = "CREATE UNIQUE INDEX " + std::string(kCustomerMonthKey.name) +
                                                   " ON " + std::string(kCustomerMonthKey.table) + "(" +
                                                   std::string(kCustomerMonthKey.columns) + ")";

namespace {

constexpr ColumnDef kFirstPaidAt[] = {{"first_paid_at", "TEXT"}};
constexpr ColumnDef kExternalId[] = {{"ext_source", "TEXT"}, {"ext_id", "TEXT"}};
constexpr ColumnDef kDecidedAt[] = {{"decided_at", "TEXT"}};
constexpr ColumnDef kTxnId[] = {{"txn_id", "TEXT"}};

// Index texts compared without white space, letter case or IF NOT EXISTS.
std::string normalised_definition(std::string_view sql) {
    std::string out;
    for (char c : sql)
        if (!std::isspace(static_cast<unsigned char>(c))) out += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (auto at = out.find("IFNOTEXISTS"); at != std::string::npos) out.erase(at, 11);
    return out;
}

// The stored text of the natural key, or none when it is missing or cannot
// be read.
std::optional<std::string> stored_natkey(const Db& db) {
    auto stmt = Stmt::prepare(db, "SELECT sql FROM sqlite_master WHERE type = 'index' AND name = ?1");
    if (!stmt || !stmt->bind_all({std::string(kCustomerMonthKey.name)})) return std::nullopt;
    auto row = stmt->next_row();
    if (!row || !*row) return std::nullopt;
    const unsigned char* text = sqlite3_column_text(stmt->get(), 0);
    if (!text) return std::nullopt;
    return std::string(reinterpret_cast<const char*>(text));
}

bool natkey_is_wide(const Db& db) {
    auto sql = stored_natkey(db);
    return sql && normalised_definition(*sql) == normalised_definition(kCustomerMonthNatkeyDefinition);
}

// Whether rows of customer_month are equal under the wide key, so that it
// cannot be made. An unreadable answer counts as a collision: the old key
// stays, as it would when making the new one failed.
bool wide_natkey_would_collide(const Db& db) {
    auto collide = rows_break_key(db, kCustomerMonthKey);
    return !collide || *collide;
}

}  // namespace

StepResult apply_unique_keys(const Db& db) {
    if (auto r = make_key_where_rows_allow(db, kPaymentSourceTxnKey); !r) return r;
    if (auto r = run_script(db, kPaymentSourceDateIndex); !r) return r;
    for (const auto& key : kCsvImportKeys)
        if (auto r = make_key_where_rows_allow(db, key); !r) return r;
    return {};
}

StepResult ensure_first_paid_at(const Db& db) { return add_missing_columns(db, "customer", kFirstPaidAt); }

StepResult apply_customer_meter(const Db& db) {
    if (auto r = run_script(db, kCustomerSettingsTable); !r) return r;
    if (auto r = seed_customer_settings(db); !r) return r;
    return run_script(db, kCustomerMeterIndexes);
}

StepResult apply_first_paid_at_index(const Db& db) { return run_script(db, kFirstPaidAtIndexScript); }

StepResult apply_customer_meter_ext(const Db& db) { return run_script(db, kCustomerMeterExtScript); }

StepResult apply_email_lookup_index(const Db& db) { return run_script(db, kEmailLookupIndexScript); }

StepResult apply_read_indexes(const Db& db) { return run_script(db, kReadIndexesScript); }

StepResult apply_status_indexes(const Db& db) { return run_script(db, kStatusIndexesScript); }

StepResult apply_lookup_indexes(const Db& db) { return run_script(db, kLookupIndexesScript); }

StepResult apply_utage_reclassify(const Db& db) { return apply_when_pending(db, kUtageReclassify); }

StepResult apply_customer_external_id(const Db& db) {
    if (auto r = add_missing_columns(db, "customer", kExternalId); !r) return r;
    return run_script(db, strip_alter_lines(kCustomerExternalIdScript));
}

StepResult apply_payment_currency(const Db& db) {
    if (auto r = add_missing_columns(db, "import_payment", kCurrency); !r) return r;
    if (auto r = run_script(db, kCurrencyFillIndexes); !r) return r;
    return fill_payment_currency(db);
}

StepResult apply_thresholds_and_txn_id(const Db& db) {
    if (auto r = correct_default_thresholds(db); !r) return r;
    if (auto r = add_missing_columns(db, "customer_settings", kDecidedAt); !r) return r;
    if (auto r = add_missing_columns(db, "customer_month", kTxnId); !r) return r;
    widen_customer_month_natkey(db);
    return {};
}

StepResult apply_stripe_local_dates(const Db& db) {
    if (auto r = ensure_app_meta(db); !r) return r;
    return redate_stripe_charges(db);
}

StepResult redate_stripe_charges(const Db& db) { return apply_once(db, kStripeLocalDates, kStripeLocalDatesMark); }

StepResult seed_customer_settings(const Db& db) { return apply_when_pending(db, kSettingsSeed); }

StepResult fill_payment_currency(const Db& db) { return apply_when_pending(db, kCurrencyFill); }

StepResult correct_default_thresholds(const Db& db) { return apply_when_pending(db, kThresholdFix); }

const std::string& rows_need_upgrade_sql() {
    // Each step's updates searched together, the steps apart: the reclassify
    // is served by the payment key's index, the currency fill by its own two,
    // the Stripe dates' and the report years' marks by app_meta's key.
    static const std::string sql = "SELECT " + pending_sql(kSettingsSeed) + " OR " + pending_sql(kUtageReclassify) +
                                   " OR " + pending_sql(kCurrencyFill) + " OR " + pending_sql(kThresholdFix) +
                                   " OR " + pending_sql(kStripeLocalDatesMark) + " OR " + report_years_pending_sql();
    return sql;
}

std::expected<bool, Error> rows_need_upgrade(const Db& db) { return query_flag(db, rows_need_upgrade_sql()); }

bool customer_month_natkey_is_wide(const Db& db) { return natkey_is_wide(db); }

void widen_customer_month_natkey(const Db& db) {
    // A current file is left alone: no write, no rebuild of the index.
    if (natkey_is_wide(db)) return;
    // Nor is one whose rows the wide key would refuse: trying would take the
    // write lock at every open only to give up.
    if (wide_natkey_would_collide(db)) return;
    // Immediate: the second look and the rebuild must see the same file.
    auto tx = Transaction::begin(db, TxMode::Immediate);
    if (!tx) return;
    if (natkey_is_wide(db)) return;  // another opener got there first
    if (!run_script(db, "DROP INDEX IF EXISTS ux_customer_month_natkey")) return;
    if (!run_script(db, kCustomerMonthNatkeyDefinition)) return;
    (void)tx->commit();  // on failure the transaction rolls back when dropped
}

StepResult ensure_app_meta(const Db& db) {
    return run_script(db, "CREATE TABLE IF NOT EXISTS app_meta (key TEXT PRIMARY KEY, value TEXT)");
}

}  // namespace store
