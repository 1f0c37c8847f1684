// The fixed content tables and the JSON their commands answer.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "advisor/content_tables.hpp"
#include "knowledge/content_tables.hpp"
#include "shell/content_learning.hpp"
#include "base/json.hpp"

namespace {

using base::Json;

// Handles both ways a Json can hold members and keeps the order in which each is iterated. A value
// that is neither gives an empty list.
std::vector<std::string> keys_of(const Json& v) {
    std::vector<std::string> out;
    if (v.is_object())
        for (const auto& [k, _] : v.as_object()) out.push_back(k);
    if (v.is_fields())
        for (const auto& [k, _] : v.as_fields()) out.push_back(k);
    return out;
}

// A missing key throws with its name, which fails the test with a useful message. The reference
// points into `v`, so `v` must outlive it.
const Json& member(const Json& v, std::string_view key) {
    if (const Json* found = v.find(key)) return *found;
    throw std::out_of_range(std::string(key));
}

// Throws if the member is not a bool, so a number or text in its place fails the test rather than
// being converted.
bool flag(const Json& v, std::string_view key) { return std::get<bool>(member(v, key).value); }
const std::string& text(const Json& v, std::string_view key) { return member(v, key).as_string(); }

std::vector<std::string> column(const Json& list, std::string_view key) {
    std::vector<std::string> out;
    for (const Json& e : list.as_array()) out.push_back(text(e, key));
    return out;
}

// 1-based positions of the elements whose flag is set.
std::vector<int> flagged(const Json& list, std::string_view key) {
    // Counting from 1 lets the expected lists be read as question or row numbers: a flag on
    // element 0 gives 1.
    std::vector<int> out;
    const auto& a = list.as_array();
    for (std::size_t i = 0; i < a.size(); ++i)
        if (flag(a[i], key)) out.push_back(static_cast<int>(i + 1));
    return out;
}

bool starts_with(const std::string& s, std::string_view prefix) { return s.rfind(prefix, 0) == 0; }

// --- every answer: length, element keys in written order ---------------------

struct Shape {
    // Also serves as the test's name, so it may hold only letters, digits and underscores.
    const char* command;
    // Kept as a function, not as a finished answer, so the test can call it twice and compare.
    Json (*call)();
    std::size_t count;
    std::vector<std::string> keys;  // empty: elements are not objects
};

// Test names must be the same in every run: a shape prints as its command,
// not as its bytes (which hold addresses).
void PrintTo(const Shape& s, std::ostream* os) { *os << s.command; }

class AnswerShape : public ::testing::TestWithParam<Shape> {};

TEST_P(AnswerShape, CountAndKeyOrder) {
    const Shape& s = GetParam();
    Json answer = s.call();
    // Fatal checks, because the loop below relies on having an array.
    ASSERT_TRUE(answer.is_array());
    ASSERT_EQ(answer.as_array().size(), s.count);
    for (const Json& e : answer.as_array()) {
        // Elements that are plain texts or arrays have no keys to compare; only their number was
        // checked.
        if (s.keys.empty()) continue;
        EXPECT_EQ(keys_of(e), s.keys);
        // The written text lists the members in the same order.
        std::string written = base::write_json(e);
        // Each search starts just after the previous key, so a key written too early is not found
        // and the test fails.
        std::size_t at = 0;
        for (const auto& k : s.keys) {
            // The quotes and the colon make this match a whole key: looking for "sub" does not
            // stop at "subsection".
            std::size_t pos = written.find("\"" + k + "\":", at);
            ASSERT_NE(pos, std::string::npos) << k << " in " << written;
            at = pos + 1;
        }
    }
    // Two calls must write identical text, so an answer may not depend on what an earlier call
    // did.
    EXPECT_EQ(base::write_json(answer), base::write_json(s.call()));
}

INSTANTIATE_TEST_SUITE_P(
    Content, AnswerShape,
    ::testing::Values(
        Shape{"sanbo_engines", advisor::sanbo_engines, 3, {"code", "is_default", "name", "note", "ready", "sub"}},
        Shape{"sanbo_agents", advisor::sanbo_agents, 4,
              {"code", "hello", "lead", "name", "placeholder", "ready", "role"}},
        Shape{"sanbo_genres", advisor::sanbo_genres, 8, {"code", "label"}},
        Shape{"taiwa_questions", knowledge::taiwa_questions, 33,
              {"no", "kata", "kata_label", "prompt", "why", "followup", "section", "subsection", "main_field",
               "fu_field", "ai_generated", "is_kata_start", "is_kata_end"}},
        Shape{"taiwa_nige_michi", knowledge::taiwa_nige_michi, 7, {}},
        Shape{"persona_sections", knowledge::persona_sections, 5, {}},
        Shape{"manabi_links", shell::manabi_links, 10, {"head", "name", "decided"}},
        Shape{"manabi_page_list", shell::manabi_page_list, 12, {"decided", "group", "sub", "title", "yt"}},
        Shape{"moshikizu_list", shell::moshikizu_list, 15, {"group", "id", "title"}},
        Shape{"help_screens", shell::help_screens, 10, {}}),
    [](const auto& test) { return std::string(test.param.command); });

// --- advisor -----------------------------------------------------------------

TEST(AdvisorTables, EnginesRunACBWithOnlyADefault) {
    Json engines = advisor::sanbo_engines();
    // The rows run by depth, not by letter, so C stands before B. Anything that takes an engine by
    // position depends on this order.
    EXPECT_EQ(column(engines, "code"), (std::vector<std::string>{"A", "C", "B"}));
    EXPECT_EQ(column(engines, "name"), (std::vector<std::string>{"FAST", "NORMAL", "DEEP"}));
    EXPECT_EQ(flagged(engines, "is_default"), std::vector<int>{1});
    EXPECT_EQ(flagged(engines, "ready"), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(text(engines.as_array()[0], "sub"), "速い・汎用AIが回答（既定）");
    // The constant and the flag on row 1 state the same default in two places and have to change
    // together.
    EXPECT_EQ(advisor::DEFAULT_ENGINE, "A");
}

TEST(AdvisorTables, AppIdsStayInsideAndKavoAnswersThroughDeep) {
    std::set<std::string_view> ids;
    for (const auto& e : advisor::engine_table()) {
        // An id is eight lowercase hexadecimal characters; the set then shows that no two engines
        // share one.
        EXPECT_EQ(e.app_id.size(), 8u);
        EXPECT_TRUE(std::all_of(e.app_id.begin(), e.app_id.end(),
                                [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }));
        ids.insert(e.app_id);
    }
    EXPECT_EQ(ids.size(), 3u);
    const auto agents = advisor::agent_table();
    // The first agent has no id of its own but carries that of the third engine, the one named
    // DEEP. The remaining agents have an empty id and are not ready.
    EXPECT_EQ(agents[0].app_id, advisor::engine_table()[2].app_id);
    for (std::size_t i = 1; i < agents.size(); ++i) EXPECT_TRUE(agents[i].app_id.empty());

    // Ids stay in the tables on the program's side: neither written answer may contain one, under
    // whatever key.
    std::string written = base::write_json(advisor::sanbo_engines()) + base::write_json(advisor::sanbo_agents());
    for (std::string_view id : ids) EXPECT_EQ(written.find(id), std::string::npos) << id;
}

TEST(AdvisorTables, AgentsWithOnlyKavoReadyAndHtmlUnchanged) {
    Json agents = advisor::sanbo_agents();
    EXPECT_EQ(column(agents, "code"), (std::vector<std::string>{"kavo", "sensei", "rireki", "gasshuku"}));
    EXPECT_EQ(flagged(agents, "ready"), std::vector<int>{1});
    const Json& kavo = agents.as_array()[0];
    EXPECT_EQ(text(kavo, "name"), "AI-Kavo");
    EXPECT_EQ(text(kavo, "role"), "経営コンサルタント ／ 時間の制限なし");
    // The greeting holds HTML tags, which must reach the page as they are; escaping them in the
    // table or in the writer would break this match.
    EXPECT_NE(base::write_json(kavo).find("\"hello\":\"こんにちは。経営の壁打ち相手、AI-Kavo です。<br><br>"
                                             "時間の制限はありません。<b>納得がいくまで</b>話してください。"),
              std::string::npos);
    EXPECT_EQ(text(agents.as_array()[3], "placeholder"), "とれる時間と、今日考えたいことを1つ。");
}

TEST(AdvisorTables, GenresInOrder) {
    Json genres = advisor::sanbo_genres();
    EXPECT_EQ(column(genres, "code"), (std::vector<std::string>{"keiei", "shukyaku", "uriage", "okane", "seisan",
                                                                 "hito", "ai", "sonota"}));
    // Compares the whole written row, so an additional member or a changed order would fail here
    // as well.
    EXPECT_EQ(base::write_json(genres.as_array().back()), R"({"code":"sonota","label":"その他"})");
}

// --- dialogue ----------------------------------------------------------------

TEST(DialogueTables, QuestionsNumberedWithBlockFlags) {
    Json qs = knowledge::taiwa_questions();
    const auto& a = qs.as_array();
    for (std::size_t i = 0; i < a.size(); ++i) {
        // The number is the position plus one, so inserting a question renumbers all that follow.
        EXPECT_EQ(member(a[i], "no"), Json(i + 1));
        const Json& kata = member(a[i], "kata");
        // The block number is stored as an unsigned 64-bit value; std::get throws for any other
        // type. It is narrowed for the label lookup.
        auto block = static_cast<std::uint8_t>(std::get<std::uint64_t>(kata.value));
        EXPECT_EQ(text(a[i], "kata_label"), knowledge::kata_label(block));
    }
    // Starts and ends must tile the 33 questions without gaps: block 1 is 1 to 5, block 2 is 6 to
    // 11, and so on up to block 7 with 29 to 33. Each end is one less than the next start.
    EXPECT_EQ(flagged(qs, "is_kata_start"), (std::vector<int>{1, 6, 12, 16, 23, 25, 29}));
    EXPECT_EQ(flagged(qs, "is_kata_end"), (std::vector<int>{5, 11, 15, 22, 24, 28, 33}));
    EXPECT_EQ(flagged(qs, "ai_generated"), (std::vector<int>{27, 28, 30, 31, 32, 33}));
}

TEST(DialogueTables, ChosenQuestionsExactly) {
    Json qs = knowledge::taiwa_questions();
    const auto& a = qs.as_array();
    // `no` is the question number counted from 1; the lookup below subtracts one to get the index.
    struct Case {
        int no;
        const char* key;
        const char* value;
    };
    for (const Case& c : {
             Case{1, "kata_label", "好きなお客さんを1人 捕まえる"},
             Case{1, "section", "顔（誰を思い浮かべているか）"},
             Case{1, "main_field", "名前"},
             Case{1, "why", "「理想の客」を頭の中で組み立てさせない。実在の1人から始めさせる。ここが決まらないと、"
                            "この後の32問が全部絵空事になります。"},
             Case{6, "prompt", "その人は今、何歳ですか。"},
             Case{25, "main_field", "名前"},
             Case{25, "section", "実在の3人（合成の材料）"},
             Case{29, "kata_label", "今作っているのはどちらか＋核心1行"},
             Case{33, "kata_label", "今作っているのはどちらか＋核心1行"},
             Case{33, "section", "核心（1行）"},
             Case{33, "subsection", ""},
             Case{33, "fu_field", "本人が同意するか"},
         })
        EXPECT_EQ(text(a[static_cast<std::size_t>(c.no - 1)], c.key), c.value) << "question " << c.no << " " << c.key;
    // Questions 29 and 33 lie in the same block but in different sections, so a section cannot be
    // derived from the block.
    EXPECT_NE(text(a[28], "section"), text(a[32], "section"));
    // The block is written as a bare number and the label follows it; the keys keep their written
    // order.
    EXPECT_TRUE(starts_with(base::write_json(a[32]), R"({"no":33,"kata":7,"kata_label":"今作っているのはどちらか＋核心1行",)"));
    EXPECT_NE(base::write_json(a[32]).find(R"("ai_generated":true,"is_kata_start":false,"is_kata_end":true})"),
              std::string::npos);
}

TEST(DialogueTables, WayOutsOnePerBlock) {
    Json texts = knowledge::taiwa_nige_michi();
    const auto& a = texts.as_array();
    // Blocks 3 and 4 deliberately have the same text, so the seven entries are not all distinct.
    EXPECT_EQ(a[2], a[3]);
    for (const Json& t : a) {
        ASSERT_TRUE(t.is_string());
        // Whoever joins these texts into a sentence has to supply the closing mark.
        EXPECT_FALSE(t.as_string().ends_with("。"));
    }
    EXPECT_TRUE(starts_with(a[0].as_string(), "思い浮かばないなら、この1週間で"));
    EXPECT_TRUE(a[6].as_string().ends_with("食えるかどうかで切ります"));
}

TEST(DialogueTables, PersonaSectionsArePairs) {
    Json sections = knowledge::persona_sections();
    std::vector<std::string> titles;
    std::vector<std::size_t> sizes;
    // Each section is an array of two, the title and then the list of its items, not an object
    // with keys.
    for (const Json& pair : sections.as_array()) {
        ASSERT_EQ(pair.as_array().size(), 2u);
        titles.push_back(pair.as_array()[0].as_string());
        sizes.push_back(pair.as_array()[1].as_array().size());
    }
    EXPECT_EQ(titles, (std::vector<std::string>{"デモグラフィック", "特徴", "ニーズ・ウォンツ", "知識",
                                                "カヴォ資料で足した 5 項目"}));
    EXPECT_EQ(sizes, (std::vector<std::size_t>{12, 7, 6, 3, 5}));
    std::string written = base::write_json(sections);
    EXPECT_TRUE(starts_with(written, R"([["デモグラフィック",["名前","年齢","性別",)"));
    EXPECT_NE(written.find(R"("問題解決のために実行してきたことは？"])"), std::string::npos);
    EXPECT_NE(written.find(R"("(法人の場合)お客さんが属する業界のトレンドは?"])"), std::string::npos);
    // The three brackets close the last item list, its pair and the outer list.
    EXPECT_TRUE(written.ends_with(R"("このペルソナの核心（1行）"]]])"));
}

// --- learning and help -------------------------------------------------------

TEST(LearningTables, LinksWithOnlyTheTwoYearStepUndecided) {
    Json links = shell::manabi_links();
    EXPECT_EQ(column(links, "head"),
              (std::vector<std::string>{"長期の人生設定", "5〜7年程度のビジネス目標", "2年程度の目標",
                                        "① 目標を決める", "② 粗利のギネスの線", "③ 目標純利益", "④ 必要粗利",
                                        "⑤ 粗利の配分", "⑥ 余裕度24", "＠の道のり"}));
    std::vector<int> decided = flagged(links, "decided");
    // Row 3 is the only one missing here, the same row that has an empty lesson id in the table.
    EXPECT_EQ(decided, (std::vector<int>{1, 2, 4, 5, 6, 7, 8, 9, 10}));
    EXPECT_TRUE(text(links.as_array()[2], "name").ends_with("（この段に当たる教材はまだ決めていません）"));
    EXPECT_TRUE(starts_with(base::write_json(links.as_array()[2]), R"({"head":"2年程度の目標","name":")"));
    EXPECT_TRUE(base::write_json(links.as_array()[2]).ends_with(R"(","decided":false})"));
}

TEST(LearningTables, LessonPagesWithTheRhythmRowsAsVideos) {
    Json pages = shell::manabi_page_list();
    EXPECT_EQ(flagged(pages, "yt"), (std::vector<int>{7, 8, 9, 10}));
    EXPECT_EQ(flagged(pages, "decided").size(), 12u);
    std::vector<std::string> groups = column(pages, "group");
    // The three counts add up to the twelve rows, so no row can belong to a fourth group.
    EXPECT_EQ(std::count(groups.begin(), groups.end(), "戦略"), 6);
    EXPECT_EQ(std::count(groups.begin(), groups.end(), "リズム"), 4);
    EXPECT_EQ(std::count(groups.begin(), groups.end(), "仕事"), 2);
    // Index 8 is the ninth row, one of the four flagged as videos above.
    EXPECT_EQ(base::write_json(pages.as_array()[8]),
              R"({"decided":true,"group":"リズム","sub":"前月確定・分配率・ズレの指摘・今月の一手",)"
              R"("title":"毎月 5 日 ── 月次決算（反省会）","yt":true})");
}

TEST(LearningTables, RowsShareLessonsWhereTheyTeachTheSameThing) {
    auto links = shell::manabi_link_table();
    auto pages = shell::manabi_page_table();
    // Pairs that must carry the same lesson id. The indexes count from 0, unlike the row numbers
    // in the flag tests.
    struct Same {
        std::string_view a, b;
    };
    for (const Same& s : {
             Same{links[3].lesson_id, links[4].lesson_id}, Same{links[3].lesson_id, links[6].lesson_id},
             Same{links[3].lesson_id, links[7].lesson_id}, Same{links[5].lesson_id, pages[11].lesson_id},
             Same{links[9].lesson_id, pages[0].lesson_id}, Same{links[9].lesson_id, pages[1].lesson_id},
             Same{links[9].lesson_id, pages[4].lesson_id}, Same{pages[2].lesson_id, pages[5].lesson_id},
             Same{pages[3].lesson_id, pages[10].lesson_id},
         })
        EXPECT_EQ(s.a, s.b);
    // Link rows that share a lesson share its title; distinct lessons otherwise.
    std::set<std::string_view> lessons;
    for (const auto& r : links) {
        // Compares every row with every other, so changing the title of one row that shares a
        // lesson fails until its partners follow.
        for (const auto& o : links)
            if (r.lesson_id == o.lesson_id) {
                EXPECT_EQ(r.name, o.name);
            }
        // The undecided row has no lesson, and its empty id must not count as one.
        if (!r.lesson_id.empty()) lessons.insert(r.lesson_id);
    }
    for (const auto& p : pages)
        if (p.lesson_id != shell::VIDEO_MARKER) lessons.insert(p.lesson_id);
    // The link rows give six lessons: rows 0, 1, 5, 8 and 9, and the one shared by 3, 4, 6 and 7.
    // The pages add two, one for rows 2 and 5 and one for rows 3 and 10; their other lessons are
    // already among the links.
    EXPECT_EQ(lessons.size(), 8u);
    EXPECT_TRUE(links[2].lesson_id.empty());
}

TEST(LearningTables, StudyVideosInThreeGroups) {
    Json videos = shell::moshikizu_list();
    std::vector<std::string> groups = column(videos, "group");
    std::vector<std::string> expected;
    // The groups must be contiguous and in this order, 5 + 6 + 4 = 15 rows; a count per group
    // would not notice a misplaced row.
    expected.insert(expected.end(), 5, "勉強会");
    expected.insert(expected.end(), 6, "お金・会計編");
    expected.insert(expected.end(), 4, "戦略として読む");
    EXPECT_EQ(groups, expected);
    std::vector<std::string> ids = column(videos, "id");
    // A set drops duplicates, so 15 entries mean that no video is listed twice.
    EXPECT_EQ(std::set<std::string>(ids.begin(), ids.end()).size(), 15u);
    for (const auto& id : ids) EXPECT_EQ(id.size(), 11u) << id;
}

TEST(LearningTables, HelpScreensAreTheKeysOnly) {
    EXPECT_EQ(base::write_json(shell::help_screens()),
              R"(["top","bunseki","kokyaku","sanbo","getsuji","settings","jisha","manabi","aikoza","yobo"])");
    auto help = shell::help_page_table();
    // The "manabi" and "top" screens open the same page, which is why ten keys lead to only nine
    // distinct pages below.
    EXPECT_EQ(help[7].page_id, help[0].page_id);
    std::set<std::string_view> ids;
    for (const auto& r : help) ids.insert(r.page_id);
    EXPECT_EQ(ids.size(), 9u);
}

TEST(LearningTables, CourseSiteIdsNeverReachThePage) {
    // One joined text of the three answers, so each id needs a single search.
    std::string written = base::write_json(shell::manabi_links()) +
                          base::write_json(shell::manabi_page_list()) +
                          base::write_json(shell::help_screens());
    std::vector<std::string_view> ids;
    // Empty ids are left out because an empty text is found in any string and would fail the check
    // below.
    for (const auto& r : shell::manabi_link_table())
        if (!r.lesson_id.empty()) ids.push_back(r.lesson_id);
    // The marker stands where a video row has no lesson id, so it is not something to keep back.
    for (const auto& r : shell::manabi_page_table())
        if (r.lesson_id != shell::VIDEO_MARKER) ids.push_back(r.lesson_id);
    for (const auto& r : shell::help_page_table()) ids.push_back(r.page_id);
    for (std::string_view id : ids) EXPECT_EQ(written.find(id), std::string::npos) << id;
}

}  // namespace
