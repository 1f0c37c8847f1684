#include "advisor/data_preamble.hpp"

#include <future>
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

// The connection of one block group; none when it cannot be opened. The
// caller has brought the file to the current schema already, so the group
// opens with the connection settings alone: the schema steps' look at every
// payment row would cost each group more than most of its blocks.
std::optional<store::Db> open_group(const std::string& db_path) {
    auto db = store::open_db(db_path);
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

using Texts = std::vector<std::string>;
using Metrics = std::optional<money::MoneyMetrics>;
// The payments counted once for the blocks of two groups.
using Payments = std::shared_future<std::optional<PaymentTally>>;
// The purchase rows counted once for the blocks of three groups.
using Purchases = std::shared_future<std::optional<PurchaseTally>>;

std::optional<PaymentTally> count_payments(const std::string& path) {
    auto db = open_group(path);
    return db ? tally_payments(*db) : std::nullopt;
}

std::optional<PurchaseTally> count_purchases(const std::string& path) {
    auto db = open_group(path);
    return db ? tally_purchases(*db) : std::nullopt;
}

Texts group_a(const std::string& path, const Metrics& metrics, const Payments& payments, const Purchases& purchases) {
    Texts out;
    if (auto db = open_group(path)) {
        if (metrics) add(out, data_period_block(*db, *metrics, payments.get(), purchases.get()));
        add(out, customer_count_block(*db, payments.get()));
        add(out, merge_candidate_block(*db));
        add(out, threshold_check_block(*db, purchases.get()));
    }
    return out;
}

Texts group_b(const std::string& path, const Payments& payments, const Purchases& purchases) {
    Texts out;
    if (auto db = open_group(path)) add(out, integrity_context_block(*db, payments.get(), purchases.get()));
    return out;
}

Texts group_c(const std::string& path, const Metrics& metrics, const Payments& payments) {
    Texts out;
    if (auto db = open_group(path)) {
        add(out, payment_month_block(*db, payments.get()));
        if (metrics) add(out, payment_source_block(*db, *metrics, payments.get()));
        add(out, product_block(*db, payments.get()));
    }
    return out;
}

Texts group_d(const std::string& path, const Metrics& metrics, const Purchases& purchases) {
    Texts out;
    if (auto db = open_group(path)) {
        const auto atmark = metrics ? metrics->atmark : std::nullopt;
        if (auto stance = load_stance(*db, atmark)) {
            out.push_back(stance_block(*stance));
            add(out, table_catalog_block(*db, *stance, metrics && metrics->has_data));
        }
        add(out, customer_analytics_block(*db, purchases.get()));
        if (metrics) add(out, setup_block(*db, *metrics));
    }
    return out;
}

void append(Texts& parts, Texts more) {
    for (auto& t : more) parts.push_back(std::move(t));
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
    const std::string& path = sources.db_path;
    // The two tallies, which need no figures, are counted while the money
    // metrics are read; then the four groups read on connections of their
    // own, so they run side by side (each is a read, and the file is in WAL
    // mode); their texts still go into the preamble in the fixed order. A
    // thread that cannot be started leaves its work to run here when its
    // result is asked for.
    Payments payments = std::async([&] { return count_payments(path); }).share();
    Purchases purchases = std::async([&] { return count_purchases(path); }).share();
    Metrics metrics;
    if (auto m = money::compute_money_metrics(path)) metrics = std::move(*m);
    auto a = std::async([&] { return group_a(path, metrics, payments, purchases); });
    auto b = std::async([&] { return group_b(path, payments, purchases); });
    auto c = std::async([&] { return group_c(path, metrics, payments); });
    auto d = std::async([&] { return group_d(path, metrics, purchases); });
    Texts parts;
    parts.push_back(persona_preamble());
    parts.push_back(genre_line(genre));
    Block current = metrics ? current_numbers_block(*metrics) : std::nullopt;
    // A series that cannot be read leaves its block out, as the metrics do.
    auto series = money::transition_monthly_series(path);
    Block monthly = series ? monthly_numbers_block(*series) : std::nullopt;
    append(parts, a.get());
    add(parts, std::move(current));
    add(parts, std::move(monthly));
    append(parts, b.get());
    append(parts, c.get());
    append(parts, d.get());
    add(parts, persona_context_block(sources.persona_body));
    if (sources.config_dir) add(parts, knowledge::format_aidoku_prefix(*sources.config_dir, 7, 8));
    return join_texts(parts, "\n");
}

void set_preamble_connection_hook(std::function<void(const store::Db&)> hook) {
    std::lock_guard lock(g_hook_mutex);
    g_hook = std::move(hook);
}

}  // namespace advisor
