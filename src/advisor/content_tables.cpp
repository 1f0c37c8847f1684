/*
 * Holds the advisor's engines, agents and genres as compile-time tables and turns them into JSON
 * for the page. Back-end code reads the rows themselves through the table functions, relay
 * application id included. The page gets them through the sanbo functions, which copy each row
 * into its row type from content_rows.hpp, where that id has no member. Nothing here changes at
 * run time, so calls need no order or lock.
 */
#include "advisor/content_tables.hpp"

#include <array>

#include "advisor/content_rows.hpp"

namespace advisor {
namespace {

// Relay applications of the three engines; the kavo agent answers through
// the DEEP one.
constexpr std::string_view kFastAppId = "90641e1f";
constexpr std::string_view kNormalAppId = "037860cf";
constexpr std::string_view kDeepAppId = "29ae3656";

// The size is written out: a row added past it does not compile, while a row removed without
// lowering it leaves an empty one at the end.
constexpr std::array<EngineTableRow, 3> kEngines{{
    {"A", "FAST", "速い・汎用AIが回答（既定）",
     "材料を引かずに、AIそのものの力で答えます。3つの中でいちばん速いです。これが既定です。考えを整理したいとき・壁打ちしたいときに向きます。",
     kFastAppId, true},
    {"C", "NORMAL", "カヴォメソッドで答える",
     "カヴォの知見を呼び出して、カヴォメソッドとして答えます。速さと濃さの真ん中です。",
     kNormalAppId, true},
    {"B", "DEEP", "過去のデータをたどって深く考える（遅め）",
     "カヴォの知見を貯めた台帳を毎回たどってから答えます。3つの中でいちばん時間がかかります（返事まで15秒以上かかることがあります）。いちばん濃いものを試したい方へ。",
     kDeepAppId, true},
}};

// The three agents that are not ready have an empty relay id.
constexpr std::array<AgentTableRow, 4> kAgents{{
    {"kavo", "AI-Kavo", "経営コンサルタント ／ 時間の制限なし",
     "カヴォのコンサル知見をAIに学習させた壁打ち相手。<br>最後に「やること1つか2つ」と「いつまでにやるか」まで決めて終わります。",
     "こんにちは。経営の壁打ち相手、AI-Kavo です。<br><br>時間の制限はありません。<b>納得がいくまで</b>話してください。<br>終わるときに「やること1〜2つ」と「いつまでにやるか」を決めます。<br><br>今、ビジネスでひとりで考えると堂々巡りになるあれやこれ、ここで切り分けましょう。ぼんやりとしたことからでいいです。",
     "今、ビジネスでひとりで考えると堂々巡りになるあれやこれ", kDeepAppId, true},
    {"sensei", "AI先生", "経営のノウハウを教える ／ 何度でも聞ける",
     "このアプリの使い方と、中に入っている経営のメソッドを教わる相手。<br>切り分けはしません。分かるまで何度でも聞ける先生です。",
     "AI先生です。<br><br>私は<b>教える側</b>です。あなたの会社をどうするかは決めません。<br><br>「＠って何ですか」「ダイヤモンドマトリックスの使い方は」「この画面の数字はどこから来ているのか」── 分かるまで何度でも聞いてください。",
     "分からない言葉・使い方を、そのまま書いてください。", "", false},
    {"rireki", "AI作業履歴", "これまでやってきたことに答える ／ 過去の自分に聞く",
     "Kavo様とAIがこれまでやってきた作業の記録に答える相手。<br>「あれ、どうやったんだっけ」「なぜこうしたんだっけ」に、当時の記録から答えます。",
     "AI作業履歴です。<br><br>これまでの作業の記録から答えます。<b>新しい判断はしません</b>。<br><br>「あのときどうやったか」「なぜそうしたのか」「どこに置いたか」── 覚えている限りお答えします。",
     "いつごろの、何の話か。覚えている言葉だけで結構です。", "", false},
    {"gasshuku", "AI合宿ナビ", "1人合宿の進行役 ／ 課題は出しません",
     "1人で長時間、自分のビジネスだけを考える時間の進行役。<br>考える中身には口を出さず、<b>作法</b>だけを開始前・途中・終了後の3回お渡しします。",
     "AI合宿ナビです。<br><br>ここでは私から<b>考えるべき課題を出しません</b>。道具立てと筋道だけをお渡しします。<br><br>まず決めるのは2つだけです。<b>何時間とるか</b>と、<b>今日それだけを考える1つのこと</b>。<br><br>時間から決めましょう。何時間、机に向かえますか。",
     "とれる時間と、今日考えたいことを1つ。", "", false},
}};

// genre_label searches these codes; one that is missing falls back to その他, the text of the last
// label.
constexpr std::array<GenreTableRow, 8> kGenres{{
    {"keiei", "経営（方針・戦略）"},
    {"shukyaku", "マーケティング"},
    {"uriage", "売上"},
    {"okane", "お金（資金繰り・経費）"},
    {"seisan", "生産性向上"},
    {"hito", "人（顧客・スタッフ・外注先）"},
    {"ai", "AI社員の活用"},
    {"sonota", "その他"},
}};

// The type that build returns picks the to_json overload, so a further table needs a row type and
// an overload of its own.
template <class Row, class Build>
base::Json rows_json(std::span<const Row> rows, Build build) {
    base::JsonArray out;
    out.reserve(rows.size());
    for (const Row& row : rows) out.push_back(to_json(build(row)));
    return out;
}

}  // namespace

// The spans point at constants with static storage, so a caller may keep them.
std::span<const EngineTableRow> engine_table() { return kEngines; }
std::span<const AgentTableRow> agent_table() { return kAgents; }
std::span<const GenreTableRow> genre_table() { return kGenres; }

base::Json sanbo_engines() {
    return rows_json(engine_table(), [](const EngineTableRow& e) {
        // Members are filled by position. The default flag comes from DEFAULT_ENGINE, not from the
        // row order.
        return EngineRow{std::string(e.code), std::string(e.name), std::string(e.sub),
                                  std::string(e.note), e.ready, e.code == DEFAULT_ENGINE};
    });
}

base::Json sanbo_agents() {
    return rows_json(agent_table(), [](const AgentTableRow& a) {
        // The table row has app_id between placeholder and ready; it is skipped here.
        return AgentRow{std::string(a.code),  std::string(a.name),  std::string(a.role),
                                 std::string(a.lead),  std::string(a.hello), std::string(a.placeholder),
                                 a.ready};
    });
}

base::Json sanbo_genres() {
    return rows_json(genre_table(), [](const GenreTableRow& g) {
        return GenreRow{std::string(g.code), std::string(g.label)};
    });
}

}  // namespace advisor
