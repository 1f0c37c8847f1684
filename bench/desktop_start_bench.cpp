// The desktop start: from the moment the process is started to the page's
// first bridge call answered, and the memory of the whole process tree (the
// program and WebKit's processes below it) 3 s after the start; against the
// floor, start_floor: one web view on an empty page from a custom scheme whose
// script posts one message.
//
// Ours marks its first answer in its log: with TORVANEL_LOG set, the command
// layer writes "NAME answered" once a call's handler has run, just before
// the reply is handed back to the page; the first such line is the first
// answered call (the money card's reading, sent from the page's head). The floor appends its mark when its message
// arrives. Both are seen here through inotify on the run's folder.
//
// Where the time goes: both are run with TORVANEL_START_TRACE, and mark the
// points of the start in it (base/start_trace.hpp), in ms since the process
// started: our set-up done (just before the window and web view are made),
// window shown, the page's first byte, first script run (a script at
// document start), and for ours first screen painted (the frame after the
// money card shows the money call's answer). The process start they count
// from is known to the kernel's clock tick only; the benchmark, which knows
// the moment it started the process, takes that error out.
//
// Memory is summed over the tree from /proc/PID/smaps_rollup; a process that
// ended before it was read is left out, and the run says how many. Pss splits each
// shared page among all the processes on the machine that map it, so another
// WebKit program running meanwhile lowers it; the private figure (pages one
// process alone maps) does not move with the rest of the machine, and RSS
// counts every shared page in full, so both are printed beside it.
//
// Each run has a fresh folder: HOME, XDG_* and TORVANEL_CONFIG_DIR in it. The
// two programs take turns, the order swapped every round, after one round
// that is not counted (the first start reads the libraries from disk and
// has the bus start its accessibility services). Everything runs in an X
// server and a session bus of the benchmark's own.
//
// Options: --runs=N (10 by default). Google Benchmark's --benchmark_* options,
// which scripts/bench.sh hands to every benchmark, are ignored.
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/inotify.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/start_trace.hpp"
#include "desktop_session.hpp"
#include "process_tree.hpp"
#include "temp_folder.hpp"
#include "test_env.hpp"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kDefaultRuns = 10;
constexpr auto kMemoryAt = std::chrono::seconds(3);
constexpr auto kGiveUp = std::chrono::seconds(60);
constexpr auto kEndGrace = std::chrono::milliseconds(3000);

struct Program {
    std::string_view name;
    std::string exe;
    // The floor is told where to write its mark; ours logs where TORVANEL_LOG says.
    bool mark_as_argument;
    std::string_view mark;
    bool paints_figures;  // the floor has none: its "first screen painted" is n/a
};

// The points of the start breakdown, in order; the trace's names, but for
// the first answered call, which the benchmark sees itself.
constexpr std::string_view kFirstCall = "first call answered";
constexpr std::string_view kPainted = "first screen painted";
constexpr std::string_view kPoints[] = {"set-up done", "window shown", "first byte", "first script run", kFirstCall,
                                        kPainted};

struct RunFigures {
    double start_ms = 0;
    bench::TreeMemory memory;
    std::map<std::string, double, std::less<>> points;  // ms since the process started
};

// The run's folder with a home of its own, private as the desktop wants its
// runtime folder.
struct RunFolder {
    test_support::TempFolder folder{"torvanel-start-bench"};
    fs::path home = folder / "home";
    fs::path mark = folder / "mark.log";
    fs::path output = folder / "output.txt";
    fs::path trace = folder / "trace.txt";
    RunFolder() {
        for (const char* sub : {".config", ".local/share", ".cache"}) fs::create_directories(home / sub);
        fs::create_directories(folder / "run");
        fs::permissions(folder / "run", fs::perms::owner_all, fs::perm_options::replace);
    }
};

