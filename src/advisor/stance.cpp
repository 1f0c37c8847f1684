/*
 * Reads the two stored axis choices, works out which direction is in force, and renders the result
 * as prompt text or as JSON. load_stance is the centre: stance_get feeds it the current ＠ and
 * turns its record into the page's object, while stance_block words the same record for the
 * advisor. stance_set checks its values, appends axis rows in one transaction and answers through
 * stance_get, so the caller sees what is now stored.
 */
#include "advisor/stance.hpp"

#include "base/clock.hpp"
#include "money/money_metrics.hpp"
#include "shell/setup_store.hpp"

namespace advisor {

namespace {

// Whole units of 10,000 yen, with the remainder dropped: 12,345,678 gives "1234", and 9,999,999
// gives "999", so a figure just under a limit is not shown as having reached it.
std::string man_yen(std::int64_t yen) { return std::to_string(yen / 10000); }

// Metrics that cannot be read count as an unknown ＠, not as an error, so the stance can still be
// shown without them.
std::optional<std::int64_t> current_atmark(const store::AppState& state) {
    auto metrics = money::compute_money_metrics(state.db_path);
    if (!metrics) return std::nullopt;
    return metrics->atmark;
}

// Adds a row and leaves older ones alone, so earlier choices stay in the table. The values are
// bound as parameters; only the source and genre are fixed in the statement.
std::expected<void, std::string> add_axis_row(const store::Db& db, std::string_view type, const std::string& date,
                                              const std::string& content) {
    auto r = store::execute_with_params(
        db,
        "INSERT INTO axis (source, genre, axis_type, decided_at, content) VALUES ('torvanel_settings', 'operation', "
        "?1, ?2, ?3)",
        {std::string(type), date, content});
    if (!r) return std::unexpected(store::message(r.error()));
    return {};
}

}  // namespace

// A read error ends the load, but a missing row does not: the CPF then stays absent and the
// direction keeps its default, "auto".
std::expected<StanceRecord, store::Error> load_stance(const store::Db& db, std::optional<std::int64_t> atmark) {
    StanceRecord out;
    auto cpf = shell::current_axis_row(db, "cpf");
    if (!cpf) return std::unexpected(cpf.error());
    if (*cpf) {
        out.cpf = (*cpf)->first;
        out.cpf_at = (*cpf)->second;
    }
    auto move = shell::current_axis_row(db, "dmi");
    if (!move) return std::unexpected(move.error());
    if (*move) {
        out.move_mode = (*move)->first;
        out.move_at = (*move)->second;
    }
    // A direction chosen by hand wins whatever the ＠ is. With "auto" and no ＠ neither branch runs,
    // and move_effective and move_reason both stay absent.
    if (out.move_mode != "auto") {
        out.move_effective = out.move_mode;
        out.move_reason = "設定で手で選んだ向き";
    } else if (atmark) {
        const std::string m = "＠" + man_yen(*atmark) + "万";
        // Both limits belong to the upper band: 9,999,999 is yoko, exactly 10,000,000 is tate, and
        // exactly 20,000,000 is katsu. A negative ＠ is yoko too.
        if (*atmark < 10'000'000) {
            out.move_effective = "yoko";
            out.move_reason = m + "で1,000万に届いていないので、まだ数を売る段階";
        } else if (*atmark >= 20'000'000) {
            out.move_effective = "katsu";
            out.move_reason = m + "で2,000万に届いたので、市場で勝ちにいける段階";
        } else {
            out.move_effective = "tate";
            out.move_reason = m + "で1,000万を超えたので、単価を上げて客を選ぶ段階";
        }
    }
    return out;
}

std::string cpf_label(std::string_view cpf) {
    if (cpf == "C") return "C コンビニ（便利・薄利多売／新規獲得が一番）";
    if (cpf == "P") return "P プロ（職人・商品／単価アップが一番）";
    if (cpf == "F") return "F フレンドリー（顧客志向・密着／顧客維持が一番）";
    return "未設定";
}

std::string move_label(std::string_view move) {
    if (move == "yoko") return "横移動（ダボハゼ・数を売る）";
    if (move == "tate") return "縦移動（単価を上げる・客を選ぶ）";
    if (move == "katsu") return "勝ちにいく（差別化競争）";
    return "未設定";
}

// An empty CPF reads as undecided, the same as an absent one. The direction line depends on
// move_effective and not on the mode, since "auto" may have found nothing to go by.
std::string stance_block(const StanceRecord& stance) {
    std::string cpf_line = stance.cpf && !stance.cpf->empty() ? "我が社は CPF の " + cpf_label(*stance.cpf)
                                                             : "CPF はまだ決めていません";
    std::string move_line;
    if (!stance.move_effective) {
        move_line = "打ち手の向きはまだ決まっていません（＠が取れていないため自動で置けません）";
    } else {
        const char* how = stance.move_mode == "auto" ? "自動判定" : "自分で選択";
        move_line = "打ち手の向きは " + move_label(*stance.move_effective) + "（" + how + "・" +
                    stance.move_reason.value_or("") + "）";
    }
    return "（私の立ち位置：" + cpf_line + "／" + move_line + "）";
}

// Absent values are written as null rather than left out, so the page finds the same keys whatever
// is stored. move_mode is a plain string and is never null.
base::Json stance_json(const StanceRecord& stance, std::optional<std::int64_t> atmark) {
    base::JsonObject out;
    out["atmark"] = atmark ? base::Json(*atmark) : base::Json(nullptr);
    out["cpf"] = base::to_json(stance.cpf);
    out["cpf_at"] = base::to_json(stance.cpf_at);
    out["cpf_label"] = stance.cpf ? base::Json(cpf_label(*stance.cpf)) : base::Json(nullptr);
    out["move_at"] = base::to_json(stance.move_at);
    out["move_effective"] = base::to_json(stance.move_effective);
    out["move_label"] = stance.move_effective ? base::Json(move_label(*stance.move_effective)) : base::Json(nullptr);
    out["move_mode"] = stance.move_mode;
    out["move_reason"] = base::to_json(stance.move_reason);
    return out;
}

// The ＠ is computed before this function opens its own connection, and the same value goes to both
// the load and the JSON, so the figure shown is the one that chose the direction.
std::expected<base::Json, std::string> stance_get(const store::AppState& state) {
    auto atmark = current_atmark(state);
    auto db = store::open_torvanel_db(state.db_path);
    if (!db) return std::unexpected(store::message(db.error()));
    auto stance = load_stance(*db, atmark);
    if (!stance) return std::unexpected(store::message(stance.error()));
    return stance_json(*stance, atmark);
}

std::expected<base::Json, std::string> stance_set(const store::AppState& state, StanceSetArgs args) {
    // Every value is checked before anything is written, so a refused call
    // leaves the stance as it was.
    if (args.cpf && *args.cpf != "C" && *args.cpf != "F" && *args.cpf != "P")
        return std::unexpected("CPF は C / F / P のどれか（受け取った値：" + *args.cpf + "）");
    if (args.move) {
        const std::string& m = *args.move;
        if (m != "auto" && m != "yoko" && m != "tate" && m != "katsu")
            return std::unexpected("打ち手の向きは auto / yoko / tate / katsu のどれか（受け取った値：" + m + "）");
    }
    // One date serves both rows: the first ten characters of the timestamp, without the time of
    // day.
    const std::string today = base::now_timestamp().substr(0, 10);
    {
        auto db = store::open_torvanel_db(state.db_path);
        if (!db) return std::unexpected(store::message(db.error()));
        // Both rows or neither: a failed second insert takes the first back.
        auto tx = store::Transaction::begin(*db, store::TxMode::Deferred);
        if (!tx) return std::unexpected(store::message(tx.error()));
        // An absent argument leaves its axis untouched. With both absent the transaction commits
        // empty and the call just returns the current stance.
        if (args.cpf)
            if (auto r = add_axis_row(*db, "cpf", today, *args.cpf); !r) return std::unexpected(r.error());
        if (args.move)
            if (auto r = add_axis_row(*db, "dmi", today, *args.move); !r) return std::unexpected(r.error());
        if (auto r = tx->commit(); !r) return std::unexpected(store::message(r.error()));
    }
    // Runs after the block above has ended its transaction and connection, so the fresh read sees
    // the committed rows.
    return stance_get(state);
}

}  // namespace advisor
