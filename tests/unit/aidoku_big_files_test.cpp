// History files as other programs leave them: gigabytes large, one line of
// hundreds of megabytes, a pasted picture in a request. A scan reads their
// heads only and gives the same consultations as for ordinary files, in a
// child whose address space leaves it a little room, so that reading a file
// whole (or a line whole) fails there instead of passing unseen.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/json.hpp"
#include "knowledge/aidoku_scan.hpp"
#include "knowledge/read_only_file.hpp"
#include "test_env.hpp"

namespace fs = std::filesystem;
using knowledge::AidokuSession;

namespace {

constexpr time_t kMarch1 = 1'740'787'200;  // "2025-03-01 09:00" in JST
constexpr std::uint64_t kThreeGiB = std::uint64_t{3} << 30;
// What the child may map beyond what it has at the start: far below any
// big file, well above what a scan needs.
constexpr std::uint64_t kRoom = std::uint64_t{64} << 20;

void set_time(const fs::path& p, time_t modified) {
    struct timespec times[2] = {{modified, 0}, {modified, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, 0), 0) << p;
}

// `head` at the start, `tail` at the end of a file of `size` bytes, and a
// hole between them that takes no disk.
void write_sparse(const fs::path& p, const std::string& head, std::uint64_t size, const std::string& tail) {
    fs::create_directories(p.parent_path());
    int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0) << p;
    ASSERT_EQ(::pwrite(fd, head.data(), head.size(), 0), static_cast<ssize_t>(head.size()));
    ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(size)), 0);
    const auto at = static_cast<off_t>(size - tail.size());
    ASSERT_EQ(::pwrite(fd, tail.data(), tail.size(), at), static_cast<ssize_t>(tail.size()));
    ::close(fd);
}

// One line of `before`, `fill` repeated to `bytes` bytes, then `after`,
// written a block at a time.
void write_one_line(const fs::path& p, const std::string& before, const std::string& fill, std::uint64_t bytes,
                    const std::string& after) {
    fs::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << before;
    std::string block;
    while (block.size() < (std::size_t{1} << 20)) block += fill;
    for (std::uint64_t n = 0; n < bytes; n += block.size()) out << block;
    out << after;
    ASSERT_TRUE(out.good());
}

std::string json_text(const std::string& text) { return base::write_json(base::Json(text)); }

std::string claude_request(const std::string& content_json, const std::string& timestamp) {
    return R"({"type":"user","timestamp":")" + timestamp + R"(","message":{"role":"user","content":)" + content_json +
           "}}\n";
}

// A request with a pasted picture of `picture_bytes` ahead of its text.
std::string claude_request_with_picture(std::size_t picture_bytes, const std::string& text) {
    std::string data(picture_bytes, 'Q');
    return claude_request(R"([{"type":"image","source":{"type":"base64","media_type":"image/png","data":")" + data +
                              R"("}},{"type":"text","text":)" + json_text(text) + "}]",
                          "2025-03-01T01:00:00Z");
}

std::size_t mapped_bytes_now() {
    std::ifstream status("/proc/self/status");
    std::string key;
    std::size_t kib = 0;
    while (status >> key)
        if (key == "VmSize:" && status >> kib) break;
    return kib << 10;
}

// In the child: the scan's consultations, newest first, or a word to
// stderr and status 1 when they are not `expected`.
void scan_within_room(const fs::path& folder, const std::vector<AidokuSession>& expected) {
    rlimit room{};
    room.rlim_cur = room.rlim_max = mapped_bytes_now() + kRoom;
    if (::setrlimit(RLIMIT_AS, &room) != 0) ::_exit(2);
    auto scan = knowledge::scan_aidoku_folder(folder, 0);
    if (scan.sessions == expected) ::_exit(0);
    std::fprintf(stderr, "got %s\n", base::write_json(base::to_json(scan)).c_str());
    ::_exit(1);
}

struct BigHistoryFiles : ::testing::Test {
    test_support::TempFolder dir{"aidoku-big"};
};

