/*
 * Creates the base tables by handing four fixed SQL scripts to run_script, one function for each.
 * The CREATE statements all carry IF NOT EXISTS, so a repeat leaves existing tables and their rows
 * alone. For the same reason a column edited into a script reaches only files that lack the table;
 * a file that has it needs an upgrade step that alters it. The core script has to run before the
 * steps that add columns or indexes to its tables. Nothing is kept between calls, and the result
 * of run_script goes back unchanged.
 */
#include "store/schema_core.hpp"

namespace store {

// Columns that later steps add, such as incident.title, are absent here even for a new file, so
// the steps after this one are needed on every new file too. customer_month names product before
// that table is created, which SQLite allows: a REFERENCES target is not looked up at CREATE time.
// INTEGER amounts are an affinity, not a check: 1200.0 is stored as 1200, but 12.5 stays a real
// number, so a reader of amounts must cope with both. The datetime('now') defaults are UTC text
// like 2024-01-31 09:00:00, which sorts in time order as plain text.
const std::string_view kCoreSchemaScript = R"sql(
-- 001_init: the skeleton, version 0.1. Raw rows only; every derived figure is
-- computed at read time.
CREATE TABLE IF NOT EXISTS atmark (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  source TEXT NOT NULL,
  genre TEXT NOT NULL DEFAULT 'money',
  month TEXT NOT NULL,
  gross_profit INTEGER NOT NULL,
  headcount REAL NOT NULL,
  created_at TEXT NOT NULL DEFAULT (datetime('now'))
);
-- DIVUV judgement lines (not stored): fixed + selling/admin <= 80 % of gross
-- profit, labour <= 40 %, future >= 20 %, profit >= 20 %.
-- bumon: 'fixed', 'variable', 'future', 'sales', 'labor', 'profit'.
CREATE TABLE IF NOT EXISTS divuv (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  source TEXT NOT NULL,
  genre TEXT NOT NULL DEFAULT 'money',
  month TEXT NOT NULL,
  account TEXT NOT NULL,
  sub_account TEXT,
  bumon TEXT NOT NULL,
  amount INTEGER NOT NULL,
  memo TEXT,
  created_at TEXT NOT NULL DEFAULT (datetime('now'))
);
-- pocket_name: master, business, education, luxury, service_family, tax.
CREATE TABLE IF NOT EXISTS pocket (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  source TEXT NOT NULL,
  genre TEXT NOT NULL DEFAULT 'money',
  moved_at TEXT NOT NULL,
  pocket_name TEXT NOT NULL,
  amount INTEGER NOT NULL,
  memo TEXT,
  created_at TEXT NOT NULL DEFAULT (datetime('now'))
);
CREATE TABLE IF NOT EXISTS customer (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  source TEXT NOT NULL,
  genre TEXT NOT NULL DEFAULT 'customer',
  name TEXT NOT NULL,
  name_kana TEXT,
  email TEXT,
  inflow_source TEXT,
  assignee TEXT,
  dmi_position TEXT,
  layer TEXT,
  type TEXT,
  strength_slot TEXT,
  kuchiguse TEXT,
  created_at TEXT NOT NULL DEFAULT (datetime('now'))
);
-- One row per purchase, not per customer.
CREATE TABLE IF NOT EXISTS customer_month (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  source TEXT NOT NULL,
  genre TEXT NOT NULL DEFAULT 'customer',
  customer_id INTEGER NOT NULL REFERENCES customer(id),
  transacted_at TEXT NOT NULL,
  amount_incl INTEGER NOT NULL,
  product_id INTEGER REFERENCES product(id),
  memo TEXT,
  created_at TEXT NOT NULL DEFAULT (datetime('now'))
);
-- ppm_quadrant: star, problem_child, cash_cow, dog; layer: front, middle, back.
CREATE TABLE IF NOT EXISTS product (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  source TEXT NOT NULL,
  genre TEXT NOT NULL DEFAULT 'product',
  name TEXT NOT NULL,
  price INTEGER,
  ppm_quadrant TEXT,
  layer TEXT,
  created_at TEXT NOT NULL DEFAULT (datetime('now'))
);
-- axis_type: 'cpf', 'dmi', 'kazeoke'; rows are only added, the newest of a
-- type is the current decision.
CREATE TABLE IF NOT EXISTS axis (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  source TEXT NOT NULL,
  genre TEXT NOT NULL DEFAULT 'operation',
  axis_type TEXT NOT NULL,
  decided_at TEXT NOT NULL,
  content TEXT NOT NULL,
  memo TEXT,
  created_at TEXT NOT NULL DEFAULT (datetime('now'))
);
CREATE TABLE IF NOT EXISTS ronten (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  source TEXT NOT NULL,
  genre TEXT NOT NULL DEFAULT 'operation',
  shusso TEXT,
  rewritten_toi TEXT,
  symptom TEXT,
  shinin TEXT,
  bunki TEXT,
  step_titles TEXT,
  branch_primary TEXT,
  branch_secondary TEXT,
  mkn_id TEXT,
  created_at TEXT NOT NULL DEFAULT (datetime('now'))
);
CREATE TABLE IF NOT EXISTS insight (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  source TEXT NOT NULL,
  genre TEXT NOT NULL DEFAULT 'operation',
  observed_at TEXT NOT NULL,
  body TEXT NOT NULL,
  created_at TEXT NOT NULL DEFAULT (datetime('now'))
);
-- status: open, done, failed, carry_over.
CREATE TABLE IF NOT EXISTS decision (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  source TEXT NOT NULL,
  genre TEXT NOT NULL DEFAULT 'operation',
  decided_at TEXT NOT NULL,
  what TEXT NOT NULL,
  why TEXT,
  deadline TEXT,
  status TEXT NOT NULL DEFAULT 'open',
  created_at TEXT NOT NULL DEFAULT (datetime('now'))
);
CREATE TABLE IF NOT EXISTS incident (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  source TEXT NOT NULL,
  genre TEXT NOT NULL DEFAULT 'operation',
  customer_id INTEGER REFERENCES customer(id),
  happened_at TEXT NOT NULL,
  duration_min INTEGER,
  keijika TEXT,
  keijijo TEXT,
  ronten_id INTEGER REFERENCES ronten(id),
  branch_primary TEXT,
  created_at TEXT NOT NULL DEFAULT (datetime('now'))
);
-- row_type: 'journal', 'trial_balance', 'balance', and the link's own kinds.
CREATE TABLE IF NOT EXISTS import_accounting (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  source TEXT NOT NULL,
  genre TEXT NOT NULL DEFAULT 'money',
  imported_at TEXT NOT NULL DEFAULT (datetime('now')),
  row_type TEXT NOT NULL,
  txn_date TEXT,
  account TEXT,
  sub_account TEXT,
  amount INTEGER,
  memo TEXT,
  raw TEXT,
  created_at TEXT NOT NULL DEFAULT (datetime('now'))
);
CREATE TABLE IF NOT EXISTS import_payment (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  source TEXT NOT NULL,
  genre TEXT NOT NULL DEFAULT 'money',
  imported_at TEXT NOT NULL DEFAULT (datetime('now')),
  txn_id TEXT,
  txn_date TEXT,
  customer_ref TEXT,
  amount INTEGER,
  product_ref TEXT,
  raw TEXT,
  created_at TEXT NOT NULL DEFAULT (datetime('now'))
);
CREATE TABLE IF NOT EXISTS import_marketing (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  source TEXT NOT NULL,
  genre TEXT NOT NULL DEFAULT 'activity',
  imported_at TEXT NOT NULL DEFAULT (datetime('now')),
  measured_at TEXT,
  metric_key TEXT NOT NULL,
  metric_value REAL,
  funnel_step TEXT,
  segment TEXT,
  raw TEXT,
  created_at TEXT NOT NULL DEFAULT (datetime('now'))
);
)sql";

