#include "app/command_table.hpp"

#include <vector>

#include "advisor/content_tables.hpp"
#include "dispatch/command.hpp"
#include "knowledge/aidoku_commands.hpp"
#include "knowledge/content_tables.hpp"
#include "knowledge/kiroku_index.hpp"
#include "knowledge/kiroku_replies.hpp"
#include "money/account_diff.hpp"
#include "money/daily_sales.hpp"
#include "money/divuv_rebuild.hpp"
#include "money/divuv_series.hpp"
#include "money/expense_mapping.hpp"
#include "money/link_keys.hpp"
#include "money/mf_oauth.hpp"
#include "money/mf_office.hpp"
#include "money/mf_sync.hpp"
#include "money/money_metrics.hpp"
#include "money/monthly_series.hpp"
#include "sales/csv_commands.hpp"
#include "sales/csv_samples.hpp"
#include "sales/torikomi_status.hpp"
#include "shell/content_learning.hpp"
#include "shell/identity.hpp"
#include "shell/openers.hpp"
#include "shell/setup_commands.hpp"
#include "updater/update_commands.hpp"

namespace app {

std::span<const dispatch::Command> command_table() {
    static const std::vector<dispatch::Command> commands{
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
        // signed self-update
        COMMAND(updater::update_check, Async),
        COMMAND(updater::update_install, Async),
        // learning and help content tables
        COMMAND(shell::manabi_links, Sync),
        COMMAND(shell::manabi_page_list, Sync),
        COMMAND(shell::moshikizu_list, Sync),
        COMMAND(shell::help_screens, Sync),
        // money and accounting
        COMMAND(money::mf_status, Sync),
        COMMAND(money::mf_save_credentials, Sync),
        COMMAND(money::mf_connect, Async),
        COMMAND(money::mf_fetch_now, Async),
        COMMAND(money::mf_office_info, Async),
        COMMAND(money::mf_accounts, Async),
        COMMAND(money::mf_monthly_series, Sync),
        COMMAND(money::mapping_get, Sync),
        COMMAND(money::mapping_set, Sync),
        COMMAND(money::metrics_money, Sync),
        COMMAND(money::divuv_rebuild, Sync),
        COMMAND(money::divuv_series, Sync),
        COMMAND(money::divuv_account_diff, Sync),
        COMMAND(money::uriage_daily, Sync),
        // CSV imports
        COMMAND(sales::csv_import_atmark_bytes, Sync),
        COMMAND(sales::csv_import_product_bytes, Sync),
        COMMAND(sales::csv_import_customer_bytes, Sync),
        COMMAND(sales::csv_import_customer_month_bytes, Sync),
        COMMAND(sales::csv_import_utage_uriage_bytes, Sync),
        COMMAND(sales::csv_import_atmark, Sync),
        COMMAND(sales::csv_import_product, Sync),
        COMMAND(sales::csv_import_customer, Sync),
        COMMAND(sales::csv_import_customer_month, Sync),
        COMMAND(sales::csv_sample_get, Sync),
        COMMAND(sales::torikomi_ichiran_status, Sync),
        // advisor content tables
        COMMAND(advisor::sanbo_engines, Sync),
        COMMAND(advisor::sanbo_agents, Sync),
        COMMAND(advisor::sanbo_genres, Sync),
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
    };
    return commands;
}

}  // namespace app