// In the child, between fork and exec: the run's environment and output.
[[noreturn]] void exec_program(const Program& program, const RunFolder& run) {
    setenv("HOME", run.home.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (run.home / ".config").c_str(), 1);
    setenv("XDG_DATA_HOME", (run.home / ".local/share").c_str(), 1);
    setenv("XDG_CACHE_HOME", (run.home / ".cache").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (run.folder / "run").c_str(), 1);
    setenv("TORVANEL_CONFIG_DIR", (run.folder / "cfg").c_str(), 1);
    setenv("TORVANEL_LOG", run.mark.c_str(), 1);
    setenv("TORVANEL_START_TRACE", run.trace.c_str(), 1);
    int out = open(run.output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    int in = open("/dev/null", O_RDONLY | O_CLOEXEC);
    dup2(in, STDIN_FILENO);
    dup2(out, STDOUT_FILENO);
    dup2(out, STDERR_FILENO);
    std::string exe = program.exe, mark = run.mark.string();
    std::vector<char*> args{exe.data()};
    if (program.mark_as_argument) args.push_back(mark.data());
    args.push_back(nullptr);
    execv(exe.c_str(), args.data());
    _exit(127);
}

class FolderWatch {
public:
    explicit FolderWatch(const fs::path& folder) : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
        if (fd_ >= 0) inotify_add_watch(fd_, folder.c_str(), IN_CREATE | IN_MODIFY | IN_CLOSE_WRITE);
    }
    ~FolderWatch() {
        if (fd_ >= 0) close(fd_);
    }
    FolderWatch(const FolderWatch&) = delete;
    FolderWatch& operator=(const FolderWatch&) = delete;

    // Returns when something in the folder changed, or after `most`.
    void wait(std::chrono::milliseconds most) {
        pollfd p{fd_, POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(most.count())) <= 0) return;
        alignas(inotify_event) char events[4096];
        while (read(fd_, events, sizeof events) > 0) {
        }
    }

private:
    int fd_;
};

std::string failure(const Program& program, const RunFolder& run, std::string_view what) {
    std::string text = std::string(program.name) + ": " + std::string(what);
    std::string output = test_support::slurp(run.output);
    if (output.size() > 2000) output = output.substr(output.size() - 2000);
    if (!output.empty()) text += "\n--- its output:\n" + output;
    return text;
}

