/*
 * Reads and changes the one customer_settings row with id 1. Both commands open their own
 * connection, load the row into a SettingsRow and answer with the same JSON, which also carries
 * the template list. The setter edits the loaded copy in a set sequence, template first, typed
 * numbers next, checks last, and writes the whole of it back. Fields the caller leaves out are
 * therefore rewritten with the values just read.
 */
#include "customers/threshold_settings.hpp"

#include "base/clock.hpp"
#include "store/db.hpp"
#include "store/query.hpp"
#include "store/thresholds.hpp"

namespace customers {

namespace {

struct SettingsRow {
    std::string industry_template;
    store::Thresholds values;
    std::int64_t fiscal_month = 12;
};

constexpr std::string_view kSelectSql =
    "SELECT industry_template, threshold_amount, threshold_lapse, threshold_stay_low, threshold_stay_hi, fiscal_month "
    "FROM customer_settings WHERE id=1";

// ?7 is the day the owner decided the lines, or NULL to keep the stored one.
constexpr std::string_view kUpdateSql =
    "UPDATE customer_settings SET industry_template = ?1, threshold_amount = ?2, threshold_lapse = ?3, "
    "threshold_stay_low = ?4, threshold_stay_hi = ?5, fiscal_month = ?6, decided_at = COALESCE(?7, decided_at), "
    "updated_at = datetime('now') WHERE id=1";

std::expected<SettingsRow, std::string> read_settings(const store::Db& db) {
    auto stmt = store::Stmt::prepare(db, kSelectSql);
    if (!stmt) return std::unexpected(stmt.error().detail);
    store::RowReader<SettingsRow> reader = [](store::Row row) -> store::RowRead<SettingsRow> {
        SettingsRow s;
        auto key = store::read_text(row, 0);
        if (!key) return std::unexpected(key.error());
        s.industry_template = std::move(*key);
        // Slot i takes column i + 1 of kSelectSql: stay_low, at index 2, comes from column 3. All
        // five are plain integers, so reordering the SELECT without this array would swap values
        // with no error.
        std::int64_t* slots[] = {&s.values.amount, &s.values.lapse, &s.values.stay_low, &s.values.stay_hi,
                                 &s.fiscal_month};
        for (int i = 0; i < 5; ++i) {
            auto v = store::read_integer(row, i + 1);
            if (!v) return std::unexpected(v.error());
            *slots[i] = *v;
        }
        return s;
    };
    auto s = store::query_one(*stmt, reader);
    if (!s) return std::unexpected(s.error().detail);
    return std::move(*s);
}

base::Json settings_json(const SettingsRow& s) {
    return base::JsonObject{{"fiscal_month", s.fiscal_month},
                            {"industry_template", s.industry_template},
                            {"templates", industry_templates()},
                            {"threshold_amount", s.values.amount},
                            {"threshold_lapse", s.values.lapse},
                            {"threshold_stay_hi", s.values.stay_hi},
                            {"threshold_stay_low", s.values.stay_low}};
}

// The first check that fails, in the fixed order.
std::optional<std::string> refusal(const SettingsRow& s) {
    const auto& v = s.values;
    if (v.amount < 0 || v.lapse < 0 || v.stay_low < 0 || v.stay_hi < 0) return "閾値に負の数は入れられません";
    // Equal lines pass. The check sees the merged row, so typing a stay_hi of 60 alone over a
    // stored stay_low of 90 is refused here.
    if (v.stay_low > v.stay_hi) return "滞在の線・下（優良の入口）が、上（優良の日数）より大きくなっています";
    if (s.fiscal_month < 1 || s.fiscal_month > 12) return "決算月は 1〜12 で指定してください";
    return std::nullopt;
}

}  // namespace

base::JsonArray industry_templates() {
    base::JsonArray out;
    for (const auto& t : store::threshold_templates()) {
        auto values = store::template_thresholds(t.key);
        // A key without values is left out of the list instead of failing the whole settings
        // answer.
        if (!values) continue;
        out.emplace_back(base::JsonObject{{"amount", values->amount},
                                          {"key", std::string(t.key)},
                                          {"label", std::string(t.label)},
                                          {"lapse", values->lapse},
                                          {"stay_hi", values->stay_hi},
                                          {"stay_low", values->stay_low}});
    }
    return out;
}

std::expected<base::Json, std::string> settings_get_thresholds(const store::AppState& state) {
    auto db = store::open_torvanel_db(state.db_path);
    if (!db) return std::unexpected(store::message(db.error()));
    auto s = read_settings(*db);
    if (!s) return std::unexpected(s.error());
    return settings_json(*s);
}

std::expected<base::Json, std::string> settings_set_thresholds(const store::AppState& state, SetThresholdsArgs args) {
    auto db = store::open_torvanel_db(state.db_path);
    if (!db) return std::unexpected(store::message(db.error()));
    auto s = read_settings(*db);
    if (!s) return std::unexpected(s.error());
    // The template has to come first because it replaces all four thresholds at once; typed
    // numbers applied before it would be overwritten. The fiscal month is not part of a template
    // and keeps its stored value.
    if (args.industry_template) {
        auto values = store::template_thresholds(*args.industry_template);
        if (!values)
            return std::unexpected("業種テンプレの名前が違います：" + *args.industry_template +
                                   "（default_yazuya / shokuhin / service / kyoiku / shigyo / hardware から選んでください）");
        s->industry_template = *args.industry_template;
        s->values = *values;
    }
    // Only an absent argument keeps the value already in the copy. A typed 0 is present, so it is
    // stored and counts as a decision below.
    if (args.threshold_amount) s->values.amount = *args.threshold_amount;
    if (args.threshold_lapse) s->values.lapse = *args.threshold_lapse;
    if (args.threshold_stay_low) s->values.stay_low = *args.threshold_stay_low;
    if (args.threshold_stay_hi) s->values.stay_hi = *args.threshold_stay_hi;
    if (args.fiscal_month) s->fiscal_month = *args.fiscal_month;
    if (auto why = refusal(*s)) return std::unexpected(*why);
    // Typed lines are the owner's decision; a template alone is still a try.
    const bool decided = args.threshold_amount || args.threshold_lapse || args.threshold_stay_low ||
                         args.threshold_stay_hi;
    // The values follow ?1 to ?7 in order. A call with only a template or only a fiscal month
    // binds NULL last, which leaves decided_at as it was.
    auto written = store::execute_with_params(
        *db, kUpdateSql,
        {s->industry_template, s->values.amount, s->values.lapse, s->values.stay_low, s->values.stay_hi,
         s->fiscal_month, decided ? store::SqlValue(base::today_local()) : store::SqlValue(nullptr)});
    if (!written) return std::unexpected(written.error().detail);
    // The answer comes from the copy just written, without reading the row again.
    return settings_json(*s);
}

}  // namespace customers
