#include "app/command_table.hpp"

#include "shell/setup_commands.hpp"
#include "shell/openers.hpp"
#include "money/link_keys.hpp"
#include "advisor/content_tables.hpp"
#include "knowledge/content_tables.hpp"
#include "shell/content_learning.hpp"
#include "shell/identity.hpp"

namespace app {

namespace {

using dispatch::Command;
using dispatch::command;
using dispatch::Kind;

constexpr Kind Sync = Kind::Sync;

const std::vector<dispatch::Command>& table() {
    static const std::vector<dispatch::Command> commands{
        // application shell
        dispatch::command<shell::app_kind>("app_kind", dispatch::Kind::Sync),
        dispatch::command<shell::app_version>("app_version", dispatch::Kind::Sync),
        dispatch::command<shell::build_stamp>("build_stamp", dispatch::Kind::Sync),
        dispatch::command<shell::setup_get>("setup_get", dispatch::Kind::Sync),
        dispatch::command<shell::setup_set>("setup_set", dispatch::Kind::Sync,
                                     {"headcount", "targetAtmark", "targetBy", "since", "katachi", "yakuinHoshuMonthly"}),
        command<shell::open_help>("open_help", Sync, {"screen"}),
        command<shell::open_manabi>("open_manabi", Sync, {"head"}),
        command<shell::open_manabi_page>("open_manabi_page", Sync, {"title"}),
        command<shell::open_moshikizu>("open_moshikizu", Sync, {"id"}),
        command<shell::open_getsuji_tsuika>("open_getsuji_tsuika", Sync),
        command<shell::open_getsuji_kiso>("open_getsuji_kiso", Sync),
        command<shell::open_calendar_lesson>("open_calendar_lesson", Sync),
        command<shell::open_settei_plugin>("open_settei_plugin", Sync),
        command<shell::open_ai_koza>("open_ai_koza", Sync),
        command<shell::open_core_lesson>("open_core_lesson", Sync),
        command<shell::open_moshikizu_lesson>("open_moshikizu_lesson", Sync),
        command<shell::open_request_page>("open_request_page", Sync),
        // money and accounting
        command<money::mf_status>("mf_status", Sync),
        command<money::mf_save_credentials>("mf_save_credentials", Sync, {"clientId", "clientSecret"}),
        // advisor content tables
        command<advisor::sanbo_engines>("sanbo_engines", Sync),
        command<advisor::sanbo_agents>("sanbo_agents", Sync),
        command<advisor::sanbo_genres>("sanbo_genres", Sync),
        // dialogue and persona content tables
        command<knowledge::taiwa_questions>("taiwa_questions", Sync),
        command<knowledge::taiwa_nige_michi>("taiwa_nige_michi", Sync),
        command<knowledge::persona_sections>("persona_sections", Sync),
        // learning and help content tables
        command<shell::manabi_links>("manabi_links", Sync),
        command<shell::manabi_page_list>("manabi_page_list", Sync),
        command<shell::moshikizu_list>("moshikizu_list", Sync),
        command<shell::help_screens>("help_screens", Sync),
    };
    return commands;
}

}  // namespace

std::span<const Command> command_table() { return table(); }

}  // namespace app