double boot_clock_ms() {
    timespec t{};
    clock_gettime(CLOCK_BOOTTIME, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

// The trace's marks, "<ms> <name>" a line, each moved by `shift` ms.
void read_trace(const fs::path& file, double shift, RunFigures& figures) {
    std::istringstream lines(test_support::slurp(file));
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        double ms = 0;
        std::string name;
        if (!(words >> ms) || !std::getline(words >> std::ws, name)) continue;
        figures.points.emplace(name, ms + shift);
    }
}

std::expected<RunFigures, std::string> run_once(const Program& program) {
    RunFolder run;
    FolderWatch watch(run.folder.path());
    std::fflush(nullptr);
    const auto started = Clock::now();
    const double started_boot_ms = boot_clock_ms();
    pid_t pid = fork();
    if (pid < 0) return std::unexpected(std::string(program.name) + ": fork failed");
    if (pid == 0) exec_program(program, run);
    // The trace counts from the process start as the kernel keeps it, to its
    // clock tick: the difference to this start moves every mark.
    double trace_shift = base::start_trace::process_started_ms(pid).value_or(started_boot_ms) - started_boot_ms;

    RunFigures figures;
    for (;;) {
        if (test_support::slurp(run.mark).find(program.mark) != std::string::npos) {
            figures.start_ms = std::chrono::duration<double, std::milli>(Clock::now() - started).count();
            break;
        }
        if (int status = 0; waitpid(pid, &status, WNOHANG) == pid)
            return std::unexpected(failure(program, run, "ended before its first call was answered"));
        if (Clock::now() - started > kGiveUp) {
            bench::end_tree(pid, kEndGrace);
            return std::unexpected(failure(program, run, "no call answered within 60 s"));
        }
        watch.wait(std::chrono::milliseconds(100));
    }
    // A start slower than the moment of the memory reading is read at once.
    std::this_thread::sleep_until(std::max(started + kMemoryAt, Clock::now()));
    figures.memory = bench::tree_memory(bench::process_tree(pid));
    // The figures may come after the memory reading.
    while (program.paints_figures && Clock::now() - started < kGiveUp &&
           test_support::slurp(run.trace).find(kPainted) == std::string::npos)
        watch.wait(std::chrono::milliseconds(100));
    read_trace(run.trace, trace_shift, figures);
    figures.points[std::string(kFirstCall)] = figures.start_ms;
    bench::end_tree(pid, kEndGrace);
    if (figures.memory.processes == 0) return std::unexpected(failure(program, run, "ended before its memory was read"));
    return figures;
}

double median(const std::vector<double>& figures) {
    std::vector<double> values = figures;
    std::sort(values.begin(), values.end());
    std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

double least(const std::vector<double>& values) { return *std::min_element(values.begin(), values.end()); }

using Figure = double (*)(const RunFigures&);

// One line of the report: `statistic` of `figure` over the runs of each.
void report_line(const char* what, const char* unit, double (*statistic)(const std::vector<double>&), Figure figure,
                 const std::vector<RunFigures>& ours, const std::vector<RunFigures>& floor, const std::string& note) {
    auto of = [&](const std::vector<RunFigures>& runs) {
        std::vector<double> values;
        for (const auto& r : runs) values.push_back(figure(r));
        return statistic(values);
    };
    double a = of(ours), b = of(floor);
    std::printf("desktop %s %.1f %s, floor %.1f %s, ratio %.2f%s\n", what, a, unit, b, unit, a / b, note.c_str());
}

// The median of one point over the runs that reached it; nothing when none did.
std::optional<double> point_median(const std::vector<RunFigures>& runs, std::string_view point) {
    std::vector<double> values;
    for (const auto& r : runs)
        if (auto it = r.points.find(point); it != r.points.end()) values.push_back(it->second);
    if (values.empty()) return std::nullopt;
    return median(values);
}

// A figure to one decimal (a ratio to two), or "n/a".
std::string figure_text(std::optional<double> value, const char* format = "%.1f") {
    char text[32] = "n/a";
    if (value) std::snprintf(text, sizeof text, format, *value);
    return text;
}

void report_breakdown(const std::vector<RunFigures>& ours, const std::vector<RunFigures>& floor) {
    std::printf("desktop start breakdown, medians in ms since the process started:\n");
    std::printf("  %-22s %8s %8s %7s\n", "point", "ours", "floor", "ratio");
    std::printf("  %-22s %8.1f %8.1f\n", "process start", 0.0, 0.0);
    for (std::string_view point : kPoints) {
        auto a = point_median(ours, point), b = point_median(floor, point);
        std::string ratio = a && b && *b > 0 ? figure_text(*a / *b, "%.2f") : "";
        std::printf("  %-22s %8s %8s %7s\n", std::string(point).c_str(), figure_text(a).c_str(), figure_text(b).c_str(),
                    ratio.c_str());
    }
    auto painted = point_median(ours, kPainted), floor_call = point_median(floor, kFirstCall);
    auto reached = std::count_if(ours.begin(), ours.end(), [](const RunFigures& r) { return r.points.contains(kPainted); });
    std::printf("desktop start to first screen painted, median %s ms (painted in %d of %d runs), "
                "floor's first answered call %s ms, ratio %s (goal 1.5)\n",
                figure_text(painted).c_str(), static_cast<int>(reached), static_cast<int>(ours.size()),
                figure_text(floor_call).c_str(),
                figure_text(painted && floor_call ? std::optional(*painted / *floor_call) : std::nullopt, "%.2f").c_str());
}

void report(const std::vector<RunFigures>& ours, const std::vector<RunFigures>& floor) {
    Figure start = [](const RunFigures& r) { return r.start_ms; };
    Figure pss = [](const RunFigures& r) { return r.memory.pss_kib / 1024; };
    Figure own = [](const RunFigures& r) { return r.memory.private_kib / 1024; };
    Figure rss = [](const RunFigures& r) { return r.memory.rss_kib / 1024; };
    std::string runs = " (" + std::to_string(ours.size()) + " runs)";
    std::string tree = " (" + std::to_string(ours.back().memory.processes) + " processes, floor " +
                       std::to_string(floor.back().memory.processes) + ")";
    report_line("start to first answered call, median", "ms", median, start, ours, floor, runs);
    report_line("start to first answered call, min", "ms", least, start, ours, floor, "");
    report_line("process tree at 3 s, Pss median", "MiB", median, pss, ours, floor, tree);
    report_line("process tree at 3 s, private median", "MiB", median, own, ours, floor, "");
    report_line("process tree at 3 s, RSS median", "MiB", median, rss, ours, floor, "");
    int left_out = 0, floor_left_out = 0;
    for (const auto& r : ours) left_out += r.memory.left_out;
    for (const auto& r : floor) floor_left_out += r.memory.left_out;
    std::printf("desktop processes that ended before their memory was read, over the runs: %d, floor %d\n", left_out,
                floor_left_out);
    report_breakdown(ours, floor);
}

void print_run(const std::string& label, const RunFigures& ours, const RunFigures& floor) {
    auto figures = [](const RunFigures& r) {
        char text[128];
        std::snprintf(text, sizeof text, "%5.0f ms, %5.1f MiB Pss, %5.1f MiB private, %d processes", r.start_ms,
                      r.memory.pss_kib / 1024, r.memory.private_kib / 1024, r.memory.processes);
        std::string line = text;
        if (r.memory.left_out > 0) line += " (" + std::to_string(r.memory.left_out) + " left out: ended before read)";
        return line;
    };
    std::printf("%-8s ours %s | floor %s\n", label.c_str(), figures(ours).c_str(), figures(floor).c_str());
    std::fflush(stdout);
}

std::expected<int, std::string> runs_asked(int argc, char** argv) {
    int runs = kDefaultRuns;
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        if (arg.starts_with("--benchmark_")) continue;
        if (!arg.starts_with("--runs=")) return std::unexpected("unknown option " + std::string(arg));
        runs = std::atoi(argv[i] + 7);
        if (runs < 1) return std::unexpected("--runs wants a number of at least 1");
    }
    return runs;
}

}  // namespace

