/*
 * Turns each command into one row function call on a connection opened for that call. A command
 * fills in absent arguments and takes the clock time where the row function wants one, then hands
 * a lambda to with_db, which opens the database and turns a store error into display text. The
 * four list moves go through one helper and differ only in the transition they name. Nothing is
 * kept between calls.
 */
#include "advisor/consultation_commands.hpp"

#include "advisor/consultation_rows.hpp"
#include "base/clock.hpp"
#include "store/db.hpp"

namespace advisor {

namespace {

// Opens the database and runs `body` on it; the opener's text, or the
// display text of the body's Error.
template <class Body>
auto with_db(const store::AppState& state, Body body)
    -> CommandResult<typename std::invoke_result_t<Body, const store::Db&>::value_type> {
    auto db = store::open_torvanel_db(state.db_path);
    if (!db) return std::unexpected(store::message(db.error()));
    auto result = body(*db);
    if (!result) return std::unexpected(store::message(result.error()));
    // A body may yield void, which has no value to move out, so the choice is made at compile
    // time.
    if constexpr (std::is_void_v<typename decltype(result)::value_type>)
        return {};
    else
        return std::move(*result);
}

// The time is taken for each move, though only Archive and Delete store it; the other two set
// their column to NULL.
CommandResult<void> move(const store::AppState& state, std::int64_t id, IncidentMove how) {
    return with_db(state, [&](const store::Db& db) { return move_incident(db, id, how, base::now_timestamp()); });
}

}  // namespace

CommandResult<std::vector<SanboMessage>> sanbo_history(const store::AppState& state, IncidentIdArgs args) {
    return with_db(state, [&](const store::Db& db) { return load_incident_messages(db, args.incident_id); });
}

CommandResult<std::vector<IncidentRow>> sanbo_incidents(const store::AppState& state, IncidentListArgs args) {
    return with_db(state, [&](const store::Db& db) {
        // The defaults replace absent arguments only: a limit of 0 is passed on and lists no rows.
        return list_incidents(db, args.limit.value_or(30), args.filter.value_or("active"));
    });
}

CommandResult<IncidentCounts> sanbo_incident_counts(const store::AppState& state) {
    return with_db(state, [](const store::Db& db) { return count_incidents(db); });
}

CommandResult<std::int64_t> sanbo_start_incident(const store::AppState& state, StartIncidentArgs args) {
    return with_db(state, [&](const store::Db& db) {
        // Only an absent engine becomes "A" here. An empty one is stored as "", which
        // engine_of_incident later reads as "A".
        return insert_incident(db, base::now_timestamp(), args.next_topic, args.prev_summary, args.engine.value_or("A"));
    });
}

CommandResult<base::Json> sanbo_finish_incident(const store::AppState& state, FinishIncidentArgs args) {
    // The return type is spelled out because the body returns both an unexpected and a Json, from
    // which no single type could be deduced.
    return with_db(state, [&](const store::Db& db) -> DbResult<base::Json> {
        auto ids = finish_incident(db, args.incident_id, base::now_timestamp(), args.decisions);
        if (!ids) return std::unexpected(ids.error());
        // The ids keep item order. When no item has a usable text the list is empty, and the
        // answer still carries it.
        base::JsonArray list(ids->begin(), ids->end());
        return base::Json(base::JsonObject{{"decision_ids", std::move(list)}, {"incident_id", args.incident_id}});
    });
}

CommandResult<void> sanbo_incident_rename(const store::AppState& state, RenameIncidentArgs args) {
    return with_db(state, [&](const store::Db& db) { return rename_incident(db, args.incident_id, args.title); });
}

CommandResult<void> sanbo_incident_archive(const store::AppState& state, IncidentIdArgs args) {
    return move(state, args.incident_id, IncidentMove::Archive);
}
CommandResult<void> sanbo_incident_unarchive(const store::AppState& state, IncidentIdArgs args) {
    return move(state, args.incident_id, IncidentMove::Unarchive);
}
CommandResult<void> sanbo_incident_delete(const store::AppState& state, IncidentIdArgs args) {
    return move(state, args.incident_id, IncidentMove::Delete);
}
CommandResult<void> sanbo_incident_restore(const store::AppState& state, IncidentIdArgs args) {
    return move(state, args.incident_id, IncidentMove::Restore);
}

CommandResult<void> sanbo_mark_decision(const store::AppState& state, MarkDecisionArgs args) {
    return with_db(state, [&](const store::Db& db) {
        return set_decision_status(db, args.decision_id, args.status, base::now_timestamp());
    });
}

CommandResult<std::int64_t> sanbo_overdue_count(const store::AppState& state) {
    return with_db(state, [](const store::Db& db) { return count_overdue_decisions(db, base::today_local()); });
}

CommandResult<std::optional<PreviousBrief>> sanbo_previous_brief(const store::AppState& state) {
    return with_db(state, [](const store::Db& db) { return load_previous_brief(db); });
}

}  // namespace advisor
