#include "store/schema_upgrades.hpp"

#include <cctype>

#include "store/list_shaping.hpp"
#include "base/text_readers.hpp"

namespace store {

const std::string_view kPaymentUniqueKeysScript = R"sql(
-- One row per payment of an origin; a missing id counts as ''.
CREATE UNIQUE INDEX IF NOT EXISTS ux_import_payment_source_txn ON import_payment(source, COALESCE(txn_id, ''));
CREATE INDEX IF NOT EXISTS ix_import_payment_source_date ON import_payment(source, txn_date);
)sql";

const std::string_view kCustomerMeterScript = R"sql(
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
-- The seed never resets values the user changed.
INSERT INTO customer_settings (id, industry_template, threshold_amount, threshold_lapse, threshold_stay_low, threshold_stay_hi, fiscal_month)
SELECT 1, 'default_yazuya', 70000, 240, 90, 210, 12
WHERE NOT EXISTS (SELECT 1 FROM customer_settings WHERE id=1);
CREATE INDEX IF NOT EXISTS ix_customer_month_cid_date ON customer_month(customer_id, transacted_at);
CREATE INDEX IF NOT EXISTS ix_customer_email ON customer(email) WHERE email IS NOT NULL AND email <> '';
)sql";

const std::string_view kFirstPaidAtIndexScript = R"sql(
CREATE INDEX IF NOT EXISTS ix_customer_first_paid_at ON customer(first_paid_at) WHERE first_paid_at IS NOT NULL;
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

const std::string_view kUtageReclassifyScript = R"sql(
-- 010: applicant fees of paid events and daily funnel aggregates are not
-- sales; they move to retired source names, which the sums skip.
UPDATE import_payment SET source = 'utage_kessai_deprecated_applicant' WHERE source = 'utage_kessai' AND txn_id LIKE 'utage_event_%';
UPDATE import_payment SET source = 'utage_kessai_deprecated_daily' WHERE source = 'utage_kessai' AND txn_id LIKE 'utage_funnel_daily_%';
)sql";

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

const std::string_view kThresholdFixScript = R"sql(
-- 013: the first defaults came from one business; only an untouched row moves.
UPDATE customer_settings SET threshold_amount = 70000, threshold_stay_low = 90, threshold_stay_hi = 210, updated_at = datetime('now') WHERE id = 1 AND industry_template = 'default_yazuya' AND threshold_amount = 60000 AND threshold_stay_low = 87 AND threshold_stay_hi = 205;
)sql";

const std::string_view kPaymentCurrencyScript = R"sql(
-- 016: amount in the payment's own currency, plus its yen amount and rate.
ALTER TABLE import_payment ADD COLUMN currency TEXT;
ALTER TABLE import_payment ADD COLUMN amount_jpy INTEGER;
ALTER TABLE import_payment ADD COLUMN fx_rate REAL;
-- json_valid first: json_extract fails the whole UPDATE on text that is not JSON.
UPDATE import_payment SET currency = CASE WHEN json_valid(raw) THEN COALESCE(json_extract(raw, '$.currency'), 'jpy') ELSE 'jpy' END WHERE currency IS NULL;
UPDATE import_payment SET amount_jpy = amount, fx_rate = 1.0 WHERE amount_jpy IS NULL AND currency = 'jpy';
)sql";

const std::string_view kCustomerMonthNatkeyDefinition =
    "CREATE UNIQUE INDEX ux_customer_month_natkey ON customer_month(customer_id, transacted_at, amount_incl, "
    "COALESCE(product_id, 0), COALESCE(memo, ''), COALESCE(txn_id, ''))";

namespace {

constexpr std::string_view kNatkeyName = "ux_customer_month_natkey";

constexpr ColumnDef kFirstPaidAt[] = {{"first_paid_at", "TEXT"}};
constexpr ColumnDef kExternalId[] = {{"ext_source", "TEXT"}, {"ext_id", "TEXT"}};
constexpr ColumnDef kCurrency[] = {{"currency", "TEXT"}, {"amount_jpy", "INTEGER"}, {"fx_rate", "REAL"}};
constexpr ColumnDef kDecidedAt[] = {{"decided_at", "TEXT"}};
constexpr ColumnDef kTxnId[] = {{"txn_id", "TEXT"}};

bool contains(const std::vector<std::string>& names, std::string_view name) {
    for (const auto& n : names)
        if (n == name) return true;
    return false;
}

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
    if (!stmt || !stmt->bind_all({std::string(kNatkeyName)})) return std::nullopt;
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

}  // namespace

