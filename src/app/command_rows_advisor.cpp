/*
 * Builds the advisor's part of the command table as a constant array and hands out a view of it.
 * `command_table()` copies these rows in after the sales rows and ahead of the knowledge rows.
 */
#include "app/command_rows.hpp"

#include "dispatch/command.hpp"
#include "advisor/call_name.hpp"
#include "advisor/consultation_commands.hpp"
#include "advisor/content_tables.hpp"
#include "advisor/integrity.hpp"
#include "advisor/sanbo_send.hpp"
#include "advisor/stance.hpp"
#include "advisor/torikomi_status.hpp"

namespace app {

// The span owns nothing; it stays valid after the return because the array behind it has static
// storage.
std::span<const dispatch::Command> advisor_command_rows() {
    // Filled on the first call only. Of the 23 rows just `sanbo_send` is marked Service; the
    // second argument is chosen row by row, so a new handler needs its own choice.
    static const dispatch::Command rows[]{
        // the import list, which asks which context blocks can be filled
        COMMAND(advisor::torikomi_ichiran_status, Sync),
        // advisor content tables
        COMMAND(advisor::sanbo_engines, Sync),
        COMMAND(advisor::sanbo_agents, Sync),
        COMMAND(advisor::sanbo_genres, Sync),
        // advisor consultations, the send, stance, call name, consistency
        COMMAND(advisor::sanbo_send, Service),
        COMMAND(advisor::sanbo_start_incident, Sync),
        COMMAND(advisor::sanbo_history, Sync),
        COMMAND(advisor::sanbo_finish_incident, Sync),
        COMMAND(advisor::sanbo_incidents, Sync),
        COMMAND(advisor::sanbo_incident_counts, Sync),
        COMMAND(advisor::sanbo_incident_rename, Sync),
        COMMAND(advisor::sanbo_incident_archive, Sync),
        COMMAND(advisor::sanbo_incident_unarchive, Sync),
        COMMAND(advisor::sanbo_incident_delete, Sync),
        COMMAND(advisor::sanbo_incident_restore, Sync),
        COMMAND(advisor::sanbo_mark_decision, Sync),
        COMMAND(advisor::sanbo_overdue_count, Sync),
        COMMAND(advisor::sanbo_previous_brief, Sync),
        COMMAND(advisor::stance_get, Sync),
        COMMAND(advisor::stance_set, Sync),
        COMMAND(advisor::auth_call_name_get, Sync),
        COMMAND(advisor::auth_call_name_set, Sync),
        COMMAND(advisor::sanbo_seigousei_snapshot, Sync),
    };
    // The span takes its length from the array, so a row added above needs no count changed.
    return rows;
}

}  // namespace app
