/*
 * Lets the sample data give way to the owner's rows within one transaction, using the connection's
 * running change count to decide whether the removal stands. A writer first calls
 * end_sample_for_own_rows, then writes, then calls finish_own_write with the same connection and
 * the SampleEnd it was given. Separately, the time of a removal by a background fetch is kept in
 * app_meta.
 */
#include "sample/own_data.hpp"

#include "base/clock.hpp"
#include "sample/sample_merge.hpp"
#include "sample/sample_removal.hpp"
#include "store/query.hpp"
#include "store/schema_upgrades.hpp"

namespace sample {

std::expected<bool, std::string> sample_installed(const store::Db& db) {
    // Connections of the bare opener may not have made the mark's table yet.
    if (auto made = store::ensure_app_meta(db); !made) return std::unexpected(made.error().detail);
    auto flag = read_sample_flag(db);
    if (!flag) return std::unexpected(flag.error());
    return flag->has_value();
}

std::expected<SampleEnd, std::string> end_sample_for_own_rows(const store::Db& db) {
    SampleEnd end;
    auto installed = sample_installed(db);
    if (!installed) return std::unexpected(installed.error());
    if (*installed) {
        if (auto removed = remove_sample_in_transaction(db); !removed) return std::unexpected(removed.error());
        end.removed = true;
    }
    // Read after the removal, so that the removal's own deletions do not pass for the owner's
    // rows.
    end.changes_after = sqlite3_total_changes64(db.get());
    return end;
}

// With 120 noted, a count still at 120 means nothing was stored and 121 means a row was written.
// Other writes on this connection in between would count too.
bool stored_own_rows(const store::Db& db, const SampleEnd& end) {
    return sqlite3_total_changes64(db.get()) > end.changes_after;
}

std::expected<bool, store::Error> finish_own_write(const store::Db& db, store::Transaction& tx, const SampleEnd& end) {
    if (!stored_own_rows(db, end)) {
        // Nothing of the owner's came in: neither did the removal happen.
        tx.rollback();
        // False even when the removal ran, because the rollback has brought the sample back.
        return false;
    }
    if (auto done = tx.commit(); !done) return std::unexpected(done.error());
    return end.removed;
}

void note_ended_in_background(const std::string& db_path) {
    auto db = store::open_db(db_path);
    if (!db || !store::ensure_app_meta(*db)) return;
    (void)store::execute_with_params(*db, "INSERT OR REPLACE INTO app_meta (key, value) VALUES (?1, ?2)",
                                     {std::string(kEndedInBackgroundKey), base::now_timestamp()});
}

std::optional<std::string> ended_in_background(const store::Db& db) {
    auto at = store::query_scalar(db, "SELECT value FROM app_meta WHERE key = ?1", {std::string(kEndedInBackgroundKey)},
                                  store::read_text);
    if (!at) return std::nullopt;
    return *at;
}

}  // namespace sample
