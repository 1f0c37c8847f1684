#include "app/command_table.hpp"

#include <vector>

#include "advisor/call_name.hpp"
#include "advisor/consultation_commands.hpp"
#include "advisor/content_tables.hpp"
#include "advisor/integrity.hpp"
#include "advisor/sanbo_send.hpp"
#include "advisor/stance.hpp"
#include "advisor/torikomi_status.hpp"
#include "customers/gauges.hpp"
#include "customers/label_maps.hpp"
#include "customers/monthly_series.hpp"
#include "customers/products.hpp"
#include "customers/threshold_settings.hpp"
#include "customers/xray.hpp"
#include "datastore/data_status.hpp"
#include "datastore/devdata.hpp"
#include "datastore/health_snapshot.hpp"
#include "datastore/sample_commands.hpp"
#include "dispatch/command.hpp"
#include "knowledge/aidoku_commands.hpp"
#include "knowledge/content_tables.hpp"
#include "knowledge/kiroku_index.hpp"
#include "knowledge/kiroku_replies.hpp"
#include "knowledge/persona_commands.hpp"
#include "knowledge/taiwa_commands.hpp"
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
#include "sales/stripe_import.hpp"
#include "sales/stripe_key.hpp"
#include "sales/stripe_subs.hpp"
#include "sales/uriage_refresh.hpp"
#include "sales/utage_import.hpp"
#include "sales/utage_key.hpp"
#include "sales/utage_reconcile.hpp"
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
        // customer analytics
        COMMAND(customers::kokyaku_bubble, Sync),
        COMMAND(customers::kokyaku_monthly_series, Sync),
        COMMAND(customers::kokyaku_status10, Sync),
        COMMAND(customers::kokyaku_xray_get, Sync),
        COMMAND(customers::kokyaku_xray_list, Sync),
        COMMAND(customers::kokyaku_xray_update, Sync),
        COMMAND(customers::label_map_apply, Sync),
        COMMAND(customers::label_map_delete, Sync),
        COMMAND(customers::label_map_list, Sync),
        COMMAND(customers::label_map_upsert, Sync),
        COMMAND(customers::product_add_manual, Sync),
        COMMAND(customers::product_list_manual, Sync),
        COMMAND(customers::settings_get_thresholds, Sync),
        COMMAND(customers::settings_set_thresholds, Sync),
        COMMAND(sales::uriage_refresh, Async),
        // sales imports and connections
        COMMAND(sales::utage_save_key, Sync),
        COMMAND(sales::utage_delete_key, Sync),
        COMMAND(sales::utage_status, Sync),
        COMMAND(sales::utage_verify, Async),
        COMMAND(sales::utage_fetch, Async),
        COMMAND(sales::utage_reconcile, Sync),
        COMMAND(sales::stripe_save_key, Sync),
        COMMAND(sales::stripe_delete_key, Sync),
        COMMAND(sales::stripe_status, Sync),
        COMMAND(sales::stripe_verify, Async),
        COMMAND(sales::stripe_fetch, Async),
        COMMAND(sales::stripe_subs_this_month, Async),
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
        COMMAND(advisor::torikomi_ichiran_status, Sync),
        // advisor content tables
        COMMAND(advisor::sanbo_engines, Sync),
        COMMAND(advisor::sanbo_agents, Sync),
        COMMAND(advisor::sanbo_genres, Sync),
        // advisor consultations, the send, stance, call name, consistency
        COMMAND(advisor::sanbo_send, Async),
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
        // data status, data check, sample data and the developer data file
        COMMAND(datastore::data_status, Sync),
        COMMAND(datastore::bansou_tenken_snapshot, Sync),
        COMMAND(datastore::sample_data_status, Sync),
        COMMAND(datastore::sample_data_install, Sync),
        COMMAND(datastore::sample_data_install_bytes, Sync),
        COMMAND(datastore::sample_data_remove, Sync),
        COMMAND(datastore::devdata_save, Sync),
        COMMAND(datastore::devdata_load, Sync),
        COMMAND(datastore::devdata_status, Sync),
    };
    return commands;
}

}  // namespace app
