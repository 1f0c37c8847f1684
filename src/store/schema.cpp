// open_torvanel_db: open_db, then the fifteen schema steps in their fixed
// order on the one connection. Each statement commits by itself, so what the
// steps before a failure wrote stays; the failing step's text is returned.
//
// A step writes only when it has something to do, so an open of a current
// file takes no write lock and never waits for another connection's write.
// Once a full pass has found a file current, later opens of that file at the
// same schema version run only the data upgrades (see schema_memo.hpp).
#include "store/schema_advisor.hpp"
#include "store/db.hpp"
#include "store/schema_core.hpp"
#include "store/schema_memo.hpp"
#include "store/schema_upgrades.hpp"

namespace store {

namespace {

// The core, sync-log, triage and records-search scripts put the database
// prefix before the engine's message; the upgrades after them hand the
// message on as it is.
enum class Wording { Prefixed, Bare };

struct Step {
    StepResult (*run)(const Db&);
    // The step's data statements alone, for a file whose schema is current;
    // null for a step that only makes schema.
    StepResult (*rows)(const Db&);
    Wording wording;
};

StepResult advisor_step(const Db& db) {
    auto r = ensure_schema(db);
    if (r) return {};
    return std::unexpected(store::message(r.error()));
}

constexpr Step kSteps[] = {
    {apply_core_schema, nullptr, Wording::Prefixed},
    {apply_sync_log, nullptr, Wording::Prefixed},
    {apply_triage, nullptr, Wording::Prefixed},
    {advisor_step, nullptr, Wording::Bare},  // already the MfError's display text
    {apply_records_search, nullptr, Wording::Prefixed},
    {apply_unique_keys, nullptr, Wording::Bare},
    {ensure_first_paid_at, nullptr, Wording::Bare},
    {apply_customer_meter, seed_customer_settings, Wording::Bare},
    {apply_first_paid_at_index, nullptr, Wording::Bare},
    {apply_customer_meter_ext, nullptr, Wording::Bare},
    {apply_utage_reclassify, apply_utage_reclassify, Wording::Bare},
    {apply_customer_external_id, nullptr, Wording::Bare},
    {apply_payment_currency, fill_payment_currency, Wording::Bare},
    {apply_thresholds_and_txn_id, correct_default_thresholds, Wording::Bare},
};

std::string step_text(const Step& step, const std::string& error) {
    return step.wording == Wording::Prefixed ? "DB エラー: " + error : error;
}

StepResult run_all_steps(const Db& db) {
    for (const auto& step : kSteps)
        if (auto r = step.run(db); !r) return std::unexpected(step_text(step, r.error()));
    return {};
}

// The data statements alone, in step order; one read-only look when none of
// them has rows to act on.
StepResult run_row_steps(const Db& db) {
    auto pending = rows_need_upgrade(db);
    if (!pending) return run_all_steps(db);  // the full pass names the step that fails
    if (!*pending) return {};
    for (const auto& step : kSteps)
        if (step.rows)
            if (auto r = step.rows(db); !r) return std::unexpected(step_text(step, r.error()));
    return {};
}

}  // namespace

std::expected<Db, std::string> open_torvanel_db(const std::string& path) {
    auto db = open_db(path);
    if (!db) return std::unexpected(store::message(db.error()));
    auto before = schema_stamp(*db);
    if (before && known_current(*before)) {
        if (auto r = run_row_steps(*db); !r) return std::unexpected(r.error());
        return std::move(*db);
    }
    if (auto r = run_all_steps(*db); !r) return std::unexpected(r.error());
    // Current only when the pass changed no schema (nor did anyone else
    // meanwhile) and the one step that may give up quietly did not.
    auto after = schema_stamp(*db);
    if (before && after && *before == *after && customer_month_natkey_is_wide(*db)) remember_current(*after);
    return std::move(*db);
}

}  // namespace store
