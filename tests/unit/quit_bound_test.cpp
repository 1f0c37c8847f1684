// The program's end when a call keeps busy away from the database, where
// nothing can stop it: the process still ends within the bound, through the
// end the process entry set, or with status 0 when none was set.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include "app/quit.hpp"

namespace {

// What a call busy with work of its own looks like to the end: it never
// returns within any test.
[[noreturn]] void stay_busy() {
    std::this_thread::sleep_for(std::chrono::minutes(5));
    ::_exit(3);
}

TEST(QuitBound, ABusyProcessEndsWithStatusZero) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            app::begin_quit();
            app::begin_quit();  // a second ask changes nothing
            stay_busy();
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(QuitBound, ABusyProcessEndsThroughTheEndItWasGiven) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            app::set_quit_end([](int status) {
                std::fprintf(stderr, "ended by the bound with %d\n", status);
                std::fflush(stderr);
                ::_exit(7);
            });
            app::begin_quit();
            stay_busy();
        },
        ::testing::ExitedWithCode(7), "ended by the bound with 0");
}

}  // namespace
