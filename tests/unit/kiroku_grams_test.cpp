#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "knowledge/kiroku_grams.hpp"
#include "knowledge/kiroku_index.hpp"
#include "knowledge/kiroku_search.hpp"
#include "store/db.hpp"
#include "store/query.hpp"
#include "test_env.hpp"

namespace fs = std::filesystem;
using namespace knowledge;

using test_support::repeat;
using test_support::spit_into;

namespace {

// Notes whose characters sit where a short-term table could go wrong: terms
// split by line feeds, punctuation, wildcards and quotes, letters in both
// cases, full-width letters, kana beside kanji, a term at the very end of a
// chunk, and a long note cut into chunks that all hold the same words.
void write_notes(const fs::path& memory) {
    spit_into(memory / "uriage.md", "# 月次\n今月の売上は先月より伸びた。\n売\n上は別の行。\n");
    spit_into(memory / "ascii.md", "AI に聞いた。Ok です。\n\"AB\" と 'cd' と a%b と a_b と x\ny。\n");
    spit_into(memory / "zenkaku.md", "ａｉ は全角。ＡＢ も。テストを回す。\n");
    spit_into(memory / "kana.md", "カナの列: テスト、ツール。最後に粗利\n");
    spit_into(memory / "end.md", "終わりに売");
    std::string long_note = "# 長い記録\n";
    for (int i = 0; i < 4; ++i)
        long_note += "## 節" + std::to_string(i) + "\n" + repeat("売上と粗利の話。ab と AB。\n", 200);
    spit_into(memory / "long.md", long_note);
    spit_into(memory / "other.md", "関係のない話。%_\"' だけ。\n");
}

std::vector<KirokuHit> found(const store::Db& db, std::string_view question, std::size_t wanted) {
    auto hits = search_kiroku(db, question, wanted);
    EXPECT_TRUE(hits) << store::message(hits.error());
    return hits ? *hits : std::vector<KirokuHit>{};
}

bool in_step(const store::Db& db) {
    auto r = kiroku_grams_in_step(db);
    EXPECT_TRUE(r) << store::message(r.error());
    return r && *r;
}

std::string chunk_count(const store::Db& db) {
    auto stmt = store::Stmt::prepare(db, "SELECT count(*) FROM kiroku_fts");
    EXPECT_TRUE(stmt);
    auto n = store::query_one<std::int64_t>(*stmt, [](store::Row r) { return store::read_integer(r, 0); });
    return n ? std::to_string(*n) : "?";
}

struct NotesIndex : ::testing::Test {
    test_support::TempFolder folder{"kiroku-grams"};
    fs::path home = folder / "home";
    fs::path memory = home / "Cloud" / "me" / ".claude" / "memory";
    test_support::EnvVar home_var{"HOME", home.c_str()};
    test_support::EnvVar drive_var{"TORVANEL_NOTES_DRIVE", "Cloud"};
    test_support::EnvVar workspace_var{"TORVANEL_NOTES_WORKSPACE", "me"};
    std::string db_path = (folder / "torvanel.db").string();