std::expected<std::vector<std::string>, std::string> table_columns(const Db& db, std::optional<std::string_view> schema,
                                                                   std::string_view table) {
    std::string sql = "PRAGMA ";
    if (schema) {
        sql += *schema;
        sql += '.';
    }
    sql += "table_info(";
    sql += table;
    sql += ")";
    auto stmt = Stmt::prepare(db, sql);
    if (!stmt) return std::unexpected(stmt.error());
    std::vector<std::string> names;
    for (;;) {
        auto row = stmt->next_row();
        if (!row || !*row) break;
        const unsigned char* name = sqlite3_column_text(stmt->get(), 1);
        if (name) names.emplace_back(reinterpret_cast<const char*>(name),
                                     static_cast<std::size_t>(sqlite3_column_bytes(stmt->get(), 1)));
    }
    return names;
}

std::expected<bool, std::string> column_exists(const Db& db, std::string_view table, std::string_view column) {
    auto names = table_columns(db, std::nullopt, table);
    if (!names) return std::unexpected(names.error());
    return contains(*names, column);
}

StepResult add_column(const Db& db, std::string_view table, const ColumnDef& column) {
    std::string sql = "ALTER TABLE ";
    sql += table;
    sql += " ADD COLUMN ";
    sql += column.name;
    sql += ' ';
    sql += column.declaration;
    sql += ';';
    auto added = run_script(db, sql);
    if (added) return {};
    // Two openers may both have found the column missing; the later one's
    // ALTER then fails although the table is as wanted.
    if (added.error().starts_with("duplicate column name")) {
        auto present = column_exists(db, table, column.name);
        if (present && *present) return {};
    }
    return added;
}

StepResult add_missing_columns(const Db& db, std::string_view table, std::span<const ColumnDef> columns) {
    auto names = table_columns(db, std::nullopt, table);
    if (!names) return std::unexpected(names.error());
    for (const auto& column : columns) {
        if (contains(*names, column.name)) continue;
        if (auto r = add_column(db, table, column); !r) return r;
    }
    return {};
}

bool keep_non_alter_line(std::string_view line) {
    std::string_view t = base::trim_unicode(line);
    constexpr std::string_view kAlter = "ALTER TABLE";
    if (t.size() < kAlter.size()) return true;
    for (std::size_t i = 0; i < kAlter.size(); ++i)
        if (std::toupper(static_cast<unsigned char>(t[i])) != kAlter[i]) return true;
    return false;
}

std::string strip_alter_lines(std::string_view script) {
    std::string out;
    for (const auto& line : collect_non_alter_lines(script)) {
        if (!out.empty()) out += '\n';
        out += line;
    }
    return out;
}

StepResult apply_payment_unique_keys(const Db& db) { return run_script(db, kPaymentUniqueKeysScript); }

StepResult ensure_first_paid_at(const Db& db) { return add_missing_columns(db, "customer", kFirstPaidAt); }

StepResult apply_customer_meter(const Db& db) { return run_script(db, kCustomerMeterScript); }

StepResult apply_first_paid_at_index(const Db& db) { return run_script(db, kFirstPaidAtIndexScript); }

StepResult apply_customer_meter_ext(const Db& db) { return run_script(db, kCustomerMeterExtScript); }

StepResult apply_utage_reclassify(const Db& db) { return run_script(db, kUtageReclassifyScript); }

StepResult apply_customer_external_id(const Db& db) {
    if (auto r = add_missing_columns(db, "customer", kExternalId); !r) return r;
    return run_script(db, strip_alter_lines(kCustomerExternalIdScript));
}

StepResult apply_payment_currency(const Db& db) {
    if (auto r = add_missing_columns(db, "import_payment", kCurrency); !r) return r;
    return run_script(db, strip_alter_lines(kPaymentCurrencyScript));
}

StepResult apply_thresholds_and_txn_id(const Db& db) {
    if (auto r = run_script(db, kThresholdFixScript); !r) return r;
    if (auto r = add_missing_columns(db, "customer_settings", kDecidedAt); !r) return r;
    if (auto r = add_missing_columns(db, "customer_month", kTxnId); !r) return r;
    widen_customer_month_natkey(db);
    return {};
}

void widen_customer_month_natkey(const Db& db) {
    // A current file is left alone: no write, no rebuild of the index.
    if (natkey_is_wide(db)) return;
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
