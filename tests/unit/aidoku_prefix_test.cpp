/*
 * Checks the block of recent consultation titles that is put in front of a conversation, from the
 * finished text down to the helpers that pick the entries. Sessions are gathered from the readable
 * scans, put newest first, cut by a date window and then by a number of entries. The window counts
 * back from the current day, so the fixture fixes the clock for its tests. The last test takes the
 * whole way, from history files on disk and a saved folder list to the command's reply.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <limits>
#include <string>
#include <vector>

#include "app/command_table.hpp"
#include "base/clock.hpp"
#include "base/json.hpp"
#include "call_driver.hpp"
#include "knowledge/aidoku_config.hpp"
#include "knowledge/aidoku_lists.hpp"
#include "knowledge/aidoku_prefix.hpp"
#include "knowledge/consultation_text.hpp"
#include "test_env.hpp"

namespace fs = std::filesystem;
using namespace knowledge;

namespace {

// Compared in full, down to the closing newline after which the first entry starts directly.
constexpr std::string_view kHeader =
    "（お使いの AI で、直近に相談された題目を下に並べます。この一つひとつが「何をされていたか」は分かっていません。"
    "気になったものがあれば、AI-Kavo の側から「これは何をされていましたか」とお客さまに聞いてください。"
    "**かかった時間の数字は渡っていません**。ここに並んだ題目だけを手がかりに、今日の相談につながる話題を"
    "掘り起こしてください。）\n";

// 2025-05-10 15:00 in Japan (06:00 UTC).
constexpr time_t kNow = 1'746'856'800;

// Start and modification get the same time, so these tests cannot tell which of the two the block
// is built from.
AidokuSession at(std::string engine, std::string name, std::string modified) {
    return {std::move(engine), std::move(name), "id", modified, modified, ""};
}

// Sessions of a scan without this flag are passed over, so a scan made by hand has to set it.
AidokuFolderScan readable(std::vector<AidokuSession> sessions) {
    AidokuFolderScan scan;
    scan.readable = true;
    scan.sessions = std::move(sessions);
    return scan;
}

struct RecentTitles : ::testing::Test {
    void SetUp() override { base::fix_now_for_tests(base::Clock::from_time_t(kNow)); }
    // Passing nullopt gives up the fixed time, which would otherwise carry over into other tests
    // of the same program.
    void TearDown() override { base::fix_now_for_tests(std::nullopt); }
};

TEST_F(RecentTitles, TheBlocksText) {
    // The entries of both scans come out in one order by time, the Cursor one of the second scan
    // between the two of the first. An engine without a name of its own is shown as その他, and an
    // empty title keeps its line.
    auto block = aidoku_recent_titles_prompt(
        {readable({at("claude_code", "請求書の相談", "2025-05-10 14:00"), at("codex", "", "2025-05-09 08:00")}),
         readable({at("cursor", "在庫", "2025-05-10 09:30"), at("gemini", "g", "2025-05-08 00:00"),
                   at("other", "o", "2025-05-07 00:00")})},
        7, 8);
    ASSERT_TRUE(block);
    EXPECT_EQ(*block, std::string(kHeader) +
                          "・Claude Code / 2025-05-10 14:00\n  題：請求書の相談\n"
                          "・Cursor / 2025-05-10 09:30\n  題：在庫\n"
                          "・Codex CLI / 2025-05-09 08:00\n  題：\n"
                          "・Gemini / 2025-05-08 00:00\n  題：g\n"
                          "・その他 / 2025-05-07 00:00\n  題：o\n");
}

TEST_F(RecentTitles, WindowByDateAndTopN) {
    // Seven days back from 2025-05-10 is 2025-05-03. Whole dates are compared, so 00:00 on the 3rd
    // is inside and 23:59 on the 2nd is outside.
    auto scan = readable({at("codex", "内", "2025-05-03 00:00"), at("codex", "外", "2025-05-02 23:59"),
                          at("codex", "時刻なし", "")});
    auto seven = aidoku_recent_titles_prompt({scan}, 7, 8);
    ASSERT_TRUE(seven);
    EXPECT_NE(seven->find("題：内"), std::string::npos);
    EXPECT_EQ(seven->find("題：外"), std::string::npos);
    EXPECT_EQ(seven->find("時刻なし"), std::string::npos);
    auto all = aidoku_recent_titles_prompt({scan}, 0, 8);
    ASSERT_TRUE(all);
    EXPECT_NE(all->find("題：時刻なし"), std::string::npos);  // no window: even an empty time
    // Zero and negative days both mean no window.
    EXPECT_EQ(aidoku_recent_titles_prompt({scan}, -1, 8), all);
    // Room for no entries gives no block at all, rather than a header with nothing under it.
    EXPECT_EQ(aidoku_recent_titles_prompt({scan}, 7, 0), std::nullopt);
    EXPECT_EQ(aidoku_recent_titles_prompt({scan}, 1, 8), std::nullopt);  // all older than yesterday
    // A window wider than the calendar keeps every dated consultation.
    auto widest = aidoku_recent_titles_prompt({scan}, std::numeric_limits<std::int64_t>::max(), 8);
    ASSERT_TRUE(widest);
    EXPECT_NE(widest->find("題：外"), std::string::npos);
    // Even the widest window is still a window, so the consultation without a time drops out here,
    // unlike with 0 days.
    EXPECT_EQ(widest->find("時刻なし"), std::string::npos);
}

TEST_F(RecentTitles, NothingToList) {
    EXPECT_EQ(aidoku_recent_titles_prompt({}, 7, 8), std::nullopt);
    AidokuFolderScan gemini;  // not readable: its sessions are not looked at
    gemini.sessions = {at("gemini", "x", "2025-05-10 00:00")};
    EXPECT_EQ(aidoku_recent_titles_prompt({gemini}, 7, 8), std::nullopt);
}

TEST_F(RecentTitles, InterleavedAcrossFoldersInTheirOrder) {
    std::vector<AidokuSession> first, second;
    // The hour is 10 plus the last digit of i, so entries 9 and 19 share 19:00, 8 and 18 share
    // 18:00, and so on down.
    for (int i = 0; i < 20; ++i)  // a scan holds at most 20
        first.push_back(at("claude_code", "一" + std::to_string(i), "2025-05-10 1" + std::to_string(i % 10) + ":00"));
    second = {at("codex", "二a", "2025-05-10 19:00"), at("codex", "二b", "2025-05-10 18:30"), at("codex", "二c", "2025-05-10 10:00")};
    auto block = aidoku_recent_titles_prompt({readable(first), readable(second)}, 7, 8);
    ASSERT_TRUE(block);
    std::vector<std::string> titles;
    // The marker is two characters of three bytes each, so a title starts 6 bytes after it and
    // runs to the end of the line.
    for (std::size_t at_ = block->find("題："); at_ != std::string::npos; at_ = block->find("題：", at_ + 1))
        titles.push_back(block->substr(at_ + 6, block->find('\n', at_) - at_ - 6));
    // Equal times keep the order of folders and of entries within them: 一9, 一19 and 二a all stand
    // at 19:00. Then come 二b at 18:30 and the pairs of 18:00 and 17:00, which fill the eight
    // places.
    EXPECT_EQ(titles, (std::vector<std::string>{"一9", "一19", "二a", "二b", "一8", "一18", "一7", "一17"}));
}

TEST(ListShapingAidoku, TitlesHistoryAndCandidates) {
    AidokuSession in = at("codex", "a", "2026-09-01 08:00"), out = at("codex", "b", "2026-08-31 23:59"),
                  blank = at("codex", "c", "");
    // Deliberately not in order of time: this helper filters and cuts, but leaves the order as it
    // was given.
    std::vector<const AidokuSession*> entries{&out, &in, &blank};
    EXPECT_EQ(knowledge::collect_aidoku_titles(entries, std::string("2026-09-01"), 8),
              (std::vector<const AidokuSession*>{&in}));
    EXPECT_EQ(knowledge::collect_aidoku_titles(entries, std::nullopt, 2), (std::vector<const AidokuSession*>{&out, &in}));
    EXPECT_EQ(knowledge::collect_aidoku_titles(entries, std::nullopt, 0), (std::vector<const AidokuSession*>{}));
    EXPECT_TRUE(knowledge::passes_aidoku_cutoff("2026-09-01", "2026-09-01"));
    EXPECT_FALSE(knowledge::passes_aidoku_cutoff("2026-09-0", "2026-09-01"));
    // The four full-width digits take three bytes each, so these ten characters are 18 bytes long.
    EXPECT_TRUE(knowledge::passes_aidoku_cutoff("２０２６-09-01", "2026-09-01"));  // ten characters, not bytes

    AidokuFolderScan shut;
    shut.sessions = {in};
    std::vector<AidokuFolderScan> scans{readable({in, out}), shut, readable({blank})};
    auto history = knowledge::collect_aidoku_history(scans);
    ASSERT_EQ(history.size(), 3u);
    // The history holds pointers into the scans, not copies, so the scans must outlive it and stay
    // where they are.
    EXPECT_EQ(history[0], &scans[0].sessions[0]);
    EXPECT_EQ(history[2], &scans[2].sessions[0]);

    struct Candidate {
        int n;
    };
    // A candidate whose resolver gives nullopt is left out, and the others keep their order.
    auto folders = knowledge::collect_aidoku_candidates(std::vector<Candidate>{{1}, {2}, {3}}, fs::path("/h"),
                                                    [](const Candidate& c, const fs::path& home) {
                                                        return c.n == 2 ? std::nullopt
                                                                        : std::optional<std::string>(home.string() + std::to_string(c.n));
                                                    });
    EXPECT_EQ(folders, (std::vector<std::string>{"/h1", "/h3"}));
}

// The command, on folders of the disk, with a fixed now.
TEST_F(RecentTitles, TheCommandUsesTheRegisteredFolders) {
    test_support::TempFolder dir("aidoku-prefix");
    test_support::EnvVar config("TORVANEL_CONFIG_DIR", (dir / "config").c_str());
    store::AppState state{(dir / "config" / "torvanel.db").string()};
    shell::AppHandle app;
    dispatch::Dispatcher d{app::command_table(), {&state, &app}};
    auto call = [&](const char* args) { return tools::reply_line(tools::call(d, "aidoku_prefix", args)); };

    // With no folder registered yet the answer is null, not an error.
    EXPECT_EQ(call(R"({"sinceDays":7,"topN":8})"), "ok null");
    // Twelve consultations a day apart, the newest an hour ago: days 0 to 7 lie in the window.
    for (int i = 0; i < 12; ++i) {
        fs::path p = dir / "claude" / "projects" / "p" / ("s" + std::to_string(i) + ".jsonl");
        fs::create_directories(p.parent_path());
        test_support::spit(p, R"({"type":"user","message":{"content":"相談その)" + std::to_string(i) + "\"}}\n");
        // The newest file is from 14:00 on May 10 in Japan. Number 7 falls on May 3, the first day
        // of the window, and number 8 on May 2, outside it.
        time_t t = kNow - 3'600 - 86'400 * i;
        struct timespec times[2] = {{t, 0}, {t, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, 0), 0);
    }
    fs::create_directories(dir / "gemini" / "history");
    // The Gemini folder is registered first and has nothing to read; it must not keep the next
    // folder from being used.
    ASSERT_TRUE(save_aidoku_config(dir / "config", {{(dir / "gemini").string(), "gemini", "G"},
                                                    {(dir / "claude").string(), "claude_code", "C"}}));
    auto reply = tools::call(d, "aidoku_prefix", R"({"sinceDays":7,"topN":8})");
    ASSERT_TRUE(reply);
    // The closing quote is cut off, so that the escaped header can be compared as the beginning of
    // a longer JSON string.
    auto text = base::write_json(base::Json(std::string(kHeader)));
    EXPECT_TRUE(reply->starts_with(text.substr(0, text.size() - 1))) << *reply;
    std::string expected = std::string(kHeader);
    for (int i = 0; i < 8; ++i)
        expected += "・Claude Code / " + format_jst(kNow - 3'600 - 86'400 * i + kJstOffsetSeconds) + "\n  題：相談その" +
                    std::to_string(i) + "\n";
    EXPECT_EQ(*reply, base::write_json(base::Json(expected)));
    // Three days back is May 7, the day of number 3. Four entries remain, so here the window does
    // the cutting and not topN.
    auto five = tools::call(d, "aidoku_prefix", R"({"sinceDays":3,"topN":8})");
    ASSERT_TRUE(five);
    EXPECT_NE(five->find("相談その3"), std::string::npos);
    EXPECT_EQ(five->find("相談その4"), std::string::npos);
    EXPECT_EQ(call(R"({"sinceDays":-1,"topN":8})").substr(0, 3), "ok ");
    // A negative count is refused when the arguments are converted, whereas negative days are
    // valid and go through.
    EXPECT_EQ(call(R"({"sinceDays":7,"topN":-1})"),
              R"(error "invalid args `topN` for command `aidoku_prefix`: invalid value: integer `-1`, expected usize")");
}

}  // namespace
