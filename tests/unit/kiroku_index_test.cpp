/*
 * Tests the rebuild that turns note files into rows of the kiroku_fts table, and the helpers that
 * choose a note's title, date and chunks. The fixture points HOME and the two folder settings at a
 * temporary tree; a test writes notes there, sends kiroku_reindex through the command dispatcher
 * and compares the reply text. Many tests then read the table back over a separate connection,
 * which shows what was really committed. Clock and time zone are fixed first, because replies
 * carry the local time of the rebuild. The KirokuDocument tests call the text helpers directly on
 * literal strings.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "app/command_table.hpp"
#include "base/clock.hpp"
#include "call_driver.hpp"
#include "knowledge/kiroku_document.hpp"
#include "knowledge/kiroku_index.hpp"
#include "knowledge/kiroku_sources.hpp"
#include "store/db.hpp"
#include "store/query.hpp"
#include "test_env.hpp"

namespace fs = std::filesystem;
using namespace knowledge;
using test_support::spit;

using test_support::repeat;
using test_support::spit_into;

namespace {

// A home folder with the notes folders under the drive "Cloud" and the
// workspace "me".
struct NotesHome : ::testing::Test {
    // Members are built from top to bottom and later ones use earlier ones: the paths need the
    // temporary folder, home_var needs home, and the dispatcher takes the addresses of state and
    // app. Keep this order when adding a member.
    test_support::TempFolder folder{"kiroku"};
    fs::path home = folder / "home";
    fs::path claude = home / "Cloud" / "me" / ".claude";
    fs::path memory = claude / "memory";
    fs::path session_log = claude / "session-log";
    fs::path obsidian = home / "Cloud" / "obsidian-vault" / "History";
    test_support::EnvVar home_var{"HOME", home.c_str()};
    test_support::EnvVar drive_var{"TORVANEL_NOTES_DRIVE", "Cloud"};
    test_support::EnvVar workspace_var{"TORVANEL_NOTES_WORKSPACE", "me"};
    // The expected replies hold local time: 1,797,345,000 seconds is 2026-12-15 14:30 in UTC and
    // therefore 23:30 in Tokyo.
    test_support::EnvVar tz{"TZ", "Asia/Tokyo"};
    store::AppState state{(folder / "config" / "torvanel.db").string()};
    shell::AppHandle app;
    dispatch::Dispatcher d{app::command_table(), {&state, &app}};

    void SetUp() override { base::fix_now_for_tests(base::Clock::from_time_t(1'797'345'000)); }
    // The fixed time belongs to the whole process, so it is cleared here to keep it out of tests
    // that run later in the same program.
    void TearDown() override { base::fix_now_for_tests(std::nullopt); }
    // Gives the outcome as one line, "ok" with the JSON or "error" with the quoted message, so
    // that a test compares the full reply and also notices a field too many.
    std::string call(const char* name, const char* args = "{}") {
        return tools::reply_line(tools::call(d, name, args));
    }

    struct Row {
        std::string title, body, source, path;
        std::optional<std::string> date;
    };
    // Rows come in rowid order, so the chunks of a note can be checked one after another. The
    // connection is opened anew for each call and sees only what the command has committed.
    std::vector<Row> rows() {
        auto db = store::open_torvanel_db(state.db_path);
        EXPECT_TRUE(db);
        auto stmt = store::Stmt::prepare(*db, "SELECT title, body, source, path, doc_date FROM kiroku_fts ORDER BY rowid");
        EXPECT_TRUE(stmt);
        auto all = store::query_all<Row>(*stmt, [](store::Row r) -> store::RowRead<Row> {
            return Row{store::text_or_empty(r, 0), store::text_or_empty(r, 1), store::text_or_empty(r, 2),
                       store::text_or_empty(r, 3), *store::read_opt_text(r, 4)};
        });
        EXPECT_TRUE(all);
        return all ? *all : std::vector<Row>{};
    }
    // Matches on the full path as text and gives one entry per chunk, so the size of the result is
    // the number of chunks the note was cut into.
    std::vector<Row> rows_of(const fs::path& file) {
        std::vector<Row> out;
        for (auto& r : rows())
            if (r.path == file.string()) out.push_back(r);
        return out;
    }
};

TEST_F(NotesHome, FolderNamesAreSettingsWithBuiltInValues) {
    EXPECT_EQ(notes_drive_folder(), "Cloud");
    EXPECT_EQ(notes_workspace_folder(), "me");
    // The settings are read at each call, so a change in the middle of a test shows at once. An
    // empty value falls back to the built-in name, just as an absent one does.
    test_support::EnvVar no_drive("TORVANEL_NOTES_DRIVE", nullptr);
    test_support::EnvVar empty_workspace("TORVANEL_NOTES_WORKSPACE", "");
    EXPECT_EQ(notes_drive_folder(), "Drive");
    EXPECT_EQ(notes_workspace_folder(), "workspace");
}

TEST_F(NotesHome, NoFoldersAndNoHome) {
    EXPECT_EQ(call("kiroku_status"), R"(ok {"chunk_count":0,"doc_count":0,"indexed_at":null,"sources_found":[]})");
    EXPECT_EQ(call("kiroku_reindex"), R"(ok {"chunk_count":0,"doc_count":0,"skipped":0,"sources_found":[]})");
    // A rebuild that finds no folder still succeeds and records its time. That is how "never
    // indexed" (null) differs from "indexed, nothing there".
    EXPECT_EQ(call("kiroku_status"),
              R"(ok {"chunk_count":0,"doc_count":0,"indexed_at":"2026-12-15 23:30:00","sources_found":[]})");
    fs::create_directories(memory);
    // The memory folder exists by now, so the empty list can only come from the absent HOME.
    test_support::EnvVar no_home("HOME", nullptr);
    EXPECT_TRUE(kiroku_source_folders().empty());
}

TEST_F(NotesHome, ReindexCountsTheFixtureExactly) {
    // memory: found at depth 0 to 3; MEMORY.md, a blank and a non-UTF-8 file skipped
    spit_into(memory / "MEMORY.md", "# 索引\n");
    // Differs from MEMORY.md in case alone and is indexed, so the exclusion compares case. The two
    // files need a file system that keeps such names apart.
    spit_into(memory / "memory.md", "# 小文字の名前\n本文\n");
    spit_into(memory / "a" / "b" / "c" / "depth3.md", "三段下\n");
    // One folder too deep. Like UPPER.MD and long.markdown below, it is never a candidate and so
    // does not raise the skipped count.
    spit_into(memory / "a" / "b" / "c" / "d" / "depth4.md", "四段下は読まない\n");
    spit_into(memory / "blank.md", " \n\u3000\t\n");
    spit_into(memory / "broken.md", "\x82\xa0\x82\xa2 Shift_JIS\n");
    spit_into(memory / "UPPER.MD", "拡張子が大文字\n");
    spit_into(memory / "long.markdown", "拡張子が長い\n");
    spit_into(memory / "exact.md", repeat("x", 8'192));
    spit_into(memory / "over.md", repeat("y", 8'193));
    std::string line100 = repeat("z", 100) + "\n";
    spit_into(memory / "lines.md", repeat(line100, 400));
    spit_into(memory / "_archive" / "old.md", "# 退避した記録\n2023年12月1日のこと\n");
    spit_into(memory / "name-\xff.md", "名前が UTF-8 でない\n");
    // session-log and obsidian; agent-memory does not exist
    spit_into(session_log / "2024-03-07-log.md", "作業ログ\n");
    spit_into(obsidian / "note.md", "---\ndate: 2024-13-45\n---\n# 日付\n");

    // Seven notes from memory and one from each of the other two folders make nine. All give one
    // chunk except lines.md, which gives three, hence eleven.
    EXPECT_EQ(call("kiroku_reindex"),
              R"(ok {"chunk_count":11,"doc_count":9,"skipped":3,"sources_found":["memory","session-log","obsidian"]})");
    EXPECT_EQ(call("kiroku_status"),
              R"(ok {"chunk_count":11,"doc_count":9,"indexed_at":"2026-12-15 23:30:00","sources_found":["memory","session-log","obsidian"]})");

    auto exact = rows_of(memory / "exact.md");
    ASSERT_EQ(exact.size(), 1u);
    EXPECT_EQ(exact[0].body, repeat("x", 8'192));
    auto over = rows_of(memory / "over.md");
    ASSERT_EQ(over.size(), 1u);
    // At 8,192 bytes a text is stored untouched, as exact.md shows. One byte more and it is put
    // together again line by line, each line ending in a line feed, even where the file had none.
    EXPECT_EQ(over[0].body, repeat("y", 8'193) + "\n");
    auto lines = rows_of(memory / "lines.md");
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].body, repeat(line100, 163));
    EXPECT_EQ(lines[0].body.size(), 16'463u);
    EXPECT_EQ(lines[1].body, repeat(line100, 163));
    EXPECT_EQ(lines[2].body, repeat(line100, 74));
    EXPECT_EQ(lines[0].title, "lines");

    auto archived = rows_of(memory / "_archive" / "old.md");
    ASSERT_EQ(archived.size(), 1u);
    // A note below _archive carries its own source label, so a reader of the hits can tell it from
    // a current one.
    EXPECT_EQ(archived[0].source, "memory（退避済み）");
    EXPECT_EQ(archived[0].title, "退避した記録");
    EXPECT_EQ(archived[0].date, "2023-12-01");
    EXPECT_EQ(rows_of(memory / "memory.md")[0].source, "memory");

    auto dated = rows_of(session_log / "2024-03-07-log.md");
    ASSERT_EQ(dated.size(), 1u);
    EXPECT_EQ(dated[0].date, "2024-03-07");
    EXPECT_EQ(dated[0].source, "session-log");
    // A date written with hyphens is checked for its shape only, so month 13 and day 45 are stored
    // as they stand.
    EXPECT_EQ(rows_of(obsidian / "note.md")[0].date, "2024-13-45");
    EXPECT_EQ(rows_of(memory / "a" / "b" / "c" / "depth3.md").size(), 1u);

    // The name that is not UTF-8 is stored with a replacement character.
    auto all = rows();
    auto odd = std::find_if(all.begin(), all.end(), [](const Row& r) { return r.path.ends_with("name-\uFFFD.md"); });
    ASSERT_NE(odd, all.end());
    // The text has no heading or title field, and a name that is not UTF-8 cannot serve as the
    // title, so the fixed placeholder is used.
    EXPECT_EQ(odd->title, "(名前なし)");

    // A second rebuild replaces the rows instead of adding to them.
    fs::remove(memory / "lines.md");
    // Without the three chunks of lines.md, 11 becomes 8 and nine notes become eight. Rows added
    // to the old ones would have made 19.
    EXPECT_EQ(call("kiroku_reindex"),
              R"(ok {"chunk_count":8,"doc_count":8,"skipped":3,"sources_found":["memory","session-log","obsidian"]})");
    EXPECT_EQ(rows().size(), 8u);
}

// A FIFO would hold the open, a device never ends, a huge note would fill
// the memory: none of them is read, each counts as skipped.
TEST_F(NotesHome, FilesThatAreNoPlainNotesOfABoundedSizeAreSkipped) {
    spit_into(memory / "note.md", "# 普通の記録\n本文\n");
    ASSERT_EQ(::mkfifo((memory / "fifo.md").c_str(), 0600), 0);
    fs::create_symlink("/dev/zero", memory / "zero.md");
    fs::create_symlink("/dev/urandom", memory / "urandom.md");
    fs::create_directories(session_log);
    spit(session_log / "over-bound.md", "記録\n");
    // One byte above the bound, to test the exact edge. The size is set without writing the
    // content.
    fs::resize_file(session_log / "over-bound.md", kMaxNoteBytes + 1);
    spit(session_log / "huge.md", "記録\n");
    // The operand is 64 bits wide because 3 << 30 does not fit a 32-bit int.
    fs::resize_file(session_log / "huge.md", std::uint64_t{3} << 30);

    // Three files of memory and two of session-log are skipped. session-log is still listed
    // although none of its notes was indexed: sources_found names the folders found, not those
    // that gave rows.
    EXPECT_EQ(call("kiroku_reindex"),
              R"(ok {"chunk_count":1,"doc_count":1,"skipped":5,"sources_found":["memory","session-log"]})");
    EXPECT_EQ(rows_of(memory / "note.md").size(), 1u);
}

// Links are followed, but a folder is walked once within its source
// folder: a loop back up and a second link to a folder add nothing. A
// second source folder that links into the first walks it on its own.
TEST_F(NotesHome, AFolderReachedTwiceIsWalkedOnce) {
    spit_into(memory / "top.md", "上の記録\n");
    spit_into(memory / "sub" / "inner.md", "下の記録\n");
    fs::create_directory_symlink(memory, memory / "sub" / "loop");
    fs::create_directory_symlink(memory / "sub", memory / "again");
    fs::create_directories(session_log);
    // Through this link session-log reaches inner.md, and from there through "loop" also top.md.
    // Both notes are therefore indexed again under the second source, which makes four rows.
    fs::create_directory_symlink(memory / "sub", session_log / "shared");

    EXPECT_EQ(call("kiroku_reindex"),
              R"(ok {"chunk_count":4,"doc_count":4,"skipped":0,"sources_found":["memory","session-log"]})");
    // Compares file names, not paths: the stored path depends on whether "sub" or "again" is met
    // first, and the order of a directory listing is not fixed.
    std::vector<std::string> found;
    for (const auto& r : rows()) found.push_back(r.source + " " + fs::path(r.path).filename().string());
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, (std::vector<std::string>{"memory inner.md", "memory top.md", "session-log inner.md",
                                               "session-log top.md"}));
}

TEST_F(NotesHome, AFailedRebuildLeavesTheIndexAndItsStateAsTheyWere) {
    spit_into(memory / "first.md", "最初の記録\n");
    ASSERT_EQ(call("kiroku_reindex"), R"(ok {"chunk_count":1,"doc_count":1,"skipped":0,"sources_found":["memory"]})");
    {
        // The trigger is stored in the database file, so it also acts on the connection the
        // command opens later. The block closes this connection first.
        auto db = store::open_torvanel_db(state.db_path);
        ASSERT_TRUE(db);
        // RAISE(ABORT) undoes only the statement that fired the trigger. The rows deleted and
        // inserted before it come back only if the rebuild does everything in one transaction and
        // rolls it back.
        ASSERT_TRUE(store::run_script(*db, R"(
            CREATE TRIGGER refuse_state BEFORE UPDATE ON kiroku_index_state BEGIN SELECT RAISE(ABORT, 'state refused'); END;)"));
    }
    spit_into(memory / "second.md", "二つ目の記録\n");
    // A later time, so that a state row written in spite of the failure would show in indexed_at.
    base::fix_now_for_tests(base::Clock::from_time_t(1'797'400'000));
    EXPECT_EQ(call("kiroku_reindex"), R"(error "DB エラー: state refused")");
    auto left = rows();
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0].path, (memory / "first.md").string());
    EXPECT_EQ(call("kiroku_status"),
              R"(ok {"chunk_count":1,"doc_count":1,"indexed_at":"2026-12-15 23:30:00","sources_found":["memory"]})");
}

TEST_F(NotesHome, AnOpenFailureIsTheOpenersText) {
    // /dev/null is not a directory, so no file can be opened below it. The dispatcher holds the
    // address of state, so the new path counts from the next call.
    state.db_path = "/dev/null/torvanel.db";
    auto reply = call("kiroku_reindex");
    EXPECT_TRUE(reply.starts_with("error \"その他: ")) << reply;
    EXPECT_EQ(call("kiroku_status"), reply);
}

TEST(KirokuDocument, Titles) {
    struct Case {
        std::string text, file, title;
    };
    // The first non-empty "description:" or "title:" line wins, whichever comes first, but only
    // within the first 20 lines and in lower case. Next comes a "# " heading within the first 60
    // lines, then the file name without its last extension. "##" and "#" without a space are no
    // headings, and a full-width space before the mark is ignored.
    const Case cases[] = {
        {"---\ndescription: \"引用符つき\"\ntitle: 後の題\n---\n", "a.md", "引用符つき"},
        {"title: 先\ndescription: 後\n", "a.md", "先"},
        {"description:   \ntitle: 空の説明は飛ばす\n", "a.md", "空の説明は飛ばす"},
        {"description: \"\"\n# 見出し\n", "a.md", "見出し"},
        {"## 二段目だけ\n本文\n", "only-h2.md", "only-h2"},
        {"#   \n#見出しでない\n# 本当の見出し\n", "a.md", "本当の見出し"},
        {"\u3000# 字下げの見出し\n", "a.md", "字下げの見出し"},
        {repeat("行\n", 20) + "title: 21行目\n# 見出し\n", "a.md", "見出し"},
        {repeat("行\n", 60) + "# 61行目\n", "x.y.md", "x.y"},
        {"Title: 大文字\n", "b.md", "b"},
        {"本文だけ\n", "\xff.md", "(名前なし)"},
    };
    for (const auto& c : cases) EXPECT_EQ(kiroku_title(c.text, c.file), c.title) << c.text;
}

TEST(KirokuDocument, Dates) {
    struct Case {
        std::string text, file;
        std::optional<std::string> date;
    };
    // The order is the "date:" line, the file name, then the text; a value of the wrong shape,
    // such as 2024/05/03, passes the choice on. The eight-digit and the 年月日 forms are checked for
    // range, unlike the hyphen form: 20241307 gives nothing, and 13月, 32日 and 123日 are passed over
    // until 2020年1月2日 becomes 2020-01-02. The limit counts characters, not bytes: 3,990 + 10 just
    // fits 4,000, while 3,995 + 10 cuts the date off.
    const Case cases[] = {
        {"date: 2024-05-03\n", "a.md", "2024-05-03"},
        {"date: \"2024-13-45\"\n", "a.md", "2024-13-45"},
        {"date: 2024/05/03\n", "note-20240102.md", "2024-01-02"},
        {"date: 2024/05/03\n本文 2023-01-09\n", "a.md", "2023-01-09"},
        {"本文\n", "2024-03-07 会議.md", "2024-03-07"},
        {"本文\n", "x-20241307.md", std::nullopt},
        {"本文\n", "120240105.md", "2024-01-05"},
        {"本文 2023年12月1日 のこと\n", "a.md", "2023-12-01"},
        {"本文 2023年 12月1日 と 2023年12月1 日\n", "a.md", std::nullopt},
        {"2023年13月1日、2022年5月32日、2021年3月123日、2020年1月2日\n", "a.md", "2020-01-02"},
        {"1999-01-01 は 20 で始まらない\n", "a.md", std::nullopt},
        {repeat("あ", 3'995) + "2024-01-01", "a.md", std::nullopt},  // past 4,000 characters
        {repeat("あ", 3'990) + "2024-01-01", "a.md", "2024-01-01"},
    };
    for (const auto& c : cases) EXPECT_EQ(kiroku_document_date(c.text, c.file), c.date) << c.text.substr(0, 60);
    EXPECT_EQ(kiroku_doc_date("x2024-13-45y"), "2024-13-45");
    EXPECT_EQ(kiroku_doc_date(""), std::nullopt);
}

TEST(KirokuDocument, Chunks) {
    std::string crlf = repeat("行の中身です\r\n", 600);  // 12,000 bytes as read
    auto chunks = kiroku_chunks(crlf);
    ASSERT_EQ(chunks.size(), 1u);
    // The limit of 8,192 is in bytes: this text has only 4,800 characters but 12,000 bytes, so it
    // is put together again and its CRLF ends become line feeds. The short text below keeps its
    // CRLF.
    EXPECT_EQ(chunks[0], repeat("行の中身です\n", 600));
    EXPECT_EQ(kiroku_chunks("短い\r\n本文\r\n"), std::vector<std::string>{"短い\r\n本文\r\n"});

    std::string section = repeat(repeat("s", 99) + "\n", 50);  // 5,000 bytes
    std::string text = "## 一\n" + section + "## 二\n" + section + "## 三\n" + section;
    auto by_heading = kiroku_chunks(text);
    // The whole text is 15,021 bytes, less than the size at which the long run of lines above was
    // cut, so these cuts come from the "## " headings. Each heading opens its chunk and stays with
    // its section.
    ASSERT_EQ(by_heading.size(), 3u);
    EXPECT_TRUE(by_heading[1].starts_with("## 二\n"));
    EXPECT_TRUE(by_heading[2].starts_with("## 三\n"));

    std::string one_long_line = "前\n" + repeat("w", 20'000) + "\n後\n" + repeat("v", 8'192);
    auto long_line = kiroku_chunks(one_long_line);
    // A line is never split: the first chunk grows to 20,005 bytes because the long line has to be
    // taken whole. The second ends in a line feed that the text itself lacks.
    ASSERT_EQ(long_line.size(), 2u);
    EXPECT_EQ(long_line[0], "前\n" + repeat("w", 20'000) + "\n");
    EXPECT_EQ(long_line[1], "後\n" + repeat("v", 8'192) + "\n");

    // Only white space after the last cut: nothing more.
    std::string tail_blank = repeat(repeat("t", 99) + "\n", 164) + "   \n";
    // 164 lines of 100 bytes are 16,400 bytes, enough to close a chunk. A blank chunk after it
    // would be a row that no question could find.
    EXPECT_EQ(kiroku_chunks(tail_blank).size(), 1u);
}

}  // namespace
