// open_torvanel_db: open_db, then the schema steps in their fixed
// order on the one connection. Each statement commits by itself, so what the
// steps before a failure wrote stays; the failing step's error is returned.
//
// A step writes only when it has something to do, so an open of a current
// file takes no write lock and never waits for another connection's write.
// A file that holds this release's mark (schema_mark.hpp) costs one read;
// one without it gets the steps, and the mark once they have all run. Once a
// full pass has found an unmarked file current, later opens of that file at
// the same schema version run only the data upgrades (see schema_memo.hpp).
#include <string>

#include "store/schema_advisor.hpp"
#include "store/db.hpp"
#include "store/schema_core.hpp"
#include "store/schema_mark.hpp"
#include "store/schema_memo.hpp"
#include "store/schema_upgrades.hpp"
#include "store/unique_keys.hpp"

namespace store {

namespace {

// The core, sync-log, triage, advisor and records-search steps fail with
// their own error; the upgrades after them as the kind Upgrade, whose text
// is the engine's message as it is.
enum class Wording { Own, Upgrade };

struct Step {
    // Names the step in the mark of a file the steps have run on. A step
    // whose statements change gets a new id, so that files marked before
    // are given the steps again.
    std::string_view id;
    StepResult (*run)(const Db&);
    // The step's data statements alone, for a file whose schema is current;
    // null for a step that only makes schema.
    StepResult (*rows)(const Db&);
    Wording wording;
};

constexpr Step kSteps[] = {
    {"core", apply_core_schema, nullptr, Wording::Own},
    {"sync_log", apply_sync_log, nullptr, Wording::Own},
    {"triage", apply_triage, nullptr, Wording::Own},
    {"advisor", ensure_schema, nullptr, Wording::Own},
    {"records_search", apply_records_search, nullptr, Wording::Own},
    {"unique_keys", apply_unique_keys, nullptr, Wording::Upgrade},
    {"first_paid_at", ensure_first_paid_at, nullptr, Wording::Upgrade},
    {"008", apply_customer_meter, seed_customer_settings, Wording::Upgrade},
    {"first_paid_at_index", apply_first_paid_at_index, nullptr, Wording::Upgrade},
    {"009", apply_customer_meter_ext, nullptr, Wording::Upgrade},
    {"010", apply_utage_reclassify, apply_utage_reclassify, Wording::Upgrade},
    {"012", apply_customer_external_id, nullptr, Wording::Upgrade},
    {"016", apply_payment_currency, fill_payment_currency, Wording::Upgrade},
    {"013-015", apply_thresholds_and_txn_id, correct_default_thresholds, Wording::Upgrade},
    {"stripe_local_dates", apply_stripe_local_dates, redate_stripe_charges, Wording::Upgrade},
    {"email_lookup_index", apply_email_lookup_index, nullptr, Wording::Upgrade},
    {"report_years", apply_report_years, file_report_years, Wording::Upgrade},
    {"read_indexes", apply_read_indexes, nullptr, Wording::Upgrade},
    {"status_indexes", apply_status_indexes, nullptr, Wording::Upgrade},
    {"lookup_indexes", apply_lookup_indexes, nullptr, Wording::Upgrade},
};

}  // namespace

const std::string& schema_step_list() {
    static const std::string list = [] {
        std::string out;
        for (const auto& step : kSteps) {
            if (!out.empty()) out += ' ';
            out += step.id;
        }
        return out;
    }();
    return list;
}

namespace {

// Whether the steps left nothing for a later open to try again: a key that
// stored rows break is left out, and made at the first open after they are
// gone, so a file short of one is not marked.
bool every_key_made(const Db& db) {
    for (const auto& key : kAllUniqueKeys) {
        auto made = key_exists(db, key);
        if (!made || !*made) return false;
    }
    return customer_month_natkey_is_wide(db);
}

Error step_error(const Step& step, Error error) {
    if (step.wording == Wording::Upgrade) error.kind = Error::Kind::Upgrade;
    return error;
}

StepResult run_all_steps(const Db& db) {
    for (const auto& step : kSteps)
        if (auto r = step.run(db); !r) return std::unexpected(step_error(step, r.error()));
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
            if (auto r = step.rows(db); !r) return std::unexpected(step_error(step, r.error()));
    return {};
}

}  // namespace

std::expected<Db, Error> open_torvanel_db(const std::string& path) {
    auto db = open_db(path);
    if (!db) return std::unexpected(db.error());
    if (schema_marked_done(*db, schema_step_list())) return std::move(*db);
    auto before = schema_stamp(*db);
    if (before && known_current(*before)) {
        if (auto r = run_row_steps(*db); !r) return std::unexpected(r.error());
        return std::move(*db);
    }
    if (auto r = run_all_steps(*db); !r) return std::unexpected(r.error());
    // Written only now: a pass that stopped part way leaves no mark.
    if (every_key_made(*db)) mark_schema_done(*db, schema_step_list());
    // Current only when the pass changed no schema (nor did anyone else
    // meanwhile) and the one step that may give up quietly did not.
    auto after = schema_stamp(*db);
    if (before && after && *before == *after && customer_month_natkey_is_wide(*db)) remember_current(*after);
    return std::move(*db);
}

}  // namespace store
