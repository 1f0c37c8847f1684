/*
 * Tests how a question becomes a list of hits. The question is split into long terms, which go to
 * the full-text index, and short ones, for which the chunk bodies are searched; the matching
 * chunks are then reduced to one hit per note with an excerpt. The fixture inserts rows straight
 * into kiroku_fts, so no note files or rebuild are needed and row order is the order of the add
 * calls. Tests ask through search_kiroku, or through the kiroku_search command where limits, hint
 * and JSON form matter. Splitting, excerpts and the prompt text are also tested without a
 * database.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/command_table.hpp"
#include "call_driver.hpp"
#include "knowledge/kiroku_replies.hpp"
#include "knowledge/kiroku_search.hpp"
#include "store/db.hpp"
#include "test_env.hpp"

using namespace knowledge;

using test_support::repeat;

namespace {

// One row of the index, that is one chunk. Several entries with the same path stand for one note
// cut into chunks.
struct Note {
    std::string path, title, body;
    std::optional<std::string> date = std::nullopt;
};

// An index filled with the rows given, as a rebuild would leave them.
struct RecordsIndex : ::testing::Test {
    test_support::TempFolder folder{"kiroku-search"};
    store::AppState state{(folder / "torvanel.db").string()};
    shell::AppHandle app;
    // Takes the addresses of state and app, so both must be declared before it. The command opens
    // the same database file that db writes to.
    dispatch::Dispatcher d{app::command_table(), {&state, &app}};
    store::Db db;

    void SetUp() override {
        auto opened = store::open_torvanel_db(state.db_path);
        // A failed assertion here keeps the test body from running, so no test works on a database
        // that did not open.
        ASSERT_TRUE(opened) << store::message(opened.error());
        db = std::move(*opened);
    }
    void add(const std::vector<Note>& notes) {
        for (const auto& n : notes) {
            // An absent date is bound as SQL NULL, not as empty text, because the command has to
            // answer null for it.
            store::SqlValue date = n.date ? store::SqlValue(*n.date) : store::SqlValue(nullptr);
            ASSERT_TRUE(store::execute_with_params(
                db, "INSERT INTO kiroku_fts (title, body, source, path, doc_date) VALUES (?1, ?2, 'memory', ?3, ?4)",
                {n.title, n.body, n.path, date}));
        }
    }
    // Reduces the hits to their paths in the order found, so a test can state both choice and
    // ranking in one comparison. The default of 5 equals the command's own default.
    std::vector<std::string> paths(std::string_view question, std::size_t wanted = 5) {
        auto hits = search_kiroku(db, question, wanted);
        EXPECT_TRUE(hits) << store::message(hits.error());
        std::vector<std::string> out;
        if (hits)
            for (const auto& h : *hits) out.push_back(h.path);
        return out;
    }
    std::string call(const std::string& args) { return tools::reply_line(tools::call(d, "kiroku_search", args)); }
};

using Paths = std::vector<std::string>;

TEST(KirokuTerms, SplitByCharacterClass) {
    struct Case {
        std::string question;
        QueryTerms terms;
    };
    // The first list holds terms of three characters or more, the second the shorter ones.
    // Hiragana only separates, so "AIツールの使い方" gives ツール, then AI, 使 and 方. A single kanji is kept
    // but a single ASCII letter or digit is not. The characters "-", "." and "_" join a word
    // inside and are trimmed at its ends, which leaves nothing of ".x." to keep. Repeated terms
    // count once.
    const Case cases[] = {
        {"AIツールの使い方", {{"ツール"}, {"AI", "使", "方"}}},
        {"売上の推移", {{}, {"売上", "推移"}}},
        {"libfoo-1.2.3_beta の導入", {{"libfoo-1.2.3_beta"}, {"導入"}}},
        {"-.-abc-_ と .x.", {{"abc"}, {}}},
        {"ツール ツール 会議 会議", {{"ツール"}, {"会議"}}},
        {"ひらがなだけ", {{}, {}}},
        {"a b 1 、。", {{}, {}}},
        {"ｸﾞｰｸﾞﾙ ２０２４ 々", {{}, {}}},
        {"ーー売上 ネットワーク", {{"ネットワーク"}, {"ーー", "売上"}}},
        {"", {{}, {}}},
    };
    for (const auto& c : cases) EXPECT_EQ(split_query_terms(c.question), c.terms) << c.question;
    // Quotes inside a term are removed before it is wrapped in quotes, so a term cannot end its
    // own string early. Wrapped like this, NEAR is a word to look for and no longer an FTS5
    // operator.
    EXPECT_EQ(quote_kiroku_terms({"顧\"客", "\"\"", "NEAR"}), (std::vector<std::string>{"\"顧客\"", "\"\"", "\"NEAR\""}));
}

TEST(KirokuSnippet, WindowAroundTheFirstTerm) {
    std::string chunk;
    for (int i = 0; i < 1'000; ++i) chunk += i == 10 ? "鍵" : i == 500 ? "錠" : "あ";
    // The window is 220 characters. The term at position 10 has too little text before it for a
    // full lead, so the window starts at 0 and only the end gets a mark: 10 + 1 + 209 = 220.
    EXPECT_EQ(kiroku_snippet(chunk, {"鍵"}), repeat("あ", 10) + "鍵" + repeat("あ", 209) + "…");
    // A term the chunk does not hold is passed over for the next. With the term at position 500
    // the window starts at 427: 73 + 1 + 146 = 220, cut on both sides.
    EXPECT_EQ(kiroku_snippet(chunk, {"無い", "錠"}), "…" + repeat("あ", 73) + "錠" + repeat("あ", 146) + "…");
    // Line feeds become spaces and white space at the ends goes, so the excerpt is a single line.
    // With no term found the window starts at the beginning.
    EXPECT_EQ(kiroku_snippet("  短い\n本文\n", {"無い"}), "短い 本文");
    EXPECT_EQ(kiroku_snippet(repeat("x", 300), {"Y"}), repeat("x", 220) + "…");
    EXPECT_EQ(kiroku_snippet("Docker の話", {"docker"}), "Docker の話");  // the excerpt search keeps case
}

TEST_F(RecordsIndex, TwoCharacterJapaneseTermsAreFound) {
    add({{"/n/uriage.md", "月次", "今月の売上は先月より伸びた"},
         {"/n/suii.md", "月次", "人数の推移を見る"},
         {"/n/other.md", "他", "関係のない話"}});
    // Both terms are short and neither note holds both, so one matching term is enough for a hit.
    EXPECT_EQ(paths("売上の推移"), (Paths{"/n/uriage.md", "/n/suii.md"}));
    EXPECT_EQ(paths("売上の推移", 1), (Paths{"/n/uriage.md"}));
    EXPECT_EQ(paths("推移"), (Paths{"/n/suii.md"}));
    // The title is not part of the short-term scan.
    EXPECT_EQ(paths("月次"), Paths{});
    auto hits = search_kiroku(db, "売上", 5);
    ASSERT_TRUE(hits);
    // The body is shorter than the window, so the excerpt is the body itself, without marks.
    EXPECT_EQ(hits->at(0).snippet, "今月の売上は先月より伸びた");
}

TEST_F(RecordsIndex, LongTermsUseTheIndexWithTitlesAndCase) {
    add({{"/n/title-only.md", "ツールの選び方", "本文には無い"},
         {"/n/body.md", "雑記", "新しいツールを入れた"},
         {"/n/docker.md", "メモ", "docker compose を使う"}});
    // The title counts too, which the substring scan of short terms never reads.
    auto found = paths("ツール");
    EXPECT_EQ(found.size(), 2u);
    EXPECT_NE(std::find(found.begin(), found.end(), "/n/title-only.md"), found.end());
    EXPECT_EQ(paths("Docker"), (Paths{"/n/docker.md"}));
    // Zero wanted notes is a valid request that gives an empty list, not an error.
    EXPECT_EQ(paths("ツール", 0), Paths{});
}

TEST_F(RecordsIndex, AllTermsFirstThenAnyTerm) {
    add({{"/n/tool.md", "a", "ツールの話"}, {"/n/db.md", "b", "データベースの話"}, {"/n/none.md", "c", "ほか"}});
    auto either = paths("ツール データベース");
    std::sort(either.begin(), either.end());
    // No chunk holds both terms yet, so the search falls back to notes with either. Once both.md
    // exists, the stricter pass has an answer and the others drop out.
    EXPECT_EQ(either, (Paths{"/n/db.md", "/n/tool.md"}));
    add({{"/n/both.md", "d", "ツールとデータベース"}});
    EXPECT_EQ(paths("ツール データベース"), (Paths{"/n/both.md"}));
    // A long term that nothing holds: nothing, and no short-term scan.
    add({{"/n/uriage.md", "e", "売上"}});
    EXPECT_EQ(paths("売上"), (Paths{"/n/uriage.md"}));
    // The short term would match uriage.md, but a long term in the question decides the kind of
    // search, and its lack of hits is the answer.
    EXPECT_EQ(paths("ホゲホゲ 売上"), Paths{});
}

TEST_F(RecordsIndex, BestRankedNotesComeFirst) {
    add({{"/n/once.md", "雑記", "長い本文の中にツールが一度だけ出てくる。" + repeat("ほかの話。", 40)},
         {"/n/title.md", "ツール", "ツールの話"},
         {"/n/twice.md", "雑記", "ツールとツール"}});
    // The rows went in as once, title, twice, so this order can only come from the ranking: a term
    // in the title lifts a note, and a single mention in a long body ranks low.
    EXPECT_EQ(paths("ツール"), (Paths{"/n/title.md", "/n/twice.md", "/n/once.md"}));
    EXPECT_EQ(paths("ツール", 2), (Paths{"/n/title.md", "/n/twice.md"}));
}

TEST_F(RecordsIndex, TwoLetterAsciiWordsIgnoreCase) {
    add({{"/n/ai.md", "t", "AI に聞いた"}, {"/n/ok.md", "t", "Ok です"}, {"/n/jp.md", "t", "ａｉ は全角"}});
    // Case is ignored for ASCII letters, but full-width ａｉ are different characters and do not
    // match.
    EXPECT_EQ(paths("ai"), (Paths{"/n/ai.md"}));
    EXPECT_EQ(paths("OK"), (Paths{"/n/ok.md"}));
}

TEST_F(RecordsIndex, OneHitPerNote) {
    // Ten matching rows share one path, twice the default count. They must use up only one place,
    // or two.md would not be reached.
    for (int i = 0; i < 10; ++i) add({{"/n/many.md", "同じ文書", "第" + std::to_string(i) + "節 ツール"}});
    add({{"/n/two.md", "別", "ツール"}});
    auto found = paths("ツール");
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, (Paths{"/n/many.md", "/n/two.md"}));
}

// Notes of many chunks each, their rows one note after another as a rebuild
// writes them: every chunk of the first notes holds the words, so a cap on
// the rows read would be filled by them before the wanted count of notes.
// The chunks differ only in a digit, so the ranked pass meets ties and
// keeps them in row order, across its pages too.
TEST_F(RecordsIndex, EveryPassFindsTheWantedNotesAmongNotesOfManyChunks) {
    Paths all;
    for (int n = 0; n < 8; ++n) {
        all.push_back("/n/" + std::to_string(n) + ".md");
        for (int c = 0; c < 6; ++c) add({{all.back(), "手順", "第" + std::to_string(c) + "節：初期の設定を ABC で確かめる"}});
    }
    add({{"/n/none.md", "他", "関係のない話"}});
    // The first four questions have short terms only, the last two have ABC as a long term, so
    // both kinds of search are held to the same result.
    for (const char* question : {"設定", "初期", "ab", "初期の設定", "abc", "ABC の設定"})
        for (std::size_t wanted : {1u, 5u, 8u, 50u}) {
            Paths first = all;
            // Asking for 50 gives all eight notes and no more. For 5, the first 30 rows belong to
            // the expected notes, six rows to each.
            first.resize(std::min(wanted, all.size()));
            EXPECT_EQ(paths(question, wanted), first) << question << " " << wanted;
        }
    // Each note's hit is its first chunk that holds the word.
    for (const char* question : {"初期", "ABC"}) {
        auto hits = search_kiroku(db, question, 5);
        ASSERT_TRUE(hits);
        // The digit tells the chunks apart. 第0節 is the row added first, so equal chunks are
        // settled by row order.
        for (const auto& h : *hits) EXPECT_EQ(h.snippet, "第0節：初期の設定を ABC で確かめる") << question << h.path;
    }
}

TEST_F(RecordsIndex, LongTermsFindTheWantedNotesAmongNotesOfManyChunks) {
    // Every chunk of the three notes that name the term over and over ranks
    // above the single chunk of each note that names it once in passing.
    for (std::size_t n = 1; n <= 3; ++n)
        for (int c = 0; c < 10; ++c)
            add({{"/n/often-" + std::to_string(n) + ".md", "雑記", repeat("ツール。", 6 - n) + "第" + std::to_string(c) + "節"}});
    // The filler grows with n (10, 20, 30 and 40 repeats), so the notes rank from once-1 down to
    // once-4. They are reached only after the 30 better chunks of the other three notes.
    for (std::size_t n = 1; n <= 4; ++n)
        add({{"/n/once-" + std::to_string(n) + ".md", "雑記", "ツールの話。" + repeat("ほかの話。", 10 * n)}});
    const Paths best = {"/n/often-1.md", "/n/often-2.md", "/n/often-3.md", "/n/once-1.md", "/n/once-2.md"};
    EXPECT_EQ(paths("ツール"), best);
    EXPECT_EQ(paths("ツール", 20), (Paths{"/n/often-1.md", "/n/often-2.md", "/n/often-3.md", "/n/once-1.md",
                                         "/n/once-2.md", "/n/once-3.md", "/n/once-4.md"}));
    // The same through the pass that takes any term, when no chunk holds both.
    EXPECT_EQ(paths("ツール ナシゴレン"), best);
    auto hits = search_kiroku(db, "ツール", 1);
    ASSERT_TRUE(hits);
    ASSERT_EQ(hits->size(), 1u);
    // The best note repeats the term five times (6 - 1). Its ten chunks tie, and the first of them
    // gives the excerpt.
    EXPECT_EQ(hits->at(0).snippet, repeat("ツール。", 5) + "第0節");
}

TEST_F(RecordsIndex, QuerySyntaxInTheQuestionIsText) {
    add({{"/n/ab.md", "t", "a_b の設定"},
         {"/n/axb.md", "t", "axb の設定"},
         {"/n/pct.md", "t", "100件の売上"},
         {"/n/not.md", "t", "NOT ツール"}});
    EXPECT_EQ(paths("a_b"), (Paths{"/n/ab.md"}));  // "_" is no wildcard
    // "%" is no part of a term, so the search is for 100 alone.
    EXPECT_EQ(paths("100%"), (Paths{"/n/pct.md"}));
    EXPECT_EQ(paths("\"NOT\" ツール"), (Paths{"/n/not.md"}));
    EXPECT_EQ(paths("NEAR(ツール) OR *"), (Paths{"/n/not.md"}));  // AND finds nothing, OR the note
    // Split by character class, this leaves the short terms 売上 and OR; the single digits are
    // dropped and the quotes only separate.
    EXPECT_EQ(paths("売上' OR '1'='1"), (Paths{"/n/pct.md"}));
    EXPECT_EQ(paths("'; DROP TABLE kiroku_fts; --"), Paths{});
    EXPECT_EQ(paths("ツール"), (Paths{"/n/not.md"}));  // the table is still there
}

TEST_F(RecordsIndex, TheCommandsLimitsHintAndForm) {
    // 25 notes, more than the cap of 20, so that the cap and not the number of notes sets the
    // result for a limit of 50.
    for (int i = 0; i < 25; ++i) add({{"/n/" + std::to_string(i) + ".md", "t", "ツール " + std::to_string(i)}});
    auto count = [&](const std::string& args) {
        auto r = tools::call(d, "kiroku_search", args);
        EXPECT_TRUE(r) << r.error();
        // Each hit is one JSON object, so its opening braces are counted and the one of the reply
        // itself is taken off. This works because no title or text here holds a brace.
        return r ? std::count(r->begin(), r->end(), '{') - 1 : -1;
    };
    EXPECT_EQ(count(R"({"question":"ツール"})"), 5);
    EXPECT_EQ(count(R"({"question":"ツール","limit":null})"), 5);
    EXPECT_EQ(count(R"({"question":"ツール","limit":50})"), 20);
    EXPECT_EQ(count(R"({"question":"ツール","limit":7})"), 7);
    // A negative limit is refused while the arguments are read, before any search. The larger
    // limit above is quietly lowered instead.
    EXPECT_EQ(call(R"({"question":"ツール","limit":-1})"),
              R"(error "invalid args `limit` for command `kiroku_search`: invalid value: integer `-1`, expected usize")");
    // The hint appears when there are no hits and the question has a long term to put into the
    // command line. Limit 0 forces the empty list although 25 notes match.
    EXPECT_EQ(call(R"({"question":"ツール","limit":0})"),
              R"(ok {"deep_dig_hint":"手元の蒸留済みの記録には見つかりませんでした。生の記録を掘るなら、この形で探せます：\n  grep -l \"ツール\" ~/.claude/projects/*/*.jsonl","hits":[]})");
    // Both terms are short, so there is no hint even with no hits.
    EXPECT_EQ(call(R"({"question":"売上 推移"})"), R"(ok {"deep_dig_hint":null,"hits":[]})");
    add({{"/n/dated.md", "題", "ユニークな語", "2024-05-03"}});
    EXPECT_EQ(call(R"({"question":"ユニークな語"})"),
              R"(ok {"deep_dig_hint":null,"hits":[{"doc_date":"2024-05-03","path":"/n/dated.md","snippet":"ユニークな語","source":"memory","title":"題"}]})");
    add({{"/n/undated.md", "無日付", "ナシゴレン"}});
    EXPECT_EQ(call(R"({"question":"ナシゴレン"})"),
              R"(ok {"deep_dig_hint":null,"hits":[{"doc_date":null,"path":"/n/undated.md","snippet":"ナシゴレン","source":"memory","title":"無日付"}]})");
}

