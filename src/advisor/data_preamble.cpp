#include "advisor/data_preamble.hpp"

#include <mutex>
#include <vector>

#include "advisor/content_tables.hpp"
#include "advisor/context_blocks.hpp"
#include "advisor/integrity.hpp"
#include "knowledge/aidoku_prefix.hpp"
#include "money/money_metrics.hpp"
#include "money/monthly_series.hpp"

namespace advisor {

namespace {

std::mutex g_hook_mutex;
std::function<void(const store::Db&)> g_hook;

// The connection of one block group; none when it cannot be opened.
std::optional<store::Db> open_group(const std::string& db_path) {
    auto db = store::open_torvanel_db(db_path);
    if (!db) return std::nullopt;
    std::function<void(const store::Db&)> hook;
    {
        std::lock_guard lock(g_hook_mutex);
        hook = g_hook;
    }
    if (hook) hook(*db);
    return std::move(*db);
}

void add(std::vector<std::string>& parts, Block block) {
    if (block) parts.push_back(std::move(*block));
}

}  // namespace

std::string genre_label(std::string_view code) {
    for (const auto& row : genre_table())
        if (row.code == code) return std::string(row.label);
    return "その他";
}

std::string genre_line(std::string_view code) {
    return "（今日の相談は「" + genre_label(code) +
           "」から始まります。ただしこれは入口で、答えをその中に留める必要はありません。会計の数字・戦略の決定・来ているお客さまは、つながっています。たとえば粗利が落ちてきたなら、CPF の決めと今来ているお客さまがずれていないか、というところまで渡って構いません）";
}

std::string build_data_preamble(const PreambleSources& sources, std::string_view genre) {
    std::optional<money::MoneyMetrics> metrics;
    if (auto m = money::compute_money_metrics(sources.db_path)) metrics = std::move(*m);
    std::vector<std::string> parts;
    parts.push_back(persona_preamble());
    parts.push_back(genre_line(genre));
    if (auto db = open_group(sources.db_path)) {
        if (metrics) add(parts, data_period_block(*db, *metrics));
        add(parts, customer_count_block(*db));
        add(parts, merge_candidate_block(*db));
        add(parts, threshold_check_block(*db));
    }
    if (metrics) add(parts, current_numbers_block(*metrics));
    add(parts, monthly_numbers_block(money::transition_monthly_series(sources.db_path)));
    if (auto db = open_group(sources.db_path)) add(parts, integrity_context_block(*db));
    if (auto db = open_group(sources.db_path)) {
        add(parts, payment_month_block(*db));
        if (metrics) add(parts, payment_source_block(*db, *metrics));
        add(parts, product_block(*db));
    }
    if (auto db = open_group(sources.db_path)) {
        const auto atmark = metrics ? metrics->atmark : std::nullopt;
        if (auto stance = load_stance(*db, atmark)) {
            parts.push_back(stance_block(*stance));
            add(parts, table_catalog_block(*db, *stance, metrics && metrics->has_data));
        }
        add(parts, customer_analytics_block(*db));
        if (metrics) add(parts, setup_block(*db, *metrics));
    }
    add(parts, persona_context_block(sources.persona_body));
    if (sources.config_dir) add(parts, knowledge::format_aidoku_prefix(*sources.config_dir, 7, 8));
    return join_texts(parts, "\n");
}

void set_preamble_connection_hook(std::function<void(const store::Db&)> hook) {
    std::lock_guard lock(g_hook_mutex);
    g_hook = std::move(hook);
}

}  // namespace advisor
