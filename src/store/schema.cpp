// open_torvanel_db: open_db, then the fifteen schema steps in their fixed
// order on the one connection. Each statement commits by itself, so what the
// steps before a failure wrote stays; the failing step's text is returned.
#include "store/schema_advisor.hpp"
#include "store/db.hpp"
#include "store/schema_core.hpp"
#include "store/schema_upgrades.hpp"

namespace store {

namespace {

// The core, sync-log, triage and records-search scripts put the database
// prefix before the engine's message; the upgrades after them hand the
// message on as it is.
enum class Wording { Prefixed, Bare };

struct Step {
    StepResult (*run)(const Db&);
    Wording wording;
};

StepResult advisor_step(const Db& db) {
    auto r = ensure_schema(db);
    if (r) return {};
    return std::unexpected(store::message(r.error()));
}

constexpr Step kSteps[] = {
    {apply_core_schema, Wording::Prefixed},
    {apply_sync_log, Wording::Prefixed},
    {apply_triage, Wording::Prefixed},
    {advisor_step, Wording::Bare},  // already the MfError's display text
    {apply_records_search, Wording::Prefixed},
    {apply_payment_unique_keys, Wording::Bare},
    {ensure_first_paid_at, Wording::Bare},
    {apply_customer_meter, Wording::Bare},
    {apply_first_paid_at_index, Wording::Bare},
    {apply_customer_meter_ext, Wording::Bare},
    {apply_utage_reclassify, Wording::Bare},
    {apply_customer_external_id, Wording::Bare},
    {apply_payment_currency, Wording::Bare},
    {apply_thresholds_and_txn_id, Wording::Bare},
};

}  // namespace

std::expected<Db, std::string> open_torvanel_db(const std::string& path) {
    auto db = open_db(path);
    if (!db) return std::unexpected(store::message(db.error()));
    for (const auto& step : kSteps) {
        auto r = step.run(*db);
        if (!r) return std::unexpected(step.wording == Wording::Prefixed ? "DB エラー: " + r.error() : r.error());
    }
    return std::move(*db);
}

}  // namespace store