int main(int argc, char** argv) {
    auto runs = runs_asked(argc, argv);
    if (!runs) {
        std::fprintf(stderr, "desktop_start_bench: %s\nusage: %s [--runs=N]\n", runs.error().c_str(), argv[0]);
        return 2;
    }
    bench::DesktopSession session;
    if (auto why = session.start(); !why.empty()) {
        std::fprintf(stderr, "desktop_start_bench: %s\n", why.c_str());
        return 1;
    }
    // WebKit's processes that outlive the program become ours, to be reaped.
    prctl(PR_SET_CHILD_SUBREAPER, 1);

    const Program programs[] = {{"torvanel", TORVANEL_EXE, false, " answered", true},
                                {"floor", START_FLOOR_EXE, true, "first call answered", false}};
    std::vector<RunFigures> ours, floor;
    for (int round = 0; round <= *runs; ++round) {
        // Odd rounds start the floor first, so neither always follows the other.
        bool floor_first = round % 2 == 1;
        RunFigures figures[2];
        for (int k = 0; k < 2; ++k) {
            int which = floor_first ? 1 - k : k;
            auto run = run_once(programs[which]);
            if (!run) {
                std::fprintf(stderr, "desktop_start_bench: %s\n", run.error().c_str());
                return 1;
            }
            figures[which] = *run;
        }
        print_run(round == 0 ? "warm-up" : "run " + std::to_string(round), figures[0], figures[1]);
        if (round == 0) continue;
        ours.push_back(figures[0]);
        floor.push_back(figures[1]);
    }
    report(ours, floor);
    return 0;
}
