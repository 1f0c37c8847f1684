// The AI-history scan (`aidoku_scan`'s work) over a Claude Code folder of
// 1,000 ordinary history files, alone (the floor) and with one 3 GiB file
// beside them (a sparse one: a real head and tail, a hole between), and
// with a 300 MB file of one line. Each scan runs in a child of its own, so
// its peak memory (the resident high-water mark) is its own; the idle size
// is that of a child that scans nothing. Best time and highest peak of a
// few rounds each.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>

#include "base/json.hpp"
#include "knowledge/aidoku_scan.hpp"
#include "temp_folder.hpp"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kFiles = 1'000;
// File n goes to project n % 20, so each of the twenty project folders gets 50 of the 1,000 files.
constexpr int kProjects = 20;
constexpr int kRounds = 3;
constexpr std::uint64_t kThreeGiB = std::uint64_t{3} << 30;
// A lower bound rather than the exact size: the filler goes out in whole 1 MiB blocks, so 287 of
// them are written, 300,941,312 bytes.
constexpr std::uint64_t kOneLineBytes = 300'000'000;

// The result carries its own quotes and escapes, so callers splice it in straight after a colon
// without adding any.
std::string json_text(const std::string& text) { return base::write_json(base::Json(text)); }

const char* const kAsks[] = {"請求書の書き方を教えてください", "今月の売上を商品ごとにまとめたい",
                             "顧客リストの重複を見つけるには", "このエラーの直し方を知りたい",
                             "メルマガの下書きを作ってください", "在庫の数え方を見直したい"};

// A session as Claude Code writes it: requests, answers, tool calls and
// their results, some 40 KB in all; one in ten named by the user.
std::string ordinary_session(std::mt19937& rng, int n) {
    std::string out;
    if (n % 10 == 0)
        out += R"({"type":"custom-title","sessionId":"s)" + std::to_string(n) + R"(","customTitle":"名付けた相談)" +
               std::to_string(n) + "\"}\n";
    std::uniform_int_distribution<int> ask(0, static_cast<int>(std::size(kAsks)) - 1);
    // The round number is the last digit of the hour in the timestamp (T00 to T09), so more than
    // ten rounds would give a malformed time such as T010.
    for (int round = 0; round < 10; ++round) {
        out += R"({"type":"user","timestamp":"2025-03-01T0)" + std::to_string(round) +
               R"(:00:00Z","message":{"role":"user","content":)" + json_text(kAsks[ask(rng)]) + "}}\n";
        out += R"({"type":"assistant","message":{"role":"assistant","content":[{"type":"text","text":)" +
               json_text(std::string(1'000, 'a')) + "}]}}\n";
        // A tool result has the same "user" type as a real request; what sets it apart is that its
        // content is an array holding a tool_result, not a plain string.
        out += R"({"type":"user","message":{"role":"user","content":[{"tool_use_id":"t","type":"tool_result","content":)" +
               json_text(std::string(3'000, 'r')) + "}]}}\n";
    }
    return out;
}

void make_ordinary_folder(const fs::path& root) {
    // The fixed seed keeps the choice of requests the same from run to run, so that timings are
    // compared over the same data.
    std::mt19937 rng(20250301);
    for (int n = 0; n < kFiles; ++n) {
        fs::path project = root / "projects" / ("-home-user-project" + std::to_string(n % kProjects));
        fs::create_directories(project);
        std::ofstream(project / ("s" + std::to_string(n) + ".jsonl"), std::ios::binary) << ordinary_session(rng, n);
    }
}

// Needs size to be at least the length of head and tail together; a size below the tail's length
// would wrap the unsigned offset. Stretching the file with ftruncate leaves a hole that reads as
// zero bytes, and the tail then ends exactly at size.
bool write_sparse(const fs::path& p, const std::string& head, std::uint64_t size, const std::string& tail) {
    int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    // A short write counts as a failure, and the first failure skips the remaining steps, but the
    // descriptor is closed either way.
    bool ok = ::pwrite(fd, head.data(), head.size(), 0) == static_cast<ssize_t>(head.size()) &&
              ::ftruncate(fd, static_cast<off_t>(size)) == 0 &&
              ::pwrite(fd, tail.data(), tail.size(), static_cast<off_t>(size - tail.size())) ==
                  static_cast<ssize_t>(tail.size());
    ::close(fd);
    return ok;
}

bool write_one_line(const fs::path& p, std::uint64_t bytes) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << R"({"type":"user","message":{"role":"user","content":")";
    const std::string block(std::size_t{1} << 20, 'x');
    for (std::uint64_t n = 0; n < bytes; n += block.size()) out << block;
    out << "\"}}";
    return out.good();
}

// A negative time marks a failed measurement, which is why the functions below return an empty
// Measure on error.
struct Measure {
    double seconds = -1;
    double peak_mb = -1;
    std::uint64_t consultations = 0;
};