// ok has no default, so a writer must state the outcome of each run, while rows_written falls back
// to 0 for a run that stored nothing. http_status and error may be null, which leaves room for a
// run that got no response or had no failure.
const std::string_view kSyncLogScript = R"sql(
CREATE TABLE IF NOT EXISTS mf_sync_log (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  ran_at TEXT NOT NULL DEFAULT (datetime('now')),
  ok INTEGER NOT NULL,
  target TEXT,
  rows_written INTEGER NOT NULL DEFAULT 0,
  http_status INTEGER,
  error TEXT,
  memo TEXT
);
)sql";

// ref_id carries no REFERENCES clause, so the engine checks nothing and a row here can outlast the
// one it points to. Both indexes are plain, not unique: many rows may share a phase or a reason.
// The extern declaration in the header is what gives these const definitions external linkage;
// without that include they would be local to this file and other users of the names would not
// link.
const std::string_view kTriageScript = R"sql(
-- phase: 'shred', 'reconcile', 'mapping'; ref_id is for reference only.
CREATE TABLE IF NOT EXISTS seiri_incident (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  source TEXT NOT NULL,
  ref_id INTEGER,
  phase TEXT NOT NULL,
  reason TEXT NOT NULL,
  raw_snippet TEXT,
  created_at TEXT NOT NULL DEFAULT (datetime('now'))
);
CREATE INDEX IF NOT EXISTS idx_seiri_incident_phase ON seiri_incident(phase);
CREATE INDEX IF NOT EXISTS idx_seiri_incident_reason ON seiri_incident(reason);
)sql";

// The trigram tokenizer matches any run of three or more characters, which suits text written
// without spaces; a full-text query shorter than three characters finds nothing. UNINDEXED columns
// are stored and returned with a hit but are not searched. CHECK (id = 1) together with the
// primary key holds kiroku_index_state to a single row, so a writer must update or replace it, as
// a second plain insert fails. Creating kiroku_fts needs an engine built with FTS5; otherwise this
// step fails and so does the open.
const std::string_view kRecordsSearchScript = R"sql(
CREATE VIRTUAL TABLE IF NOT EXISTS kiroku_fts USING fts5(
  title,
  body,
  source UNINDEXED,
  path UNINDEXED,
  doc_date UNINDEXED,
  tokenize='trigram'
);
CREATE TABLE IF NOT EXISTS kiroku_index_state (
  id INTEGER PRIMARY KEY CHECK (id = 1),
  indexed_at TEXT NOT NULL,
  doc_count INTEGER NOT NULL,
  chunk_count INTEGER NOT NULL
);
)sql";

// After a failure part way the whole script can simply be run again: tables already made are
// passed over and the remaining ones are created.
std::expected<void, Error> apply_core_schema(const Db& db) { return run_script(db, kCoreSchemaScript); }
// This script and the two below name no core table, so the engine does not need the core script to
// have run before them.
std::expected<void, Error> apply_sync_log(const Db& db) { return run_script(db, kSyncLogScript); }
std::expected<void, Error> apply_triage(const Db& db) { return run_script(db, kTriageScript); }
std::expected<void, Error> apply_records_search(const Db& db) { return run_script(db, kRecordsSearchScript); }

}  // namespace store