TEST_F(BigHistoryFiles, ThreeGibibyteFilesGiveTheirHeadsConsultation) {
    // Claude Code: a first request after a picture of 3 MiB, a title the
    // user gave at the far end (past the head, so not read).
    const fs::path claude = dir / "claude" / "projects" / "-nowhere-shop";
    write_sparse(claude / "big.jsonl",
                 claude_request_with_picture(std::size_t{3} << 20, "この画面の売上の見方を教えてください") +
                     R"({"type":"assistant","message":{"content":"はい"}})" "\n",
                 kThreeGiB,
                 "\n" R"({"type":"custom-title","sessionId":"big","customTitle":"後で付けた題"})" "\n");
    set_time(claude / "big.jsonl", kMarch1 + 120);
    test_support::spit(claude / "small.jsonl", claude_request(json_text("小さい相談です"), "2025-03-01T00:00:00Z"));
    set_time(claude / "small.jsonl", kMarch1 + 60);

    // Codex CLI: a head with no request before the hole.
    const fs::path day = dir / "codex" / "sessions" / "2025" / "03" / "01";
    write_sparse(day / "rollout-2025-03-01-0195a1b2.jsonl",
                 R"({"type":"session_meta","payload":{"timestamp":"2025-03-01T02:00:00Z"}})" "\n", kThreeGiB,
                 "\n" R"({"type":"event_msg","payload":{"type":"user_message","message":"末尾の依頼"}})" "\n");
    set_time(day / "rollout-2025-03-01-0195a1b2.jsonl", kMarch1);

    // Cursor: the request stands first.
    const fs::path transcript = dir / "cursor" / "projects" / "shop" / "agent-transcripts" / "t1";
    write_sparse(transcript / "t1.jsonl",
                 R"({"role":"user","message":{"content":[{"type":"text","text":"<user_query>在庫の数え方</user_query>"}]}})" "\n",
                 kThreeGiB, "\n");
    set_time(transcript / "t1.jsonl", kMarch1);

    EXPECT_EXIT(scan_within_room(dir / "claude",
                                 {{"claude_code", "この画面の売上の見方を教えてください", "big", "2025-03-01 10:00",
                                   "2025-03-01 09:02", "shop"},
                                  {"claude_code", "小さい相談です", "small", "2025-03-01 09:00", "2025-03-01 09:01", "shop"}}),
                ::testing::ExitedWithCode(0), "");
    EXPECT_EXIT(scan_within_room(dir / "codex", {{"codex", "(名前を取れなかった相談)", "0195a1b2", "2025-03-01 11:00",
                                                  "2025-03-01 09:00", ""}}),
                ::testing::ExitedWithCode(0), "");
    EXPECT_EXIT(scan_within_room(dir / "cursor", {{"cursor", "在庫の数え方", "t1", "2025-03-01 09:00",
                                                   "2025-03-01 09:00", "shop"}}),
                ::testing::ExitedWithCode(0), "");

    // Of the file, the head alone was read.
    auto file = knowledge::ReadOnlyFile::open(claude / "big.jsonl");
    ASSERT_TRUE(file);
    int lines = 0;
    EXPECT_TRUE(file->read_lines(400, [&](const std::string&) { return ++lines, true; }));
    EXPECT_EQ(lines, 2);
    EXPECT_GE(file->bytes_read(), knowledge::kHistoryHeadBytes);
    EXPECT_LE(file->bytes_read(), knowledge::kHistoryHeadBytes + 8'192);
}

TEST_F(BigHistoryFiles, AFileOfOneLongLine) {
    const fs::path project = dir / "claude" / "projects" / "p";
    const std::string before = R"({"type":"user","timestamp":"2025-03-01T01:00:00Z","message":{"role":"user","content":")";
    // A pasted text of 3 MiB gives its title as before: only its beginning
    // is kept, and that is all a title takes.
    write_one_line(project / "pasted.jsonl", before, "あ", std::uint64_t{3} << 20, "\"}}\n");
    set_time(project / "pasted.jsonl", kMarch1 + 60);
    // 300 MB in one line run past the head: no request is read from it.
    write_one_line(project / "huge.jsonl", before, "い", std::uint64_t{300} << 20, "\"}}");
    set_time(project / "huge.jsonl", kMarch1);
    std::string sixty;
    for (int i = 0; i < 60; ++i) sixty += "あ";
    EXPECT_EXIT(scan_within_room(dir / "claude",
                                 {{"claude_code", sixty + "\u2026", "pasted", "2025-03-01 10:00", "2025-03-01 09:01", "p"},
                                  {"claude_code", "題目なし", "huge", "2025-03-01 09:00", "2025-03-01 09:00", "p"}}),
                ::testing::ExitedWithCode(0), "");
}

TEST_F(BigHistoryFiles, ALineTooLongToKeepIsPassedOverAndCounted) {
    // Megabytes of JSON outside any text: the line is given up, the request
    // after it read, and the given-up line counts toward the reader's 300.
    std::string numbers = R"({"type":"event_msg","payload":{"n":[)";
    while (numbers.size() < (std::size_t{3} << 20)) numbers += "1,";
    numbers += "1]}}\n";
    const std::string request = R"({"type":"event_msg","payload":{"type":"user_message","message":"後の依頼"}})" "\n";
    const fs::path day = dir / "codex" / "sessions" / "2025" / "03" / "01";
    test_support::spit_into(day / "a-first.jsonl", numbers + request);
    std::string pushed = numbers;
    for (int i = 0; i < 299; ++i) pushed += "{}\n";
    test_support::spit_into(day / "b-late.jsonl", pushed + request);
    set_time(day / "a-first.jsonl", kMarch1 + 60);
    set_time(day / "b-late.jsonl", kMarch1);
    EXPECT_EXIT(scan_within_room(dir / "codex",
                                 {{"codex", "後の依頼", "first", "2025-03-01 09:01", "2025-03-01 09:01", ""},
                                  {"codex", "(名前を取れなかった相談)", "late", "2025-03-01 09:00", "2025-03-01 09:00", ""}}),
                ::testing::ExitedWithCode(0), "");
}

}  // namespace
