/*
 * Checks the program's identity both by commands sent through the dispatcher and by direct calls
 * to the functions that classify an identifier and format a build stamp.
 */
#include <gtest/gtest.h>

#include "call_driver.hpp"
#include "app/command_table.hpp"
#include "shell/identity.hpp"

using namespace dispatch;
using namespace shell;

namespace {

TEST(Identity, CommandsAnswerThroughTheTable) {
    AppState state;
    AppHandle app;
    Dispatcher d(app::command_table(), {&state, &app});
    EXPECT_EQ(tools::reply_line(tools::call(d, "app_version", "{}")), "ok \"1.73.28\"");
    EXPECT_EQ(tools::reply_line(tools::call(d, "app_kind", R"({"ignored":1})")), "ok \"\"");
    auto stamp = tools::call(d, "build_stamp", "{}");
    ASSERT_TRUE(stamp);
    EXPECT_EQ(*stamp, tools::call(d, "build_stamp", "{}").value());  // fixed per executable
    EXPECT_EQ(*stamp, "\"" + shell::build_stamp() + "\"");
}

// The ending must match whole and in lower case: "Dev" and "devx" miss it, ".de" is too short to
// hold it, and ".dev" alone is enough.
TEST(Identity, KindFollowsTheIdentifierEnding) {
    EXPECT_EQ(shell::kind_of_identifier("com.kavo.torvanel"), "");
    EXPECT_EQ(shell::kind_of_identifier("com.kavo.torvanel.dev"), "開発版");
    EXPECT_EQ(shell::kind_of_identifier("com.kavo.torvanel.Dev"), "");
    EXPECT_EQ(shell::kind_of_identifier("com.kavo.torvanel.devx"), "");
    EXPECT_EQ(shell::kind_of_identifier(".de"), "");
    EXPECT_EQ(shell::kind_of_identifier(".dev"), "開発版");
}

TEST(Identity, BuildStampForm) {
    EXPECT_EQ(shell::format_build_stamp(9, 25, 16, 36), "9/25 16:36");
    // Month and day stay unpadded while hour and minute take two digits, so 9, 5, 8, 5 reads "9/5
    // 08:05".
    EXPECT_EQ(shell::format_build_stamp(9, 5, 8, 5), "9/5 08:05");
    EXPECT_EQ(shell::format_build_stamp(12, 31, 0, 0), "12/31 00:00");
}

}  // namespace
