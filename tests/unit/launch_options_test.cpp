/*
 * Checks how the command line is read: one test turns argument lists into options or a refusal,
 * the other asks only whether the version is wanted. Both lists start with the program's path, as
 * in main.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "launch_options.hpp"

namespace {

TEST(LaunchOptions, HiddenHeadlessAndPort) {
    std::string error;
    auto read = [&](std::vector<std::string> args) { return program::read_launch_options(args, error); };
    EXPECT_TRUE(read({"torvanel", "--hidden"})->hidden);
    EXPECT_TRUE(read({"torvanel", "a", "--hidden", "b"})->hidden);
    // Near misses are ignored, not refused: the result still holds options, with hidden left
    // false.
    for (const char* not_hidden : {"--Hidden", "--hidden=1", "--hidden ", "-hidden"})
        EXPECT_FALSE(read({"torvanel", not_hidden})->hidden) << not_hidden;
    EXPECT_FALSE(read({"torvanel"})->hidden);
    auto o = read({"torvanel", "--headless", "--port", "8123"});
    ASSERT_TRUE(o);
    EXPECT_TRUE(o->headless);
    EXPECT_EQ(o->port, 8123);
    // Text, 70000 (above 65535, the largest port) and a missing value each refuse the whole list
    // instead of falling back to a default port.
    EXPECT_FALSE(read({"torvanel", "--port", "x"}));
    EXPECT_FALSE(read({"torvanel", "--port", "70000"}));
    EXPECT_FALSE(read({"torvanel", "--port"}));
}

TEST(LaunchOptions, VersionAskedByItsOwnArgumentOnly) {
    auto asks = [](std::vector<const char*> args) {
        return program::asks_version(static_cast<int>(args.size()), args.data());
    };
    EXPECT_TRUE(asks({"torvanel", "--version"}));
    EXPECT_TRUE(asks({"torvanel", "--headless", "--version"}));
    for (const char* other : {"--Version", "--version=1", "-version", "version"})
        EXPECT_FALSE(asks({"torvanel", other})) << other;
    EXPECT_FALSE(asks({"--version"}));  // the program's own path does not count
}

}  // namespace