    store::Db open() {
        auto db = store::open_torvanel_db(db_path);
        EXPECT_TRUE(db) << (db ? "" : store::message(db.error()));
        return db ? std::move(*db) : store::Db{};
    }
    void reindex(const store::Db& db) {
        auto r = reindex_kiroku(db);
        ASSERT_TRUE(r) << store::message(r.error());
    }
};

const char* const kQuestions[] = {"売上", "売", "上", "粗利", "ab", "AB", "Ab", "cd", "ai", "ＡＢ", "テス", "ツー",
                                  "xy",   "鰻丼", "利", "売上の推移", "ai の AB", "a%b", "a_b", "終わ"};

TEST(KirokuGrams, SequencesOfOneBody) {
    struct Case {
        const char* text;
        const char* grams;
    };
    const Case cases[] = {
        {"", ""},
        {"Ab", "a ab b"},
        {"a\nb", "a b"},                       // no sequence across a line feed
        {"a%b_c\"d'e f", "a b c d e f"},       // nor across punctuation or a space
        {"AB ab", "a ab b"},                   // letters in one case, each sequence once
        {"ＡＢ", "Ａ ＡＢ Ｂ"},                // full-width letters as they stand
        {"売上a", "a 上 上a 売 売上"},         // byte order
        {"x。y", "x x。 y 。 。y"},            // non-ASCII punctuation is a character like any other
    };
    for (const auto& c : cases) EXPECT_EQ(kiroku_grams(c.text), c.grams) << c.text;
    for (const char* term : {"売", "売上", "ab", "1a", "ＡＢ"}) EXPECT_TRUE(kiroku_grams_serve(term)) << term;
    for (const char* term : {"", "売上高", "a%", "a_", "a\"", "a "}) EXPECT_FALSE(kiroku_grams_serve(term)) << term;
}

TEST_F(NotesIndex, TheTableFindsWhatTheScanFinds) {
    write_notes(memory);
    store::Db db = open();
    reindex(db);
    ASSERT_TRUE(in_step(db));
    std::vector<std::vector<KirokuHit>> listed;
    for (const char* q : kQuestions)
        for (std::size_t wanted : {1u, 2u, 5u, 50u}) listed.push_back(found(db, q, wanted));
    // Without the table's mark the same questions read every chunk.
    ASSERT_TRUE(store::run_script(db, "DELETE FROM kiroku_grams_state;"));
    ASSERT_FALSE(in_step(db));
    std::size_t i = 0;
    for (const char* q : kQuestions)
        for (std::size_t wanted : {1u, 2u, 5u, 50u}) EXPECT_EQ(listed[i++], found(db, q, wanted)) << q << " " << wanted;
    // The table is not trivially empty: the questions above do find notes.
    EXPECT_EQ(found(db, "売上", 50).size(), 2u);
    EXPECT_EQ(found(db, "終わ", 5).size(), 1u);
}

// Long notes cut into many chunks, every one of which holds the searched
// words: the table's answer reaches the wanted count of notes, as the
// scan's does, and both answer the same notes in the same order.
TEST_F(NotesIndex, NotesOfManyChunksGiveTheWantedCountOfNotes) {
    for (int n = 0; n < 8; ++n) {
        std::string note = "# 手順" + std::to_string(n) + "\n";
        for (int c = 0; c < 5; ++c) note += "## 節" + std::to_string(c) + "\n" + repeat("初期の設定を AB で確かめる。\n", 160);
        spit_into(memory / ("note-" + std::to_string(n) + ".md"), note);
    }
    store::Db db = open();
    reindex(db);
    ASSERT_TRUE(in_step(db));
    ASSERT_EQ(chunk_count(db), "40");
    const char* const questions[] = {"設定", "初期", "ab"};
    const std::size_t counts[] = {1, 5, 8, 50};
    std::vector<std::vector<KirokuHit>> listed;
    for (const char* q : questions)
        for (std::size_t wanted : counts) {
            listed.push_back(found(db, q, wanted));
            std::set<std::string> notes;
            for (const auto& h : listed.back()) notes.insert(h.path);
            EXPECT_EQ(notes.size(), std::min<std::size_t>(wanted, 8)) << q << " " << wanted;
            EXPECT_EQ(listed.back().size(), notes.size()) << q << " " << wanted;
        }
    ASSERT_TRUE(store::run_script(db, "DELETE FROM kiroku_grams_state;"));
    ASSERT_FALSE(in_step(db));
    std::size_t i = 0;
    for (const char* q : questions)
        for (std::size_t wanted : counts) EXPECT_EQ(listed[i++], found(db, q, wanted)) << q << " " << wanted;
}

TEST_F(NotesIndex, AFileFromBeforeTheTableIsSearchedUntilTheNextRebuild) {
    write_notes(memory);
    std::vector<KirokuHit> before;
    {
        store::Db db = open();
        reindex(db);
        before = found(db, "売上", 50);
        ASSERT_EQ(before.size(), 2u);
        // What a program without the table leaves: the index and its state alone.
        ASSERT_TRUE(store::run_script(db, "DROP TABLE kiroku_grams; DROP TABLE kiroku_grams_state;"));
    }
    store::Db db = open();
    EXPECT_FALSE(in_step(db));
    EXPECT_EQ(found(db, "売上", 50), before);
    EXPECT_EQ(found(db, "粗利", 50).size(), 2u);
    reindex(db);
    EXPECT_TRUE(in_step(db));
    EXPECT_EQ(found(db, "売上", 50), before);
    auto state = read_kiroku_index_state(db);
    ASSERT_TRUE(state);
    EXPECT_EQ(state->doc_count, 7u);
    EXPECT_EQ(std::to_string(state->chunk_count), chunk_count(db));
}

TEST_F(NotesIndex, ARebuildByAProgramWithoutTheTableIsNotTrustedToIt) {
    spit_into(memory / "a.md", "売上の記録\n");
    store::Db db = open();
    reindex(db);
    ASSERT_TRUE(in_step(db));
    // Such a program empties and refills the index and writes its state row,
    // leaving the short-term table as it was.
    ASSERT_TRUE(store::run_script(db, R"(
        DELETE FROM kiroku_fts;
        INSERT INTO kiroku_fts (title, body, source, path, doc_date) VALUES ('昼', '鰻丼を食べた', 'memory', '/n/b.md', NULL);
        UPDATE kiroku_index_state SET indexed_at = '2099-01-01 00:00:00';)"));
    EXPECT_FALSE(in_step(db));
    auto hits = found(db, "鰻丼", 5);
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits[0].path, "/n/b.md");
    EXPECT_TRUE(found(db, "売上", 5).empty());
    reindex(db);
    EXPECT_TRUE(in_step(db));
    EXPECT_TRUE(found(db, "鰻丼", 5).empty());
    EXPECT_EQ(found(db, "売上", 5).size(), 1u);
}

TEST_F(NotesIndex, AFailedRebuildLeavesTheTableInStep) {
    spit_into(memory / "a.md", "売上の記録\n");
    store::Db db = open();
    reindex(db);
    ASSERT_TRUE(store::run_script(db, R"(
        CREATE TRIGGER refuse_state BEFORE UPDATE ON kiroku_index_state BEGIN SELECT RAISE(ABORT, 'state refused'); END;)"));
    spit_into(memory / "b.md", "粗利の記録\n");
    EXPECT_FALSE(reindex_kiroku(db));
    EXPECT_TRUE(in_step(db));
    EXPECT_EQ(found(db, "売上", 5).size(), 1u);
    EXPECT_TRUE(found(db, "粗利", 5).empty());
}

}  // namespace
