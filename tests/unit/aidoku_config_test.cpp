/*
 * Checks how the list of registered folders is kept on disk and served by its two commands. The
 * tests go from the text and permissions of the saved file, through the inputs the parser takes or
 * refuses, to a save cut off at its rename. The last ones reach the same file through the command
 * table, with TORVANEL_CONFIG_DIR pointing into a temporary folder. The rename defined here serves
 * the whole test program, so it has to behave as the ordinary one while its flag is unset.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <string>

#include "app/command_table.hpp"
#include "call_driver.hpp"
#include "knowledge/aidoku_config.hpp"
#include "test_env.hpp"

namespace fs = std::filesystem;
using namespace knowledge;
using test_support::slurp;
using test_support::spit;

// A crash between writing the new list and putting it in place: while the
// flag is set, the process ends at the first rename, as if the power had
// gone. Every other rename of the test program goes through unchanged.
namespace {
// Set in the child process of the death test alone; the parent's copy stays false, so saves made
// by later tests still rename.
std::atomic<bool> g_crash_at_rename{false};
}
// Being defined in the program, this is taken ahead of the C library's function of the same name.
// It forwards to renameat, since a call to rename would come back here without end.
extern "C" int rename(const char* from, const char* to) noexcept {
    // _exit runs no destructors and flushes no streams, so no cleanup can remove the half-done
    // work. The status 86 tells this end from the 0 of a save that never renamed.
    if (g_crash_at_rename) ::_exit(86);
    return ::renameat(AT_FDCWD, from, AT_FDCWD, to);
}

namespace {

// The second path holds non-ASCII letters, quotes and a backslash, so the comparison with the
// golden file covers escaping as well.
const std::vector<AidokuFolder> kTwo{{"/home/user/.claude", "claude_code", "Claude Code"},
                                     {"/home/user/作業 \"A\"\\B", "unknown", "作業"}};

fs::path golden() { return fs::path(TORVANEL_TEST_UNIT_DIR) / "golden" / "aidoku_folders.json"; }

// Sorted, because directory_iterator gives entries in no set order and the callers compare by
// position.
std::vector<std::string> names_in(const fs::path& dir) {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

TEST(AidokuConfig, WrittenInTheFixedFormByteForByte) {
    test_support::TempFolder dir("aidoku-config");
    // Neither level exists yet: the save has to create both.
    fs::path config = dir / "config" / "nested";
    ASSERT_TRUE(save_aidoku_config(config, kTwo));
    EXPECT_EQ(slurp(config / "aidoku_folders.json"), slurp(golden()));
    EXPECT_EQ(fs::status(config).permissions(), fs::perms::owner_all);
    EXPECT_EQ(fs::status(config / "aidoku_folders.json").permissions(), fs::perms::owner_read | fs::perms::owner_write);
    // A finished save leaves nothing beside the list, unlike the interrupted one further down.
    EXPECT_EQ(names_in(config), std::vector<std::string>{"aidoku_folders.json"});
    EXPECT_EQ(load_aidoku_config(config), kTwo);

    // The text has no newline after the last brace, and an empty list closes its bracket on the
    // same line.
    EXPECT_EQ(aidoku_config_text({kTwo[0]}),
              "{\n  \"folders\": [\n    {\n      \"path\": \"/home/user/.claude\",\n      \"engine\": \"claude_code\",\n"
              "      \"label\": \"Claude Code\"\n    }\n  ]\n}");
    EXPECT_EQ(aidoku_config_text({}), "{\n  \"folders\": []\n}");
}

TEST(AidokuConfig, Readings) {
    struct Case {
        std::string text;
        std::string outcome;  // "ok N" or the start of the error
    };
    // A list at the top is refused, while an entry may be a list of path, engine and label in that
    // order. One faulty entry between two good ones fails the whole text. The empty outcome of the
    // last case accepts any error message, but the parse must still fail.
    const Case cases[] = {
        {R"({"folders":[]})", "ok 0"},
        {R"( {"other":1,"folders":[{"label":"L","engine":"e","path":"p","x":[1]}]} )", "ok 1"},
        {R"({"folders":[["p","e","l"]]})", "ok 1"},
        {"[]", "invalid type: sequence, expected struct AidokuConfig"},
        {R"([{"path":"p","engine":"e","label":"l"}])", "invalid type: sequence, expected struct AidokuConfig"},
        {R"({})", "missing field `folders`"},
        {R"({"folders":{}})", "invalid type: map, expected a sequence"},
        {R"({"folders":[{"path":"a","engine":"e","label":"l"},{"path":"b","engine":"e"},{"path":"c","engine":"e","label":"l"}]})",
         "missing field `label`"},
        {R"({"folders":[{"path":1,"engine":"e","label":"l"}]})", "invalid type: integer `1`, expected a string"},
        {R"({"folders":[],"folders":[]})", "duplicate field `folders`"},
        {R"({"folders":[{"path":"a","path":"b","engine":"e","label":"l"}]})", "duplicate field `path`"},
        {R"({"folders":[]} x)", "trailing characters"},
        {R"({"folders":[)", "EOF while parsing"},
        {"{\"folders\":[{\"path\":\"\xff\",\"engine\":\"e\",\"label\":\"l\"}]}", ""},
    };
    test_support::TempFolder dir("aidoku-read");
    for (const auto& c : cases) {
        auto parsed = parse_aidoku_config(c.text);
        std::string got = parsed ? "ok " + std::to_string(parsed->folders.size()) : parsed.error();
        if (c.outcome.starts_with("ok"))
            EXPECT_EQ(got, c.outcome) << c.text;
        else
            EXPECT_TRUE(!parsed && got.starts_with(c.outcome)) << c.text << " gave " << got;
        // The same text is read again through the file. There a failed parse shows as an empty
        // list, so the loader's count must be 0 whenever the parser gave an error.
        spit(dir / "aidoku_folders.json", c.text);
        EXPECT_EQ(load_aidoku_config(dir.path()).size(), parsed ? parsed->folders.size() : 0u) << c.text;
    }
    fs::remove(dir / "aidoku_folders.json");
    EXPECT_TRUE(load_aidoku_config(dir.path()).empty());
    // A folder standing under the file's name reads as an empty list too, the same as a missing
    // file.
    fs::create_directory(dir / "aidoku_folders.json");
    EXPECT_TRUE(load_aidoku_config(dir.path()).empty());
}

TEST(AidokuConfig, AnInterruptedWriteLeavesTheOldList) {
    test_support::TempFolder dir("aidoku-crash");
    ASSERT_TRUE(save_aidoku_config(dir.path(), kTwo));
    const std::string before = slurp(dir / "aidoku_folders.json");
    // The statement runs in a child process, which works on the same folder on disk; what it left
    // there is examined by the parent below.
    EXPECT_EXIT(
        {
            g_crash_at_rename = true;
            (void)save_aidoku_config(dir.path(), {{"/new", "codex", "新しい"}});
            ::_exit(0);  // reached only when the write never renames
        },
        ::testing::ExitedWithCode(86), "");
    EXPECT_EQ(slurp(dir / "aidoku_folders.json"), before);
    EXPECT_EQ(load_aidoku_config(dir.path()), kTwo);
    // The new text had gone, whole, to a file beside it.
    auto names = names_in(dir.path());
    // The leftover file sorts ahead of the list, hence names[0] for the new text and names[1] for
    // the old.
    ASSERT_EQ(names.size(), 2u);
    EXPECT_EQ(names[1], "aidoku_folders.json");
    EXPECT_NE(slurp(dir / names[0]).find("新しい"), std::string::npos) << names[0];
}

// Members are built in the order they stand: the folder first, then the variable that points into
// it, then the state and the dispatcher that keeps pointers to it.
struct AidokuFolderCommands : ::testing::Test {
    test_support::TempFolder dir{"aidoku-commands"};
    test_support::EnvVar config{"TORVANEL_CONFIG_DIR", (dir / "config").c_str()};
    store::AppState state{(dir / "config" / "torvanel.db").string()};
    shell::AppHandle app;
    dispatch::Dispatcher d{app::command_table(), {&state, &app}};
    std::string call(const char* name, const std::string& args = "{}") {
        return tools::reply_line(tools::call(d, name, args));
    }
};

TEST_F(AidokuFolderCommands, GetAndSet) {
    EXPECT_EQ(call("aidoku_folders_get"), "ok []");
    const std::string one = R"({"path":"/p","engine":"unknown","label":"p"})";
    // The same folder twice is stored twice; setting the list does not drop duplicates.
    EXPECT_EQ(call("aidoku_folders_set", R"({"folders":[)" + one + "," + one + "]}"), "ok null");
    EXPECT_EQ(call("aidoku_folders_get"), "ok [" + one + "," + one + "]");
    // Arguments are checked before anything is written, so the list read back next is still the
    // earlier one.
    EXPECT_EQ(call("aidoku_folders_set", R"({"folders":[{"path":"/q","engine":"unknown"}]})"),
              R"(error "invalid args `folders` for command `aidoku_folders_set`: missing field `label`")");
    EXPECT_EQ(call("aidoku_folders_get"), "ok [" + one + "," + one + "]");
    EXPECT_EQ(call("aidoku_folders_set", R"({"folders":[]})"), "ok null");
    EXPECT_EQ(slurp(dir / "config" / "aidoku_folders.json"), "{\n  \"folders\": []\n}");
    EXPECT_EQ(call("aidoku_folders_get"), "ok []");
}

TEST_F(AidokuFolderCommands, Failures) {
    spit(dir / "file", "");
    {
        // The config folder would lie below a plain file and cannot be created. Setting reports
        // that, while getting answers with an empty list.
        test_support::EnvVar in_a_file("TORVANEL_CONFIG_DIR", (dir / "file" / "config").c_str());
        EXPECT_EQ(call("aidoku_folders_set", R"({"folders":[]})"), R"(error "Not a directory")");
        EXPECT_EQ(call("aidoku_folders_get"), "ok []");
    }
    // With none of the three variables to go by, no config folder can be worked out. Getting then
    // fails too, where an unreadable folder just gave an empty list.
    test_support::EnvVar no_config("TORVANEL_CONFIG_DIR", nullptr);
    test_support::EnvVar no_xdg("XDG_CONFIG_HOME", nullptr);
    test_support::EnvVar no_home("HOME", nullptr);
    const std::string unresolved = R"(error "app_config_dir 解決失敗: no home folder")";
    EXPECT_EQ(call("aidoku_folders_get"), unresolved);
    EXPECT_EQ(call("aidoku_folders_set", R"({"folders":[]})"), unresolved);
    EXPECT_EQ(call("aidoku_scan_all", R"({"limitPerFolder":8})"), unresolved);
    EXPECT_EQ(call("aidoku_prefix", R"({"sinceDays":7,"topN":8})"), unresolved);
}

}  // namespace
