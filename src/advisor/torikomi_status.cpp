/*
 * Gathers row counts, payment totals and the state of the other sources, then reports them three
 * ways: flags for the context blocks, raw counts, and display rows. Apart from the first opening
 * of the database, a source that cannot be read counts as zero, absent or not set, so one bad
 * source does not hide the rest. The local connection serves the counts, stance, setup and index,
 * while the money functions are given the database path or the state. The same local values feed
 * all three parts, which keeps a flag, its count and its row in step.
 */
#include "advisor/torikomi_status.hpp"

#include <algorithm>
#include <array>

#include "advisor/torikomi_sources.hpp"
#include "base/text.hpp"
#include "knowledge/aidoku_config.hpp"
#include "knowledge/aidoku_prefix.hpp"
#include "knowledge/aidoku_scan.hpp"
#include "knowledge/kiroku_index.hpp"
#include "mflink/link_keys.hpp"
#include "money/money_metrics.hpp"
#include "money/monthly_series.hpp"
#include "sample/own_data.hpp"
#include "shell/app_config.hpp"
#include "shell/setup_store.hpp"

namespace advisor {
namespace {

// A table name cannot be bound as a parameter, so it is joined into the SQL; pass only fixed
// names, as the callers here do. A failed prepare or step gives 0, which looks the same as an
// empty table.
std::int64_t count_rows(const store::Db& db, std::string_view table) {
    auto stmt = store::Stmt::prepare(db, "SELECT COUNT(*) FROM " + std::string(table));
    if (!stmt) return 0;
    auto row = stmt->next_row();
    return row && *row ? sqlite3_column_int64(stmt->get(), 0) : 0;
}

struct CountAndSum {
    std::int64_t count = 0;
    std::int64_t sum = 0;
};

// Yen totals sum amount_jpy: a card payment's `amount` is in its own minor
// units (cents for dollars), which must not be counted as yen.
CountAndSum payments_of(const store::Db& db, std::string_view source) {
    // SUM over no rows is NULL in SQL, and COALESCE turns it into 0. Rows whose amount_jpy is NULL
    // still count in COUNT(*) but add nothing to the sum.
    auto stmt = store::Stmt::prepare(
        db, "SELECT COUNT(*), COALESCE(SUM(amount_jpy), 0) FROM import_payment WHERE source = ?1");
    if (!stmt || !stmt->bind_all({std::string(source)})) return {};
    auto row = stmt->next_row();
    if (!row || !*row) return {};
    return {sqlite3_column_int64(stmt->get(), 0), sqlite3_column_int64(stmt->get(), 1)};
}

std::string fmt(std::int64_t n) { return base::format_thousands(n); }

base::Json row(std::string key, std::string status, bool have, std::string cnt) {
    return base::JsonObject{{"cnt", base::Json(std::move(cnt))},
                            {"have", base::Json(have)},
                            {"key", base::Json(std::move(key))},
                            {"status", base::Json(std::move(status))}};
}

// Zero reads "0 件" whatever the unit, so an empty customer_month shows 件 although its filled form
// uses 行.
std::string count_text(std::int64_t n, std::string_view unit) {
    return n > 0 ? fmt(n) + " " + std::string(unit) : "0 件";
}

std::string payment_text(const CountAndSum& p) {
    return p.count > 0 ? fmt(p.count) + " 件・" + fmt(p.sum) + " 円" : "0 件";
}

}  // namespace

// Config folder, database, money figures, persona files, folder scans and index are read in turn,
// and the answer is put together only at the end. A missing config folder is not an error: the
// persona and folder values just keep their empty defaults.
std::expected<base::Json, std::string> torikomi_ichiran_status(const store::AppState& state) {
    std::optional<std::filesystem::path> config_dir;
    if (auto dir = shell::config_dir()) config_dir = *dir;

    auto opened = store::open_torvanel_db(state.db_path);
    if (!opened) return std::unexpected(store::message(opened.error()));
    const store::Db& db = *opened;

    const std::int64_t customers = count_rows(db, "customer");
    const std::int64_t customer_months = count_rows(db, "customer_month");
    const std::int64_t products = count_rows(db, "product");
    const std::int64_t figures = count_rows(db, "atmark");
    const std::int64_t marketing = count_rows(db, "import_marketing");
    const CountAndSum stripe = payments_of(db, "stripe");
    const CountAndSum utage = payments_of(db, "utage_kessai");
    // Counts payments of every source, so it can be above zero while the stripe and utage counts
    // are both 0.
    const std::int64_t payments = count_rows(db, "import_payment");

    // Metrics count as present only when they were read and also report data; a successful read of
    // an empty database is not enough.
    auto metrics = money::compute_money_metrics(state.db_path);
    const bool metrics_present = metrics && metrics->has_data;
    const auto link = money::mf_status(state);
    // A series that cannot be read counts as none, as the metrics above do.
    const auto series = money::transition_monthly_series(state.db_path).value_or(money::MonthlySeries{});
    // Months whose sales are not zero, negative ones included: sales of 0, 500 and -200 give 2.
    // The shorter of the two lists sets the limit, so neither is read past its end.
    std::int64_t months_with_sales = 0;
    for (std::size_t i = 0; i < std::min(series.months.size(), series.sales.size()); ++i)
        if (series.sales[i] != 0) ++months_with_sales;
    const bool series_present = series.has_data && !series.months.empty() &&
                                std::any_of(series.sales.begin(), series.sales.end(), [](auto v) { return v != 0; });

    // The ＠ is handed on because loading a stance takes one, but it only steers the direction;
    // this flag rests on the CPF choice alone.
    const bool stance = stance_is_set(db, metrics ? metrics->atmark : std::nullopt);
    auto setup = shell::load_setup(db);
    const bool setup_done = setup && setup->done;
    const PersonaPresence persona = persona_presence(config_dir);

    std::int64_t readable_folders = 0, sessions = 0;
    bool titles_block = false;
    if (config_dir) {
        auto folders = knowledge::load_aidoku_config(*config_dir);
        if (!folders.empty()) {
            std::vector<knowledge::AidokuFolderScan> scans;
            for (const auto& folder : folders) {
                // Each folder is scanned once and the result kept, since the title block below
                // needs all the scans together. An unreadable folder is left out of the folder
                // count but still goes into that list.
                scans.push_back(knowledge::scan_aidoku_folder(folder.path, 20));
                if (scans.back().readable) ++readable_folders;
                sessions += static_cast<std::int64_t>(scans.back().sessions.size());
            }
            titles_block = knowledge::aidoku_recent_titles_prompt(scans, 7, 8).has_value();
        }
    }
    // An index state that cannot be read gives 0 documents and 0 chunks. These two figures appear
    // only among the counts and have no row or flag.
    auto index = knowledge::read_kiroku_index_state(db);
    const std::uint64_t docs = index ? index->doc_count : 0;
    const std::uint64_t chunks = index ? index->chunk_count : 0;
    const bool integrity = integrity_block_present(db);

    // True as soon as one of the five is lacking: with customers, marketing, products and payments
    // all filled, an unset CPF is enough.
    const bool missing = customers == 0 || marketing == 0 || products == 0 || payments == 0 || !stance;
    // The position carries the meaning, so keep the order and length. Entry 0 is fixed false and
    // entries 1 and 2 are fixed true; the ten after them follow the values read above, from
    // metrics_present to titles_block.
    base::JsonArray alive{false,   true,        true,           metrics_present, series_present, integrity, payments > 0,
                          stance,  missing,     customers > 0,  setup_done,      persona.block,  titles_block};

    base::JsonObject counts{{"aidoku_folders", base::Json(readable_folders)},
                            {"aidoku_sessions", base::Json(sessions)},
                            {"atmark", base::Json(figures)},
                            {"customer", base::Json(customers)},
                            {"customer_month", base::Json(customer_months)},
                            {"import_payment_stripe", base::Json(stripe.count)},
                            {"import_payment_stripe_sum", base::Json(stripe.sum)},
                            {"import_payment_utage", base::Json(utage.count)},
                            {"import_payment_utage_sum", base::Json(utage.sum)},
                            {"kiroku_chunks", base::Json(chunks)},
                            {"kiroku_docs", base::Json(docs)},
                            {"mf_periods", base::Json(months_with_sales)},
                            {"persona", base::Json(persona.files)},
                            {"product", base::Json(products)}};

    // Three cases in order: data present shows the number of months with sales, a link without
    // data says nothing has been fetched yet, and neither gives zero periods. The first can also
    // show 0 when the metrics have data but no month has sales.
    std::string mf_cnt = metrics_present ? "実データ " + std::to_string(months_with_sales) + " 期分"
                         : link.connected ? "連携済み（まだ取ってきていません）"
                                          : "0 期分";
    base::Json mf = row("mf", "ok", metrics_present, mf_cnt);
    // Only this row carries a last_sync_at member, added after row() has built the four common
    // ones; it is null when no sync time is known.
    mf.as_object()["last_sync_at"] = link.last_sync_at ? base::Json(*link.last_sync_at) : base::Json(nullptr);
    // The have flag and the text may rest on different values. For persona, the flag needs a
    // usable block while the text counts files, so two files that yield no block show "2 本" with
    // have false; aidoku splits the same way between its title block and its readable folders.
    base::JsonArray rows{
        mf,
        row("freee", "no", false, "─"),
        row("stripe", "ok", stripe.count > 0, payment_text(stripe)),
        row("utage_payment", "ok", utage.count > 0, payment_text(utage)),
        row("customer", "ok", customers > 0, count_text(customers, "件")),
        row("product", "ok", products > 0, count_text(products, "件")),
        row("customer_month", "ok", customer_months > 0, count_text(customer_months, "行")),
        row("atmark", "ok", figures > 0, count_text(figures, "ヶ月ぶん")),
        row("persona", "ok", persona.block, persona.files > 0 ? std::to_string(persona.files) + " 本" : "未作成"),
        row("aidoku", "ok", titles_block,
            readable_folders > 0 ? fmt(readable_folders) + " フォルダ・" + fmt(sessions) + " 相談" : "未接続"),
        row("mokuhyo", "ok", setup_done, setup_done ? "入力済み" : "未入力"),
        row("stance", "ok", stance, stance ? "入力済み" : "未入力"),
    };
    auto ended = sample::ended_in_background(db);
    return base::JsonObject{{"alive", alive},
                            {"counts", counts},
                            {"rows", rows},
                            {"sample_ended_in_background", ended ? base::Json(*ended) : base::Json(nullptr)}};
}

}  // namespace advisor
