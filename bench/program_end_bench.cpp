// The time from SIGTERM to the end of the real headless program while it is
// busy with the database, beside the floor of 1 s. On the L set of the
// scale benchmark (build/bench_sets/*/L, copied first: the sets are never
// written) the program is kept reading: the customer screen's lists, the
// data check and the import list asked over and over, and the signal goes
// once a read transaction is seen open. Without that set, a database is
// made busy on the spot: a 400,000-row customer import, signalled once its
// write transaction holds the lock. Five rounds; the median is compared.
// Run as build/program_end_bench [--anchor=YYYY-MM-DD] (the set of that
// last day of the books first, when there is one).
#include <fcntl.h>
#include <httplib.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "headless_process.hpp"
#include "temp_folder.hpp"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kRounds = 5;
constexpr double kFloorSeconds = 1.0;
// Only ends a wait that would never end; every wait ends on a state.
constexpr auto kPatience = std::chrono::seconds(300);

bool wait_until(const std::function<bool()>& done) {
    const auto until = Clock::now() + kPatience;
    while (!done()) {
        if (Clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// Whether some connection holds one of the given lock bytes of the WAL
// index, asked without taking it: 120 is the writer's, 123 to 127 are the
// readers' marks, held for as long as a read transaction is open.
bool lock_held(const fs::path& shm, int first, int count) {
    int fd = ::open(shm.c_str(), O_RDONLY);
    if (fd < 0) return false;
    bool held = false;
    for (int at = first; at < first + count && !held; ++at) {
        struct flock query {};
        query.l_type = F_WRLCK;
        query.l_whence = SEEK_SET;
        query.l_start = at;
        query.l_len = 1;
        held = ::fcntl(fd, F_GETLK, &query) == 0 && query.l_type != F_UNLCK;
    }
    ::close(fd);
    return held;
}

int post(int port, const std::string& token, const std::string& command, const std::string& body) {
    httplib::Client c("127.0.0.1", port);
    c.set_read_timeout(std::chrono::duration_cast<std::chrono::seconds>(kPatience).count());
    auto r = c.Post("/ipc/" + command, {{"X-Torvanel-Token", token}}, body, "application/json");
    return r ? r->status : 0;
}

// SIGTERM, and the seconds until the process has gone (negative: it was
// still there after the patience, and was killed).
double seconds_to_end(test_support::HeadlessProcess& program) {
    const pid_t pid = program.pid;
    program.pid = -1;
    std::atomic<bool> gone{false};
    std::thread watchdog([&] {
        if (!wait_until([&] { return gone.load(); })) ::kill(pid, SIGKILL);
    });
    const auto sent = Clock::now();
    ::kill(pid, SIGTERM);
    int status = 0;
    ::waitpid(pid, &status, 0);
    const double took = std::chrono::duration<double>(Clock::now() - sent).count();
    const bool in_time = !(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    gone = true;
    watchdog.join();
    return in_time ? took : -took;
}

std::string arg(int argc, char** argv, std::string_view name) {
    const std::string prefix = "--" + std::string(name) + "=";
    for (int i = 1; i < argc; ++i)
        if (std::string_view(argv[i]).starts_with(prefix)) return argv[i] + prefix.size();
    return {};
}

// The L set's folder: the one of the given anchor when there is one, else
// any made.
std::optional<fs::path> large_set(const std::string& anchor) {
    const fs::path sets = fs::path(TORVANEL_BUILD_DIR) / "bench_sets";
    std::error_code ec;
    std::optional<fs::path> any;
    for (const auto& entry : fs::directory_iterator(sets, ec)) {
        const fs::path l = entry.path() / "L";
        if (!fs::is_regular_file(l / "torvanel.db", ec)) continue;
        if (!anchor.empty() && entry.path().filename().string().ends_with(anchor)) return l;
        any = l;
    }
    return any;
}

// Reads the program is kept busy with on the L set, each in a loop of its
// own until the round ends.
const char* const kLongReads[] = {"kokyaku_bubble", "kokyaku_xray_list", "sanbo_seigousei_snapshot",
                                  "torikomi_ichiran_status"};

double round_on_set(const fs::path& folder) {
    test_support::HeadlessProcess program;
    if (auto why = program.start(TORVANEL_EXE, 0, folder.string()); !why.empty()) {
        std::fprintf(stderr, "could not start the program: %s\n", why.c_str());
        return -1;
    }
    // The first open makes what the file still lacks; then only reads run.
    post(program.port, program.token, "setup_get", "{}");
    std::atomic<bool> stop{false};
    std::vector<std::thread> readers;
    for (const char* command : kLongReads)
        readers.emplace_back([&, command] {
            while (!stop && post(program.port, program.token, command, "{}") == 200) {
            }
        });
    const bool busy = wait_until([&] { return lock_held(folder / "torvanel.db-shm", 123, 5); });
    const double took = busy ? seconds_to_end(program) : -1;
    stop = true;
    for (auto& t : readers) t.join();
    if (!busy) std::fprintf(stderr, "no read was seen under way\n");
    return took;
}

double round_on_import(const fs::path& work) {
    const fs::path config = work / "config";
    fs::remove_all(config);
    fs::create_directories(config);
    test_support::HeadlessProcess program;
    if (auto why = program.start(TORVANEL_EXE, 0, config.string()); !why.empty()) {
        std::fprintf(stderr, "could not start the program: %s\n", why.c_str());
        return -1;
    }
    const fs::path small = work / "first.csv";
    std::ofstream(small) << "name,email\n先の顧客,first@example.jp\n";
    // The importer's keys are made by a first import, so that the lock seen
    // below is the big import's transaction.
    post(program.port, program.token, "csv_import_customer", R"({"path":")" + small.string() + R"(","dryRun":false})");
    std::atomic<bool> answered{false};
    std::thread import([&] {
        post(program.port, program.token, "csv_import_customer",
             R"({"path":")" + (work / "customers.csv").string() + R"(","dryRun":false})");
        answered = true;
    });
    const bool busy = wait_until([&] { return lock_held(config / "torvanel.db-shm", 120, 1) || answered; }) && !answered;
    const double took = busy ? seconds_to_end(program) : -1;
    import.join();
    if (!busy) std::fprintf(stderr, "the import ended before it was seen writing\n");
    return took;
}

}  // namespace

int main(int argc, char** argv) {
    ::setenv("TORVANEL_FETCH_TIME_SCALE", "0.000001", 1);  // no daily fetch during a round
    test_support::TempFolder work{"torvanel-end-bench"};
    const auto set = large_set(arg(argc, argv, "anchor"));
    std::function<double()> round;
    std::string what;
    if (set) {
        const fs::path copy = work.path() / "L";
        fs::copy(*set, copy, fs::copy_options::recursive);
        round = [copy] { return round_on_set(copy); };
        what = "reads of the L set (" + set->parent_path().filename().string() + ") in flight";
    } else {
        std::ofstream out(work.path() / "customers.csv");
        out << "name,email\n";
        for (int i = 0; i < 400000; ++i) out << "顧客" << i << ",user" << i << "@example.jp\n";
        round = [&work] { return round_on_import(work.path()); };
        what = "a 400,000-row customer import under way (no L set in build/bench_sets)";
    }
    std::vector<double> times;
    for (int i = 0; i < kRounds; ++i) {
        const double took = round();
        if (took < 0) {
            std::printf("round %d: %s\n", i + 1, took == -1 ? "not measured" : "did not end; killed");
            return 1;
        }
        std::printf("round %d: %.3f s\n", i + 1, took);
        times.push_back(took);
    }
    std::sort(times.begin(), times.end());
    const double median = times[times.size() / 2];
    std::printf("SIGTERM to the process's end, %s, median of %d: ours %.3f s, floor %.3f s, ratio %.2f\n",
                what.c_str(), kRounds, median, kFloorSeconds, median / kFloorSeconds);
    return 0;
}