// `work` in a child; its time, its count and the child's peak.
Measure in_child(const std::function<std::uint64_t()>& work) {
    int pipe_fds[2];
    if (::pipe(pipe_fds) != 0) return {};
    pid_t pid = ::fork();
    // The child must end in _exit: going on would run the parent's remaining rounds a second time,
    // and a normal exit could flush output buffers inherited from the parent.
    if (pid == 0) {
        ::close(pipe_fds[0]);
        // The clock runs inside the child, so the cost of fork and of process exit stays out of
        // the figure.
        auto start = Clock::now();
        std::uint64_t count = work();
        double took = std::chrono::duration<double>(Clock::now() - start).count();
        char line[64];
        int n = std::snprintf(line, sizeof line, "%.6f %llu", took, static_cast<unsigned long long>(count));
        [[maybe_unused]] auto w = ::write(pipe_fds[1], line, static_cast<std::size_t>(n));
        ::_exit(0);
    }
    ::close(pipe_fds[1]);
    // The parent has closed its own write end by now, so a child that dies early gives end of file
    // here instead of a wait without end. The zeroed buffer and the byte held back keep the text
    // terminated for sscanf.
    char line[64] = {};
    [[maybe_unused]] auto r = ::read(pipe_fds[0], line, sizeof line - 1);
    ::close(pipe_fds[0]);
    int status = 0;
    rusage usage{};
    // wait4 reports the usage of this one child, whereas RUSAGE_CHILDREN would give the largest
    // peak of all children so far. The pid test comes first because wait4 with -1 would wait for
    // any child.
    if (pid < 0 || ::wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return {};
    Measure m;
    unsigned long long count = 0;
    if (std::sscanf(line, "%lf %llu", &m.seconds, &count) != 2) return {};
    m.consultations = count;
    m.peak_mb = static_cast<double>(usage.ru_maxrss) / 1024.0;  // KiB on Linux
    return m;
}

// Time and peak may come from different rounds: times of 0.30, 0.25 and 0.28 s with peaks of 50,
// 52 and 51 MB give 0.25 s and 52 MB. The count is the last round's.
Measure best_of(const std::function<std::uint64_t()>& work) {
    Measure best;
    for (int round = 0; round < kRounds; ++round) {
        Measure m = in_child(work);
        // One failed round discards the whole measurement, so a figure is never drawn from fewer
        // rounds than the others.
        if (m.seconds < 0) return {};
        if (best.seconds < 0 || m.seconds < best.seconds) best.seconds = m.seconds;
        best.peak_mb = std::max(best.peak_mb, m.peak_mb);
        best.consultations = m.consultations;
    }
    return best;
}

std::uint64_t scan(const fs::path& folder) { return knowledge::scan_aidoku_folder(folder, 0).total_count; }

}  // namespace

int main() {
    test_support::TempFolder dir("torvanel-aidoku-bench");
    const fs::path claude = dir / ".claude";
    make_ordinary_folder(claude);
    const fs::path big_project = claude / "projects" / "-home-user-big";
    fs::create_directories(big_project);
    const std::string head = R"({"type":"user","timestamp":"2025-03-01T01:00:00Z","message":{"role":"user","content":)" +
                             json_text("大きな記録の最初の依頼") + "}}\n";
    // The leading newline ends the line that the hole's zero bytes form, so the title record
    // stands on a line of its own.
    const std::string tail = "\n" R"({"type":"custom-title","sessionId":"big","customTitle":"末尾の題"})" "\n";

    // A forked child starts out with its parent's pages, so this peak is the base that the reports
    // subtract from the others.
    Measure idle = best_of([] { return std::uint64_t{0}; });
    // Has to run before either large file exists, since every scan takes in the whole folder as it
    // stands.
    Measure floor = best_of([&] { return scan(claude); });
    if (!write_sparse(big_project / "big.jsonl", head, kThreeGiB, tail)) {
        std::fprintf(stderr, "aidoku_scan_bench: could not write the 3 GiB file\n");
        return 1;
    }
    Measure big = best_of([&] { return scan(claude); });
    // Without this the next scan would find both large files, and the count would be 1,002 instead
    // of the 1,001 checked below.
    fs::remove(big_project / "big.jsonl");
    if (!write_one_line(big_project / "line.jsonl", kOneLineBytes)) {
        std::fprintf(stderr, "aidoku_scan_bench: could not write the one-line file\n");
        return 1;
    }
    Measure line = best_of([&] { return scan(claude); });
    if (idle.seconds < 0 || floor.seconds < 0 || big.seconds < 0 || line.seconds < 0) {
        std::fprintf(stderr, "aidoku_scan_bench: a scan's child failed\n");
        return 1;
    }
    // Each large file must add exactly one consultation; a scan that skipped files would otherwise
    // look fast.
    if (floor.consultations != kFiles || big.consultations != kFiles + 1 || line.consultations != kFiles + 1) {
        std::fprintf(stderr, "aidoku_scan_bench: wrong count of consultations\n");
        return 1;
    }
    std::printf("idle child: peak %.1f MB\n", idle.peak_mb);
    std::printf("scan of %d ordinary files (floor): %.3f s, peak %.1f MB (idle + %.1f MB)\n", kFiles, floor.seconds,
                floor.peak_mb, floor.peak_mb - idle.peak_mb);
    // Ratios are the scan's figure over the floor's, so 0.30 s against 0.25 s prints 1.20. The
    // last pair sets the peak against the idle child instead.
    auto report = [&](const char* what, const Measure& m) {
        std::printf("scan with %s: ours %.3f s, floor %.3f s, ratio %.2f; peak ours %.1f MB, floor %.1f MB, ratio %.2f "
                    "(idle + %.1f MB; idle %.1f MB, ratio %.2f)\n",
                    what, m.seconds, floor.seconds, m.seconds / floor.seconds, m.peak_mb, floor.peak_mb,
                    m.peak_mb / floor.peak_mb, m.peak_mb - idle.peak_mb, idle.peak_mb, m.peak_mb / idle.peak_mb);
    };
    report("one 3 GiB sparse file", big);
    report("one 300 MB file of one line", line);
    return 0;
}
