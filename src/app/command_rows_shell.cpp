/*
 * Supplies the rows for the application itself: its identity, its setup, the openers and the
 * learning and help tables. `command_table()` puts these 21 rows first.
 */
#include "app/command_rows.hpp"

#include "dispatch/command.hpp"
#include "shell/content_learning.hpp"
#include "shell/identity.hpp"
#include "shell/openers.hpp"
#include "shell/setup_commands.hpp"

namespace app {

std::span<const dispatch::Command> shell_command_rows() {
    // Every row is Sync. Each of the 12 openers is a command of its own, so a new page to open
    // through this pattern means a new handler and a new row here. The array is built once and
    // shared by later calls.
    static const dispatch::Command rows[]{
        // application shell
        COMMAND(shell::app_kind, Sync),
        COMMAND(shell::app_version, Sync),
        COMMAND(shell::build_stamp, Sync),
        COMMAND(shell::setup_get, Sync),
        COMMAND(shell::setup_set, Sync),
        COMMAND(shell::open_help, Sync),
        COMMAND(shell::open_manabi, Sync),
        COMMAND(shell::open_manabi_page, Sync),
        COMMAND(shell::open_moshikizu, Sync),
        COMMAND(shell::open_getsuji_tsuika, Sync),
        COMMAND(shell::open_getsuji_kiso, Sync),
        COMMAND(shell::open_calendar_lesson, Sync),
        COMMAND(shell::open_settei_plugin, Sync),
        COMMAND(shell::open_ai_koza, Sync),
        COMMAND(shell::open_core_lesson, Sync),
        COMMAND(shell::open_moshikizu_lesson, Sync),
        COMMAND(shell::open_request_page, Sync),
        // learning and help content tables
        COMMAND(shell::manabi_links, Sync),
        COMMAND(shell::manabi_page_list, Sync),
        COMMAND(shell::moshikizu_list, Sync),
        COMMAND(shell::help_screens, Sync),
    };
    return rows;
}

}  // namespace app