TEST(KirokuPrompt, HitsBlock) {
    // With no hits the prompt still gets a text, which tells the model to say that nothing was
    // found and not to invent a record.
    EXPECT_EQ(kiroku_hits_prompt({}),
              "（手元の記録を探しましたが、この件に当たるものは見つかりませんでした。記録に無いことは作らず、"
              "「見つかりませんでした」と答えてください。）");
    std::vector<KirokuHit> hits;
    // Seven hits are given and the block takes the first five. The second has no date, to show the
    // words that stand in for it.
    for (int i = 1; i <= 7; ++i)
        hits.push_back({"memory", "/n/" + std::to_string(i) + ".md", "題" + std::to_string(i),
                        i == 2 ? std::nullopt : std::optional<std::string>("2024-05-0" + std::to_string(i)), "抜粋"});
    std::string block = kiroku_hits_prompt(hits);
    EXPECT_TRUE(block.starts_with("（手元の記録から、当たったものを下に貼ります。**ここに書かれていることだけを使って答えてください。**"));
    auto first = block.find("\n\n【記録1】");
    ASSERT_NE(first, std::string::npos);
    // Compares everything from the first record to the end of the text, so a sixth record or a
    // closing line would fail the test.
    EXPECT_EQ(block.substr(first), "\n\n【記録1】2024-05-01／memory\n題：題1\n置き場所：/n/1.md\n中身：抜粋\n"
                                   "\n【記録2】日付不明／memory\n題：題2\n置き場所：/n/2.md\n中身：抜粋\n"
                                   "\n【記録3】2024-05-03／memory\n題：題3\n置き場所：/n/3.md\n中身：抜粋\n"
                                   "\n【記録4】2024-05-04／memory\n題：題4\n置き場所：/n/4.md\n中身：抜粋\n"
                                   "\n【記録5】2024-05-05／memory\n題：題5\n置き場所：/n/5.md\n中身：抜粋\n");
    EXPECT_EQ(kiroku_deep_dig_hint("売上の推移"), std::nullopt);
}

}  // namespace
