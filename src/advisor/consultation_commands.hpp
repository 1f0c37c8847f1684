// The thirteen synchronous consultation commands: each opens its own
// connection, runs one row function and answers its record, or the
// opener's text, or the Error's display text.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "advisor/consultation_records.hpp"
#include "advisor/decision_input.hpp"
#include "base/json.hpp"
#include "base/record_fields.hpp"
#include "store/app_state.hpp"

namespace advisor {

// Declares the commands, their argument records and the result type they share, in which the error
// side is text ready to show. Each record lists its fields in DESCRIBE_ARGS, so a new field has to
// be added there as well as declared. Optional fields may be left out, and the command or its row
// function decides what absence means. A command needs only the application state and its record,
// so the caller handles no connection.
template <class T>
using CommandResult = std::expected<T, std::string>;

// Shared by the history and the four list moves, which need nothing but the id.
struct IncidentIdArgs {
    std::int64_t incident_id = 0;
    DESCRIBE_ARGS(IncidentIdArgs, incident_id);
};

struct IncidentListArgs {
    std::optional<std::int64_t> limit;  // absent: 30
    std::optional<std::string> filter;  // absent: "active"
    DESCRIBE_ARGS(IncidentListArgs, limit, filter);
};

struct StartIncidentArgs {
    std::optional<std::string> next_topic;
    std::optional<std::string> prev_summary;
    std::optional<std::string> engine;  // absent: "A"
    DESCRIBE_ARGS(StartIncidentArgs, next_topic, prev_summary, engine);
};

struct FinishIncidentArgs {
    std::int64_t incident_id = 0;
    // Items with a blank text are skipped, so the answer can hold fewer ids than there are items
    // here.
    std::vector<DecisionInput> decisions;
    DESCRIBE_ARGS(FinishIncidentArgs, incident_id, decisions);
};

struct RenameIncidentArgs {
    std::int64_t incident_id = 0;
    // Absent or blank clears the stored title.
    std::optional<std::string> title;
    DESCRIBE_ARGS(RenameIncidentArgs, incident_id, title);
};

struct MarkDecisionArgs {
    std::int64_t decision_id = 0;
    // Must match one of the four known words exactly; other text comes back as an error and
    // changes nothing.
    std::string status;
    DESCRIBE_ARGS(MarkDecisionArgs, decision_id, status);
};

CommandResult<std::vector<SanboMessage>> sanbo_history(const store::AppState& state, IncidentIdArgs args);
CommandResult<std::vector<IncidentRow>> sanbo_incidents(const store::AppState& state, IncidentListArgs args);
// A consultation that is both archived and deleted is counted once, as deleted.
CommandResult<IncidentCounts> sanbo_incident_counts(const store::AppState& state);
// Answers the id of the new row, which the other consultation commands take as incident_id.
CommandResult<std::int64_t> sanbo_start_incident(const store::AppState& state, StartIncidentArgs args);
// {"decision_ids": [...], "incident_id": the given id}
CommandResult<base::Json> sanbo_finish_incident(const store::AppState& state, FinishIncidentArgs args);
CommandResult<void> sanbo_incident_rename(const store::AppState& state, RenameIncidentArgs args);
CommandResult<void> sanbo_incident_archive(const store::AppState& state, IncidentIdArgs args);
CommandResult<void> sanbo_incident_unarchive(const store::AppState& state, IncidentIdArgs args);
CommandResult<void> sanbo_incident_delete(const store::AppState& state, IncidentIdArgs args);
CommandResult<void> sanbo_incident_restore(const store::AppState& state, IncidentIdArgs args);
CommandResult<void> sanbo_mark_decision(const store::AppState& state, MarkDecisionArgs args);
CommandResult<std::int64_t> sanbo_overdue_count(const store::AppState& state);
// Null while no consultation has been closed.
CommandResult<std::optional<PreviousBrief>> sanbo_previous_brief(const store::AppState& state);

}  // namespace advisor
