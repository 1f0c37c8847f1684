/*
 * Supplies the rows for dialogue, personas, the search over local notes and the AI-history
 * folders. They form the longest of the eight lists, 27 rows, and `command_table()` places them
 * between the advisor and the datastore rows.
 */
#include "app/command_rows.hpp"

#include "dispatch/command.hpp"
#include "knowledge/aidoku_commands.hpp"
#include "knowledge/content_tables.hpp"
#include "knowledge/kiroku_index.hpp"
#include "knowledge/kiroku_replies.hpp"
#include "knowledge/persona_commands.hpp"
#include "knowledge/taiwa_commands.hpp"

namespace app {

// Needs the full `dispatch::Command` from dispatch/command.hpp: the shared header only declares
// the type, which is enough for a span in a signature but not for an array of rows.
std::span<const dispatch::Command> knowledge_command_rows() {
    // All 27 rows are Sync, those that scan folders or rebuild the index included. The array is
    // filled when the function is first called, and a second thread arriving meanwhile waits until
    // it is complete.
    static const dispatch::Command rows[]{
        // dialogue and persona content tables
        COMMAND(knowledge::taiwa_questions, Sync),
        COMMAND(knowledge::taiwa_nige_michi, Sync),
        COMMAND(knowledge::persona_sections, Sync),
        // records search over the local notes
        COMMAND(knowledge::kiroku_search, Sync),
        COMMAND(knowledge::kiroku_status, Sync),
        COMMAND(knowledge::kiroku_reindex, Sync),
        // AI-history folders and their readers
        COMMAND(knowledge::aidoku_default_candidates, Sync),
        COMMAND(knowledge::aidoku_folders_get, Sync),
        COMMAND(knowledge::aidoku_folders_set, Sync),
        COMMAND(knowledge::aidoku_scan, Sync),
        COMMAND(knowledge::aidoku_scan_all, Sync),
        COMMAND(knowledge::aidoku_prefix, Sync),
        // persona files, their export and import, and the dialogue's writes
        COMMAND(knowledge::persona_list, Sync),
        COMMAND(knowledge::persona_list_archived, Sync),
        COMMAND(knowledge::persona_read, Sync),
        COMMAND(knowledge::persona_write, Sync),
        COMMAND(knowledge::persona_create_blank, Sync),
        COMMAND(knowledge::persona_latest_body, Sync),
        COMMAND(knowledge::persona_archive, Sync),
        COMMAND(knowledge::persona_unarchive, Sync),
        COMMAND(knowledge::persona_delete, Sync),
        COMMAND(knowledge::persona_import_from_dir, Sync),
        COMMAND(knowledge::persona_detect_rule_files, Sync),
        COMMAND(knowledge::persona_export_preview, Sync),
        COMMAND(knowledge::persona_export_to_claude, Sync),
        COMMAND(knowledge::taiwa_create_blank, Sync),
        COMMAND(knowledge::taiwa_write_answer, Sync),
    };
    // Points into the static array, so callers may keep the span for the whole run.
    return rows;
}

}  // namespace app
