/*
 * Checks the readers of the history that AI tools leave on disk, on small folders built for each
 * test. A scan first tells the engine from the folder's layout, then reads the files where that
 * engine keeps them, and lists the consultations by modification time, newest first. Most tests
 * therefore set the files' times a minute apart and compare names, start times and counts. The
 * last test goes through the commands, which read just the registered folders and the usual places
 * under HOME.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/command_table.hpp"
#include "base/json.hpp"
#include "base/text.hpp"
#include "call_driver.hpp"
#include "knowledge/aidoku_commands.hpp"
#include "knowledge/aidoku_config.hpp"
#include "knowledge/aidoku_engine.hpp"
#include "knowledge/aidoku_readers.hpp"
#include "knowledge/aidoku_scan.hpp"
#include "test_env.hpp"

namespace fs = std::filesystem;
using namespace knowledge;
using test_support::spit;

namespace {

// 2025-03-01 00:00 UTC and later, a minute apart: "2025-03-01 09:MM" in JST.
constexpr time_t kMarch1 = 1'740'787'200;

// The time is set after the text, since writing would move it to now. A failed ASSERT returns from
// this helper and not from the test that called it.
void write(const fs::path& p, const std::string& text, time_t modified = kMarch1) {
    fs::create_directories(p.parent_path());
    spit(p, text);
    struct timespec times[2] = {{modified, 0}, {modified, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, 0), 0) << p;
}

// `extra` goes in as raw JSON between two members, so it has to end with a comma. `content_json`
// is raw as well: a quoted string or a list of parts.
std::string user_line(const std::string& content_json, const std::string& extra = "") {
    return R"({"type":"user",)" + extra + R"("message":{"role":"user","content":)" + content_json + "}}\n";
}

std::string json_text(const std::string& text) { return base::write_json(base::Json(text)); }

std::vector<std::string> names(const AidokuFolderScan& scan) {
    std::vector<std::string> out;
    for (const auto& s : scan.sessions) out.push_back(s.name);
    return out;
}

struct HistoryFolders : ::testing::Test {
    test_support::TempFolder dir{"aidoku"};
};

// The engine comes from the shape of the folder tree alone, so files with an empty JSON object are
// enough here.
TEST_F(HistoryFolders, EngineFromTheLayout) {
    struct Case {
        std::vector<std::string> files;  // a trailing "/" makes a folder
        std::string engine;
    };
    // A .jsonl file up to two folders below projects means claude_code; three folders down it no
    // longer counts, and projects alone means cursor. A sessions folder beside such a projects
    // folder makes it codex. The extension counts in lower case, and each mark must be of the
    // right kind: oauth_creds.json as a folder or projects as a file says nothing.
    const Case cases[] = {
        {{"projects/a/b/x.jsonl"}, "claude_code"},
        {{"projects/x.jsonl"}, "claude_code"},
        {{"projects/a/b/c/x.jsonl"}, "cursor"},
        {{"projects/a/b/c/x.jsonl", "sessions/"}, "codex"},
        {{"projects/a/", "sessions/"}, "codex"},
        {{"projects/a/X.JSONL"}, "cursor"},
        {{"projects/p/agent-transcripts/"}, "cursor"},
        {{"sessions/"}, "codex"},
        {{"history/"}, "gemini"},
        {{"oauth_creds.json"}, "gemini"},
        {{"oauth_creds.json/"}, "unknown"},
        {{"projects"}, "unknown"},  // a file, not a folder
        {{}, "unknown"},
    };
    int n = 0;
    for (const auto& c : cases) {
        // Each case gets a root of its own, so that no marks of an earlier case are left in it.
        fs::path root = dir / std::to_string(n++);
        fs::create_directories(root);
        for (const auto& f : c.files) {
            if (f.ends_with('/'))
                fs::create_directories(root / f);
            else
                write(root / f, "{}\n");
        }
        // The counter has already moved on, hence n - 1 for the case at hand.
        EXPECT_EQ(detect_aidoku_engine(root), c.engine) << n - 1;
    }
    EXPECT_EQ(detect_aidoku_engine(dir / "missing"), "unknown");
}

TEST_F(HistoryFolders, ClaudeCodeConsultations) {
    fs::path project = dir / "claude" / "projects" / "-nowhere-my-app";
    // Four lines have to be passed over before the request: a tool result, a command marker, the
    // summary of a continued conversation, and a line that mentions a user but is not JSON. In the
    // request itself the picture is skipped, and the reminder and all from the --- line on are cut
    // off. Its own timestamp becomes the start, not that of the tool result.
    write(project / "s1.jsonl",
          user_line(R"([{"tool_use_id":"t","type":"tool_result","content":"x"}])", R"("timestamp":"2025-01-01T00:00:00Z",)") +
              user_line(json_text("<command-name>/clear</command-name> 続き")) +
              user_line(json_text("This session is being continued from a previous conversation.")) +
              "not json \"type\":\"user\"\n" +
              user_line(R"([{"type":"image"},{"type":"text","text":"売上の見方を教えてください<system-reminder>r</system-reminder>\n---\nlog"}])",
                        R"("timestamp":"2025-03-01T15:04:59.123Z",)"),
          kMarch1 + 60);
    // A title given by the user wins over the first request and loses its outer spaces.
    write(project / "s2.jsonl",
          R"({"type":"custom-title","sessionId":"s2","customTitle":"  自分で付けた題  "})" "\n" +
              user_line(json_text("最初の依頼です、よろしく")) + user_line(json_text("二つ目の依頼です")),
          kMarch1 + 120);
    // This title names another session, so it is ignored and the request gives the name.
    write(project / "s3.jsonl",
          R"({"type":"custom-title","sessionId":"other","customTitle":"よその題"})" "\n" +
              user_line(json_text("依頼の本文です")),
          kMarch1 + 180);
    // A title is enough for a consultation to be named, even with no request in the file.
    write(project / "s4.jsonl", R"({"type":"custom-title","sessionId":"s4","customTitle":"題だけ"})" "\n", kMarch1 + 240);
    // The content is a tool's result alone, so the consultation is listed under the placeholder
    // 題目なし.
    write(project / "s5.jsonl", user_line(R"([{"tool_use_id":"t"}])"), kMarch1 + 300);
    // One line that is not UTF-8 costs the whole file, although a good request stands before it.
    write(project / "s6.jsonl", user_line(json_text("壊れた行の前")) + "\xff\xfe\n", kMarch1 + 360);
    // The tool's history lies directly in the project folder; a file one level further down is not
    // read.
    write(project / "deeper" / "s7.jsonl", user_line(json_text("深すぎる所の相談")));
    write(project / "notes.txt", "x");

    auto scan = scan_aidoku_folder(dir / "claude", 0);
    EXPECT_EQ(scan.engine, "claude_code");
    EXPECT_TRUE(scan.readable);
    EXPECT_EQ(scan.reason, "");
    EXPECT_EQ(names(scan), (std::vector<std::string>{"題目なし", "題だけ", "依頼の本文です", "自分で付けた題", "売上の見方を教えてください"}));
    EXPECT_EQ(scan.total_count, 5u);
    // Taken from s5, the newest file that gave a consultation. The newer s6 gave none and does not
    // count.
    EXPECT_EQ(scan.newest_jst, "2025-03-01 09:05");
    EXPECT_EQ(scan.oldest_jst, "2025-03-01 09:01");
    const AidokuSession& first = scan.sessions.back();
    // 15:04:59 UTC is 00:04 of the next day in Japan, with the seconds dropped. The start comes
    // from the text and the other time from the file, so the start may well be the later one. No
    // folder matches the encoded project path, so the hint is its last piece.
    EXPECT_EQ(first, (AidokuSession{"claude_code", "売上の見方を教えてください", "s1", "2025-03-02 00:04",
                                    "2025-03-01 09:01", "app"}));
    EXPECT_EQ(scan.sessions[1].started_at_jst, "2025-03-01 09:04");  // no request: the file's time
}

TEST_F(HistoryFolders, ThirtyConsultationsWithALimit) {
    for (int i = 0; i < 30; ++i)
        write(dir / "c" / "projects" / "p" / ("s" + std::to_string(i) + ".jsonl"),
              user_line(json_text("相談その" + std::to_string(i))), kMarch1 + 60 * i);
    // The limit shortens the list and nothing else: the count and the oldest and newest times
    // still cover all 30 files.
    auto scan = scan_aidoku_folder(dir / "c", 8);
    EXPECT_EQ(scan.sessions.size(), 8u);
    EXPECT_EQ(scan.total_count, 30u);
    EXPECT_EQ(scan.sessions[0].name, "相談その29");
    EXPECT_EQ(scan.sessions[7].name, "相談その22");
    EXPECT_EQ(scan.newest_jst, "2025-03-01 09:29");
    EXPECT_EQ(scan.oldest_jst, "2025-03-01 09:00");
    // Zero means no limit, not an empty list.
    EXPECT_EQ(scan_aidoku_folder(dir / "c", 0).sessions.size(), 30u);
}

TEST_F(HistoryFolders, CodexSessions) {
    fs::path day = dir / "codex" / "sessions" / "2025" / "03" / "01";
    // The first timestamp cannot be read, so the next session_meta gives the start, 01:00 UTC or
    // 10:00 in Japan. The assistant's text and the blank part are passed over, and the request is
    // trimmed. The id is what follows the last dash of the file name.
    write(day / "rollout-2025-03-01T10-00-00-0195a1b2.jsonl",
          R"({"type":"session_meta","payload":{"timestamp":"bad"}})" "\n"
          R"({"type":"session_meta","payload":{"timestamp":"2025-03-01T01:00:00Z"}})" "\n"
          R"({"type":"response_item","payload":{"role":"assistant","content":[{"type":"text","text":"違う"}]}})" "\n"
          R"({"type":"response_item","payload":{"role":"user","content":[{"type":"input_text","text":"  "},{"type":"input_text","text":" 請求書の作り方 "}]}})" "\n",
          kMarch1 + 60);
    // There is a request, but nothing of it is left once the reminder is removed.
    write(day / "reminder.jsonl",
          R"({"type":"event_msg","payload":{"type":"user_message","message":"<system-reminder>only</system-reminder>"}})" "\n",
          kMarch1 + 120);
    write(day / "silent.jsonl", R"({"type":"event_msg","payload":{"type":"agent_message","message":"x"}})" "\n", kMarch1 + 180);
    // Not in a year, month and day folder, so it is not among the three found below.
    write(dir / "codex" / "sessions" / "2025" / "shallow.jsonl", R"({"type":"event_msg"})" "\n");
    auto scan = scan_aidoku_folder(dir / "codex", 0);
    EXPECT_EQ(scan.engine, "codex");
    ASSERT_EQ(scan.sessions.size(), 3u);
    // With no session_meta to give a start, the file's modification time stands in for it.
    EXPECT_EQ(scan.sessions[0], (AidokuSession{"codex", "(名前を取れなかった相談)", "silent", "2025-03-01 09:03",
                                               "2025-03-01 09:03", ""}));
    // An empty name differs from the placeholder above: the request was found but held no text,
    // while silent.jsonl has no request at all.
    EXPECT_EQ(scan.sessions[1].name, "");
    EXPECT_EQ(scan.sessions[1].session_id, "reminder");
    EXPECT_EQ(scan.sessions[2], (AidokuSession{"codex", "請求書の作り方", "0195a1b2", "2025-03-01 10:00",
                                               "2025-03-01 09:01", ""}));
}

TEST_F(HistoryFolders, CursorTranscripts) {
    fs::path transcripts = dir / "cursor" / "projects" / "shop-site" / "agent-transcripts";
    auto line = [](const std::string& text) {
        return R"({"role":"user","message":{"content":[{"type":"text","text":)" + json_text(text) + "}]}}\n";
    };
    // What stands between the user_query tags is the title; the words before them and the line
    // breaks inside them go.
    write(transcripts / "t1" / "t1.jsonl", R"({"role":"assistant"})" "\n" + line("前置き<user_query>\n在庫の数え方\n</user_query>"),
          kMarch1 + 60);
    // Without the closing tag the text is kept as it is, opening tag included. The file has
    // another name than its folder, which shows that the id is taken from the folder.
    write(transcripts / "t2" / "other.jsonl", line("<user_query>閉じていない"), kMarch1 + 120);
    // A transcript folder without a .jsonl file gives no consultation.
    fs::create_directories(transcripts / "t3");
    write(transcripts / "t3" / "notes.txt", "x");
    auto scan = scan_aidoku_folder(dir / "cursor", 0);
    EXPECT_EQ(scan.engine, "cursor");
    ASSERT_EQ(scan.sessions.size(), 2u);
    // Here the project folder's name is the hint as a whole; it is not cut at its dash.
    EXPECT_EQ(scan.sessions[0], (AidokuSession{"cursor", "<user_query>閉じていない", "t2", "2025-03-01 09:02",
                                               "2025-03-01 09:02", "shop-site"}));
    EXPECT_EQ(scan.sessions[1].name, "在庫の数え方");
    EXPECT_EQ(scan.sessions[1].session_id, "t1");
}

// A FIFO would hold the open and a device never ends: beside a real
// history file, each gives no consultation, in every reader.
TEST_F(HistoryFolders, HistoryFilesThatAreNotPlainFilesGiveNothing) {
    // All three names end in .jsonl, so the name alone does not rule them out. The links lead to
    // devices, so it is the target's type that has to be looked at. A reader waiting on the FIFO
    // would hang the test rather than fail it, as nothing ever writes to it.
    auto hostile = [](const fs::path& folder) {
        fs::create_directories(folder);
        ASSERT_EQ(::mkfifo((folder / "fifo.jsonl").c_str(), 0600), 0);
        fs::create_symlink("/dev/zero", folder / "zero.jsonl");
        fs::create_symlink("/dev/urandom", folder / "urandom.jsonl");
    };
    const fs::path project = dir / "claude" / "projects" / "-work-shop";
    write(project / "real.jsonl", user_line(json_text("在庫の数え方")));
    hostile(project);
    const fs::path day = dir / "codex" / "sessions" / "2025" / "03" / "01";
    write(day / "rollout-real.jsonl", R"({"type":"event_msg","payload":{"type":"user_message","message":"請求書"}})" "\n");
    hostile(day);
    const fs::path transcripts = dir / "cursor" / "projects" / "shop" / "agent-transcripts";
    write(transcripts / "t1" / "t1.jsonl", R"({"role":"user","message":{"content":[{"type":"text","text":"棚卸し"}]}})" "\n");
    // Cursor keeps one folder for each transcript, so the FIFO and the device get folders of their
    // own.
    fs::create_directories(transcripts / "t2");
    ASSERT_EQ(::mkfifo((transcripts / "t2" / "t2.jsonl").c_str(), 0600), 0);
    fs::create_directories(transcripts / "t3");
    fs::create_symlink("/dev/zero", transcripts / "t3" / "t3.jsonl");

    for (const char* tool : {"claude", "codex", "cursor"}) {
        SCOPED_TRACE(tool);
        auto scan = scan_aidoku_folder(dir / tool, 0);
        EXPECT_TRUE(scan.readable);
        // One is the real file: the others are neither listed nor counted, and they do not spoil
        // the scan.
        EXPECT_EQ(scan.total_count, 1u);
    }
    EXPECT_EQ(names(scan_aidoku_folder(dir / "claude", 0)), std::vector<std::string>{"在庫の数え方"});
}

TEST_F(HistoryFolders, FoldersWithNothingToRead) {
    fs::create_directories(dir / "gemini" / "history");
    auto gemini = scan_aidoku_folder(dir / "gemini", 8);
    // The whole reply is fixed here, with null for both times when there is no consultation to
    // take them from.
    EXPECT_EQ(base::write_json(base::to_json(gemini)),
              R"({"engine":"gemini","folder":")" + (dir / "gemini").string() +
                  R"(","readable":false,"reason":"Gemini / Antigravity の作業フォルダには、相談の中身は入っていません（project_root の目印だけ）。読める相談はありません。","sessions":[],"total_count":0,"oldest_jst":null,"newest_jst":null})");
    auto unknown = scan_aidoku_folder(dir / "nothing", 8);
    EXPECT_EQ(unknown.engine, "unknown");
    EXPECT_FALSE(unknown.readable);
    EXPECT_TRUE(unknown.reason.starts_with("この場所からは、お使いの AI の相談の記録を見つけられませんでした。"));
    fs::create_directories(dir / "empty" / "projects");
    auto empty = scan_aidoku_folder(dir / "empty", 8);
    // A projects folder with nothing in it is still readable: the flag says that the layout is one
    // that can be read, not that anything was found.
    EXPECT_EQ(empty.engine, "cursor");
    EXPECT_TRUE(empty.readable);
    EXPECT_EQ(empty.total_count, 0u);
    EXPECT_EQ(empty.newest_jst, std::nullopt);
    EXPECT_EQ(missing_history_reason("/x/.codex", "sessions"), "`/x/.codex` に sessions/ が見つかりません。");
}

TEST_F(HistoryFolders, ProjectHints) {
    fs::path project = dir / "my shop" / "web.site";
    fs::create_directories(project);
    std::string encoded = project.string();
    // Slashes and spaces both become dashes, as in the names of project folders, so a dash no
    // longer tells which of them it was.
    for (char& c : encoded)
        if (c == '/' || c == ' ') c = '-';
    // The hint is found by following the encoded path on the disk, which is how the space in "my
    // shop" comes back below; the last piece of the text alone would be "shop".
    EXPECT_EQ(project_hint_from_dir(encoded), "web.site");
    encoded.resize(encoded.size() - std::string("-web.site").size());
    EXPECT_EQ(project_hint_from_dir(encoded), "my shop");
    EXPECT_EQ(project_hint_from_dir("---"), "");
    // Where the disk has no such path, the text after the last dash has to do.
    EXPECT_EQ(project_hint_from_dir("-no-such-place-here"), "here");
    EXPECT_EQ(project_hint_from_dir("alone"), "alone");
}

TEST_F(HistoryFolders, NamesThatAreNotUtf8) {
    fs::path root = dir / "odd-\xff";
    // The folder, the project and the file each have a byte in their name that UTF-8 does not
    // allow.
    write(root / "projects" / "\xfe" / "\xfd.jsonl", user_line(json_text("名前の崩れた相談")));
    auto scan = scan_aidoku_folder(root, 0);
    ASSERT_EQ(scan.sessions.size(), 1u);
    // The consultation is still listed. Its id and hint are left empty, while the scanned folder's
    // own name shows the replacement character in place of the bad byte.
    EXPECT_EQ(scan.sessions[0].session_id, "");
    EXPECT_EQ(scan.sessions[0].project_hint, "");
    EXPECT_TRUE(scan.folder.ends_with("odd-\uFFFD"));
    EXPECT_TRUE(base::is_valid_utf8(base::write_json(base::to_json(scan))));
}

// The temporary folder belongs to the base and so exists before these members, which point HOME
// and the config folder into it.
struct ScanCommands : HistoryFolders {
    test_support::EnvVar home{"HOME", (dir / "home").c_str()};
    test_support::EnvVar config{"TORVANEL_CONFIG_DIR", (dir / "config").c_str()};
    store::AppState state{(dir / "config" / "torvanel.db").string()};
    shell::AppHandle app;
    dispatch::Dispatcher d{app::command_table(), {&state, &app}};
    std::string call(const char* name, const std::string& args) { return tools::reply_line(tools::call(d, name, args)); }
};

TEST_F(ScanCommands, OnlyRegisteredFoldersAndCandidatesAreRead) {
    write(dir / "registered" / "sessions" / "2025" / "03" / "01" / "a-1.jsonl",
          R"({"type":"event_msg","payload":{"type":"user_message","message":"登録した所の相談"}})" "\n");
    write(dir / "elsewhere" / "sessions" / "2025" / "03" / "01" / "b-2.jsonl",
          R"({"type":"event_msg","payload":{"type":"user_message","message":"よその相談"}})" "\n");
    write(dir / "home" / ".claude" / "projects" / "p" / "c.jsonl", user_line(json_text("候補の所の相談")));
    fs::create_directories(dir / "home" / ".gemini");
    // Registered as cursor although its layout is that of codex, to show which of the two a scan
    // goes by.
    ASSERT_TRUE(save_aidoku_config(dir / "config", {{(dir / "registered").string(), "cursor", "登録"}}));

    // Both folders exist under HOME, so both are offered. The engine comes from their content,
    // which is why the empty .gemini is unknown.
    EXPECT_EQ(call("aidoku_default_candidates", "{}"),
              R"(ok [{"path":")" + (dir / "home" / ".claude").string() +
                  R"(","engine":"claude_code","label":"Claude Code"},{"path":")" + (dir / "home" / ".gemini").string() +
                  R"(","engine":"unknown","label":"Gemini / Antigravity"}])");
    auto registered = call("aidoku_scan", R"({"path":")" + (dir / "registered").string() + R"(","limit":8})");
    EXPECT_NE(registered.find(R"("engine":"codex")"), std::string::npos) << registered;
    EXPECT_NE(registered.find("登録した所の相談"), std::string::npos) << registered;
    auto candidate = call("aidoku_scan", R"({"path":")" + (dir / "home" / ".claude").string() + R"(","limit":8})");
    EXPECT_NE(candidate.find("候補の所の相談"), std::string::npos) << candidate;
    // A folder that is neither registered nor a candidate gives a normal reply with an unreadable
    // scan and the reason, not an error. Its engine stays unknown even though the layout is that
    // of codex.
    EXPECT_EQ(call("aidoku_scan", R"({"path":")" + (dir / "elsewhere").string() + R"(","limit":8})"),
              R"(ok {"engine":"unknown","folder":")" + (dir / "elsewhere").string() + R"(","readable":false,"reason":")" +
                  std::string(kUnregisteredFolderReason) +
                  R"(","sessions":[],"total_count":0,"oldest_jst":null,"newest_jst":null})");
    // The path starts with the registered folder but leads out of it through "..", so comparing
    // the beginnings of paths would not be enough.
    EXPECT_EQ(call("aidoku_scan", R"({"path":")" + (dir / "registered" / ".." / "elsewhere").string() + R"(","limit":8})")
                  .find("よその相談"),
              std::string::npos);
    EXPECT_EQ(call("aidoku_scan", R"({"path":"/x","limit":-1})"),
              R"(error "invalid args `limit` for command `aidoku_scan`: invalid value: integer `-1`, expected usize")");

    // The stored engine is not used: the layout is read again.
    auto all = call("aidoku_scan_all", R"({"limitPerFolder":0})");
    EXPECT_TRUE(all.starts_with(R"(ok [{"engine":"codex","folder":")")) << all;
}

}  // namespace
