// The row functions of the consultation tables (incident, sanbo_message,
// decision) on a connection the caller opened. Times are passed in by the
// caller (local "%Y-%m-%d %H:%M:%S"); nothing here opens, commits or rolls
// back. Updates do not look at how many rows they changed.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "advisor/consultation_records.hpp"
#include "advisor/decision_input.hpp"
#include "store/db.hpp"
#include "store/error.hpp"

namespace advisor {

template <class T>
using DbResult = std::expected<T, store::Error>;

DbResult<std::int64_t> insert_incident(const store::Db& db, const std::string& happened_at,
                                       const std::optional<std::string>& next_topic,
                                       const std::optional<std::string>& prev_summary, const std::string& engine);
DbResult<std::int64_t> insert_sanbo_message(const store::Db& db, std::int64_t incident_id, std::string_view role,
                                            const std::string& body,
                                            const std::optional<std::string>& dify_message_id);

// The stored conversation id; none for no such incident, NULL or a failure.
std::optional<std::string> conversation_of_incident(const store::Db& db, std::int64_t incident_id);
// The stored engine text; "A" for no such incident, NULL, "" or a failure.
std::string engine_of_incident(const store::Db& db, std::int64_t incident_id);
// Sets the conversation id only while none (or "") is stored.
DbResult<void> keep_first_conversation(const store::Db& db, std::int64_t incident_id,
                                       const std::string& conversation_id);

DbResult<std::vector<SanboMessage>> load_incident_messages(const store::Db& db, std::int64_t incident_id);
// "deleted", "archived", anything else the active ones; newest first. A
// negative limit lists every one.
DbResult<std::vector<IncidentRow>> list_incidents(const store::Db& db, std::int64_t limit, std::string_view filter);
DbResult<IncidentCounts> count_incidents(const store::Db& db);

// Sets finished_at, then adds one open decision per item whose trimmed
// `what` is not blank; the new ids in item order. No transaction: what was
// written before a failing insert stays.
DbResult<std::vector<std::int64_t>> finish_incident(const store::Db& db, std::int64_t incident_id,
                                                    const std::string& now, const std::vector<DecisionInput>& items);
// The trimmed title, or NULL for an absent or blank one.
DbResult<void> rename_incident(const store::Db& db, std::int64_t incident_id,
                               const std::optional<std::string>& title);

enum class IncidentMove { Archive, Unarchive, Delete, Restore };
// One transition statement on the id; `now` is used by Archive and Delete.
DbResult<void> move_incident(const store::Db& db, std::int64_t incident_id, IncidentMove move, const std::string& now);

// "open", "done", "failed" or "carry_over"; any other text is refused
// before the database is touched.
DbResult<void> set_decision_status(const store::Db& db, std::int64_t decision_id, std::string_view status,
                                   const std::string& now);
// The closed consultation with the highest id and all its decisions; none
// when there is none or it cannot be read.
DbResult<std::optional<PreviousBrief>> load_previous_brief(const store::Db& db);
// Open decisions whose deadline sorts as text at or before `today`.
DbResult<std::int64_t> count_overdue_decisions(const store::Db& db, const std::string& today);

}  // namespace advisor
