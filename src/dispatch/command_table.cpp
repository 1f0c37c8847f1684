/*
 * Builds the list of commands the page may call and hands it out as a read-only view. Each row
 * ties a name to a handler through `command<Fn>`, which turns the handler into a plain function
 * pointer of one common shape. Every row here is Sync, so the dispatcher runs these handlers one
 * after another on its single command thread, and a slow one delays those behind it. The
 * dispatcher keeps pointers to the rows and views of their names, so the rows must stay where they
 * are once handed out.
 */
#include "dispatch/command_table.hpp"

#include "commands/setup_commands.hpp"
#include "lib/openers.hpp"
#include "mf/link_keys.hpp"
#include "dispatch/content_advisor.hpp"
#include "dispatch/content_dialogue.hpp"
#include "dispatch/content_learning.hpp"
#include "dispatch/identity.hpp"

namespace dispatch {

namespace {

constexpr Kind Sync = Kind::Sync;

// The names are written out by hand, so the compile-time check behind COMMAND does not see them. A
// new name must have 8 to 31 characters, or `Dispatcher::find` refuses it; "app_kind", with 8,
// just fits.
const std::vector<Command>& table() {
    static const std::vector<Command> commands{
        // application shell
        command<app_kind>("app_kind", Sync),
        command<app_version>("app_version", Sync),
        command<build_stamp>("build_stamp", Sync),
        command<commands::setup_get>("setup_get", Sync),
        command<commands::setup_set>("setup_set", Sync,
                                     {"headcount", "targetAtmark", "targetBy", "since", "katachi", "yakuinHoshuMonthly"}),
        command<lib::open_help>("open_help", Sync, {"screen"}),
        command<lib::open_manabi>("open_manabi", Sync, {"head"}),
        command<lib::open_manabi_page>("open_manabi_page", Sync, {"title"}),
        command<lib::open_moshikizu>("open_moshikizu", Sync, {"id"}),
        command<lib::open_getsuji_tsuika>("open_getsuji_tsuika", Sync),
        command<lib::open_getsuji_kiso>("open_getsuji_kiso", Sync),
        command<lib::open_calendar_lesson>("open_calendar_lesson", Sync),
        command<lib::open_settei_plugin>("open_settei_plugin", Sync),
        command<lib::open_ai_koza>("open_ai_koza", Sync),
        command<lib::open_core_lesson>("open_core_lesson", Sync),
        command<lib::open_moshikizu_lesson>("open_moshikizu_lesson", Sync),
        command<lib::open_request_page>("open_request_page", Sync),
        // money and accounting
        command<mf::mf_status>("mf_status", Sync),
        command<mf::mf_save_credentials>("mf_save_credentials", Sync, {"clientId", "clientSecret"}),
        // advisor content tables
        command<sanbo_engines>("sanbo_engines", Sync),
        command<sanbo_agents>("sanbo_agents", Sync),
        command<sanbo_genres>("sanbo_genres", Sync),
        // dialogue and persona content tables
        command<taiwa_questions>("taiwa_questions", Sync),
        command<taiwa_nige_michi>("taiwa_nige_michi", Sync),
        command<persona_sections>("persona_sections", Sync),
        // learning and help content tables
        command<manabi_links>("manabi_links", Sync),
        command<manabi_page_list>("manabi_page_list", Sync),
        command<moshikizu_list>("moshikizu_list", Sync),
        command<help_screens>("help_screens", Sync),
    };
    // The static vector is built on the first call and is const, so references and row addresses
    // hold until the program's statics are destroyed.
    return commands;
}

}  // namespace

std::span<const Command> command_table() { return table(); }

}  // namespace dispatch
