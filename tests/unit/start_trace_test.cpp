#include <gtest/gtest.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <sstream>
#include <string>
#include <vector>

#include "base/start_trace.hpp"
#include "test_env.hpp"

using base::start_trace::Trace;

namespace {

struct Line {
    double ms = 0;
    std::string name;
};

// Every line must be "<ms> <name>".
std::vector<Line> read_lines(const std::filesystem::path& file) {
    std::vector<Line> lines;
    std::istringstream text(test_support::slurp(file));
    std::string line;
    while (std::getline(text, line)) {
        std::istringstream words(line);
        Line read;
        char space = 0;
        words >> read.ms >> std::noskipws >> space;
        std::getline(words, read.name);
        EXPECT_TRUE(words.eof() && space == ' ' && !read.name.empty()) << line;
        lines.push_back(read);
    }
    return lines;
}

double ms_since_start() {
    timespec t{};
    clock_gettime(CLOCK_BOOTTIME, &t);
    double now = static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
    return now - base::start_trace::process_started_ms(getpid()).value();
}

double wall_clock_ms() {
    using namespace std::chrono;
    return static_cast<double>(duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count());
}

TEST(StartTrace, MarksTheFirstOfEachNameInMsSinceTheProcessStarted) {
    test_support::TempFolder folder;
    Trace trace((folder / "trace.txt").string());
    ASSERT_TRUE(trace.on());
    double before = ms_since_start();
    trace.mark("set-up done");
    trace.mark("window shown");
    trace.mark("set-up done");
    double after = ms_since_start();

    auto lines = read_lines(folder / "trace.txt");
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].name, "set-up done");
    EXPECT_EQ(lines[1].name, "window shown");
    for (const auto& line : lines) {
        // one decimal written, so up to 0.05 ms either way
        EXPECT_GE(line.ms, before - 0.1);
        EXPECT_LE(line.ms, after + 0.1);
    }
}

TEST(StartTrace, PageMarksCountFromTheirOwnClockAndOthersAreIgnored) {
    test_support::TempFolder folder;
    Trace trace((folder / "trace.txt").string());
    const double page_ms = wall_clock_ms() - 1000;  // a second ago, on the page's clock
    char valid[64];
    std::snprintf(valid, sizeof valid, "%.0f first script run", page_ms);
    for (const char* ignored : {"", "first script run", "123", "123first", "123 ", "abc 1"}) trace.mark_page(ignored);
    double now = ms_since_start();
    trace.mark_page(valid);

    auto lines = read_lines(folder / "trace.txt");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].name, "first script run");
    EXPECT_NEAR(lines[0].ms, now - 1000, 50);
}

TEST(StartTrace, WithoutAFileItIsOff) {
    Trace trace("");
    EXPECT_FALSE(trace.on());
    trace.mark("set-up done");  // nowhere to go, and no harm done
    trace.mark_page("1 first script run");
}

}  // namespace
