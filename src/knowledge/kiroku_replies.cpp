/*
 * Turns search hits into the two forms its callers use. One path opens the database, runs the
 * search and packs the hits as JSON, adding a grep hint only when there are none. The other takes
 * hits already found and writes them out as a text block for a model, or a fixed text when the
 * list is empty.
 */
#include "knowledge/kiroku_replies.hpp"

#include <algorithm>

#include "store/db.hpp"

namespace knowledge {

namespace {

constexpr std::size_t kDefaultHits = 5;
constexpr std::size_t kMostHits = 20;
constexpr std::size_t kPromptHits = 5;

constexpr std::string_view kNothingFoundPrompt =
    "（手元の記録を探しましたが、この件に当たるものは見つかりませんでした。記録に無いことは作らず、"
    "「見つかりませんでした」と答えてください。）";
constexpr std::string_view kHitsInstruction =
    "（手元の記録から、当たったものを下に貼ります。**ここに書かれていることだけを使って答えてください。**"
    "ここに無いことは推測で埋めず「記録が見つかりませんでした」と答えてください。答えるときは必ず日付から始め、"
    "置き場所を聞かれたら絶対パスをそのまま返してください。）\n";

}  // namespace

std::expected<base::Json, std::string> kiroku_search(const store::AppState& state, KirokuSearchArgs args) {
    auto db = store::open_torvanel_db(state.db_path);
    if (!db) return std::unexpected(store::message(db.error()));
    // The limit is capped before it is narrowed to size_t: 50 becomes 20, 3 stays 3 and 0 stays 0.
    std::size_t wanted = args.limit ? static_cast<std::size_t>(std::min<std::uint64_t>(args.limit->value, kMostHits))
                                    : kDefaultHits;
    auto hits = search_kiroku(*db, args.question, wanted);
    if (!hits) return std::unexpected(store::message(hits.error()));
    base::Json hint = nullptr;
    if (hits->empty())
        if (auto h = kiroku_deep_dig_hint(args.question)) hint = *h;
    return base::JsonObject{{"deep_dig_hint", std::move(hint)}, {"hits", base::to_json(*hits)}};
}

std::optional<std::string> kiroku_deep_dig_hint(std::string_view question) {
    // The split keeps only ASCII letters, digits, joiners, kana and kanji, so the term put in the
    // command has no quote or space that would end its quoted pattern.
    auto terms = split_query_terms(question);
    if (terms.long_terms.empty()) return std::nullopt;
    // The raw history is named without its size: nothing on this machine has
    // counted or measured it, and a figure of another machine would mislead.
    return "手元の蒸留済みの記録には見つかりませんでした。生の記録を掘るなら、この形で探せます：\n"
           "  grep -l \"" +
           terms.long_terms.front() + "\" ~/.claude/projects/*/*.jsonl";
}

std::string kiroku_hits_prompt(const std::vector<KirokuHit>& hits) {
    if (hits.empty()) return std::string(kNothingFoundPrompt);
    std::string text(kHitsInstruction);
    // Stops at five even when the list is longer, as a search can give up to 20.
    for (std::size_t i = 0; i < hits.size() && i < kPromptHits; ++i) {
        const KirokuHit& h = hits[i];
        text += "\n【記録" + std::to_string(i + 1) + "】" + h.doc_date.value_or("日付不明") + "／" + h.source + "\n";
        text += "題：" + h.title + "\n";
        text += "置き場所：" + h.path + "\n";
        text += "中身：" + h.snippet + "\n";
    }
    return text;
}

}  // namespace knowledge
