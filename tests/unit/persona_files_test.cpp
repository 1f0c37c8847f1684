/*
 * Checks personas kept as markdown files: the name rule, listing, reading, writing, and the moves
 * into the archive, back out of it and into the trash. The first fixture calls these functions
 * directly on a temporary folder, with clock, TZ and HOME set so that stamped names are exact. A
 * second fixture builds on it and sends JSON arguments through the command table, then looks at
 * the replies and at the files under its own configuration folder. The last test formats one
 * instant in two time zones and puts TZ back afterwards.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/command_table.hpp"
#include "base/clock.hpp"
#include "call_driver.hpp"
#include "dispatch/dispatcher.hpp"
#include "knowledge/persona_disk.hpp"
#include "knowledge/persona_error.hpp"
#include "knowledge/persona_files.hpp"
#include "knowledge/persona_name.hpp"
#include "shell/app_handle.hpp"
#include "store/app_state.hpp"
#include "test_env.hpp"

namespace fs = std::filesystem;
using namespace knowledge;
using test_support::slurp;
using test_support::spit;

namespace {

// 2025-03-02 14:05:09 in Tokyo.
constexpr time_t kNow = 1'740'891'909;

// tmp has to stay the first member, since home and dir are built from its path.
struct PersonaFiles : ::testing::Test {
    test_support::TempFolder tmp{"persona-files"};
    test_support::EnvVar tz{"TZ", "Asia/Tokyo"};
    test_support::EnvVar home{"HOME", tmp.path().c_str()};
    fs::path dir = tmp / "persona";
    void SetUp() override {
        base::fix_now_for_tests(base::Clock::from_time_t(kNow));
        fs::create_directories(dir);
    }
    void TearDown() override { base::fix_now_for_tests(std::nullopt); }
};

void touch(const fs::path& file, time_t at) {
    // The first entry is the access time, the second the modification time. Whole seconds set by
    // the test keep the order independent of how fast the files were written.
    struct timespec times[2] = {{at, 0}, {at, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
}

// Folds both outcomes into one string, so that a single table can hold accepted names and error
// texts side by side.
std::string name_error(std::string_view name) {
    auto file = persona_file_name(name);
    return file ? "ok " + *file : persona_error_text(file.error());
}

TEST(PersonaName, TheRuleTable) {
    const std::string c64(64, 'a');
    // With ".md" this makes 65 characters, one over the limit, although the stem is short enough:
    // the length is taken before the extension is removed. A bare name of 64 passes, and the
    // extension added to it does not count.
    const std::string c62(62, 'b');
    struct Case {
        std::string name;
        std::string expected;
    } cases[] = {
        {" Foo.md ", "ok Foo.md"},
        {"顧客A", "ok 顧客A.md"},
        {c64, "ok " + c64 + ".md"},
        {c64 + "a", "使えない名前です：長すぎ：" + c64 + "a"},
        {c62 + ".md", "使えない名前です：長すぎ：" + c62 + ".md"},
        {".hidden", "使えない名前です：.hidden"},
        {"a..b", "使えない名前です：a..b"},
        {"x/y", "使えない名前です：x/y"},
        {"x\\y", "使えない名前です：x\\y"},
        {std::string("a\0b", 3), "使えない名前です：" + std::string("a\0b", 3)},
        {"\u3000", "使えない名前です：（空）"},
        {"", "使えない名前です：（空）"},
    };
    for (const auto& c : cases) EXPECT_EQ(name_error(c.name), c.expected) << c.name;
    // 64 characters of three bytes each pass: characters are counted, not bytes.
    std::string wide;
    for (int i = 0; i < 64; ++i) wide += "あ";
    EXPECT_EQ(name_error(wide), "ok " + wide + ".md");
}

TEST_F(PersonaFiles, ListsOnlyMarkdownFilesNewestFirst) {
    spit(dir / "A.md", "a");
    spit(dir / "B.MD", "b");
    spit(dir / "notes.txt", "n");
    fs::create_directories(dir / "アーカイブ");
    spit(dir / "アーカイブ" / "old.md", "o");
    auto files = list_persona_files(dir);
    ASSERT_TRUE(files);
    // B.MD is left out because the extension is matched by case, and old.md because subfolders are
    // not searched.
    ASSERT_EQ(files->size(), 1u);
    EXPECT_EQ((*files)[0].name, "A");
    EXPECT_EQ((*files)[0].size, 1u);
    EXPECT_EQ((*files)[0].path, (dir / "A.md").string());

    spit(dir / "C.md", "cc");
    touch(dir / "A.md", kNow);
    // C is a minute newer but later in the alphabet, so the order below can only come from the
    // times.
    touch(dir / "C.md", kNow + 60);
    files = list_persona_files(dir);
    ASSERT_EQ(files->size(), 2u);
    EXPECT_EQ((*files)[0].name, "C");
    EXPECT_EQ((*files)[0].updated_at, "2025-03-02 14:06:09");
    // A folder that does not exist gives an empty list, not an error.
    EXPECT_EQ(list_persona_files(dir / "none")->size(), 0u);
}

TEST_F(PersonaFiles, ReadsAndWritesThroughTheNameRule) {
    auto written = write_persona_file(dir, " Foo.md ", "本文\n");
    ASSERT_TRUE(written);
    // The result carries the trimmed name without its extension, the form that the read below
    // takes.
    EXPECT_EQ(written->name, "Foo");
    EXPECT_EQ(slurp(dir / "Foo.md"), "本文\n");
    // No working copy with this suffix may stay beside the finished file.
    EXPECT_FALSE(fs::exists(dir / "Foo.md.writing"));
    auto read = read_persona_file(dir, "Foo");
    ASSERT_TRUE(read);
    EXPECT_EQ(read->body, "本文\n");
    auto missing = read_persona_file(dir, " Bar ");
    ASSERT_FALSE(missing);
    // The message quotes the name as it was given, spaces included, not the trimmed form used for
    // the search.
    EXPECT_EQ(persona_error_text(missing.error()), "見つかりません： Bar ");
    // Neither byte can occur in UTF-8, so the file exists but its body cannot be returned as text.
    spit(dir / "Bad.md", "\xff\xfe");
    auto bad = read_persona_file(dir, "Bad");
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().kind, PersonaError::Kind::Io);
}

TEST_F(PersonaFiles, ArchiveTwiceKeepsBothUnderAStampedName) {
    spit(dir / "A.md", "first");
    auto first = archive_persona_file(dir, "A");
    ASSERT_TRUE(first);
    EXPECT_EQ(*first, (dir / "アーカイブ" / "A.md").string());
    spit(dir / "A.md", "second");
    auto second = archive_persona_file(dir, "A");
    ASSERT_TRUE(second);
    // A.md is taken in the archive, so the stamp goes in before the extension and the first file
    // keeps its name.
    EXPECT_EQ(*second, (dir / "アーカイブ" / "A_20250302-140509.md").string());
    EXPECT_EQ(slurp(dir / "アーカイブ" / "A.md"), "first");
    EXPECT_EQ(slurp(dir / "アーカイブ" / "A_20250302-140509.md"), "second");
    // A third move in the same second refuses rather than replace anything.
    spit(dir / "A.md", "third");
    auto third = archive_persona_file(dir, "A");
    ASSERT_FALSE(third);
    EXPECT_EQ(third.error().kind, PersonaError::Kind::Io);
    // The refused move leaves its source where it was, so no text is lost.
    EXPECT_EQ(slurp(dir / "A.md"), "third");
    EXPECT_EQ(archive_persona_file(dir, "Z").error().kind, PersonaError::Kind::NotFound);
}

TEST_F(PersonaFiles, UnarchiveBesideAnExistingFile) {
    fs::create_directories(dir / "アーカイブ");
    spit(dir / "アーカイブ" / "A.md", "old");
    spit(dir / "A.md", "new");
    auto back = unarchive_persona_file(dir, "A");
    ASSERT_TRUE(back);
    // The file coming back takes the stamp; the one in use keeps its plain name and its text.
    EXPECT_EQ(*back, (dir / "A_20250302-140509.md").string());
    EXPECT_EQ(slurp(dir / "A.md"), "new");
    EXPECT_EQ(slurp(dir / "A_20250302-140509.md"), "old");
}

TEST_F(PersonaFiles, DeleteMovesIntoAStampedTrashFolder) {
    fs::create_directories(dir / "アーカイブ");
    spit(dir / "アーカイブ" / "A.md", "kept");
    // The function works on whichever folder it is given, here the archive. Deleting is a move, so
    // the text survives in the trash.
    auto moved = delete_persona_file(dir / "アーカイブ", "A", desktop_trash_dir());
    ASSERT_TRUE(moved);
    // Each deletion names a folder by time and persona, and the file inside keeps its own name.
    const fs::path expected = tmp / "Desktop" / "AI作業ゴミ箱" / "20250302-140509_persona_A" / "A.md";
    EXPECT_EQ(*moved, expected.string());
    EXPECT_EQ(slurp(expected), "kept");
    EXPECT_FALSE(fs::exists(dir / "アーカイブ" / "A.md"));
}

TEST_F(PersonaFiles, TheTrashFallsBackToTmp) {
    EXPECT_EQ(desktop_trash_dir(), tmp / "Desktop" / "AI作業ゴミ箱");
    // Hides the fixture's HOME for the rest of this test; without the variable the path starts at
    // /tmp.
    test_support::EnvVar unset("HOME", nullptr);
    EXPECT_EQ(desktop_trash_dir(), fs::path("/tmp/Desktop/AI作業ゴミ箱"));
}

TEST_F(PersonaFiles, TheNewestBodyIsNoneWhenItCannotBeRead) {
    EXPECT_EQ(latest_persona_body(dir), std::nullopt);
    spit(dir / "old.md", "older");
    spit(dir / "new.md", "\xff");
    touch(dir / "old.md", kNow);
    touch(dir / "new.md", kNow + 60);
    // An unreadable newest file gives nothing, rather than quietly passing an older persona off as
    // the latest.
    EXPECT_EQ(latest_persona_body(dir), std::nullopt);
    fs::remove(dir / "new.md");
    EXPECT_EQ(latest_persona_body(dir), "older");
}

// Through the command table, on a configuration folder of the test's own.
struct PersonaCommands : PersonaFiles {
    // Has to come before the state and the dispatcher, so that the commands find this folder and
    // not the user's own.
    test_support::EnvVar config{"TORVANEL_CONFIG_DIR", (tmp / "config").c_str()};
    store::AppState state{(tmp / "config" / "torvanel.db").string()};
    shell::AppHandle app;
    // Keeps pointers to state and app, so it is declared after them and destroyed before them.
    dispatch::Dispatcher d{app::command_table(), {&state, &app}};
    std::string call(std::string_view name, std::string_view args) {
        return tools::reply_line(tools::call(d, name, args));
    }
    // The folder the commands use; it is not the base fixture's dir, which they never touch.
    fs::path config_persona() const { return tmp / "config" / "persona"; }
};

TEST_F(PersonaCommands, CreateBlankOnAnExistingNameKeepsTheOldFileInTheArchive) {
    ASSERT_EQ(call("persona_write", R"({"name":"A","body":"mine"})").substr(0, 3), "ok ");
    ASSERT_EQ(call("persona_create_blank", R"({"name":"A"})").substr(0, 3), "ok ");
    // The new blank file takes the name, and the text written before must turn up in the archive
    // instead of being overwritten.
    EXPECT_EQ(slurp(config_persona() / "A.md"), blank_persona_template("A"));
    EXPECT_EQ(slurp(config_persona() / "アーカイブ" / "A.md"), "mine");
}

TEST_F(PersonaCommands, TheBlankTemplate) {
    // The leading space shows that the template puts the name in as it is; trimming is left to the
    // name rule.
    const std::string body = blank_persona_template(" X");
    EXPECT_TRUE(body.starts_with("# ペルソナ： X\n\n> このファイルは AI-Kavo との対話で少しずつ育てます。\n"
                                 "> 空欄は「（まだ決めていません）」と正直に出しています。全部埋まらなくても使えます。\n\n"
                                 "## デモグラフィック\n\n### 名前\n\n（まだ決めていません）\n\n### 年齢\n\n"));
    EXPECT_TRUE(body.ends_with("### このペルソナの核心（1行）\n\n（まだ決めていません）\n\n"));
}

TEST_F(PersonaCommands, DeleteTakesTheFolderFromArchived) {
    ASSERT_EQ(call("persona_write", R"({"name":"A","body":"x"})").substr(0, 3), "ok ");
    const std::string listed = call("persona_list", "{}");
    // Only the two ends are compared, because updated_at comes from the file's real modification
    // time, which the fixed clock does not set.
    EXPECT_TRUE(listed.starts_with(R"(ok [{"name":"A","size":1,"updated_at":")")) << listed;
    EXPECT_TRUE(listed.ends_with(R"(","path":")" + (config_persona() / "A.md").string() + "\"}]")) << listed;
    EXPECT_EQ(call("persona_latest_body", "{}"), "ok \"x\"");
    // With archived true only the archive is searched. The live A stays untouched, as the next
    // delete still finds it.
    EXPECT_EQ(call("persona_delete", R"({"name":"A","archived":true})"), "error \"見つかりません：A\"");
    const std::string trash = (tmp / "Desktop" / "AI作業ゴミ箱" / "20250302-140509_persona_A" / "A.md").string();
    EXPECT_EQ(call("persona_delete", R"({"name":"A","archived":false})"), "ok \"" + trash + "\"");
    EXPECT_EQ(call("persona_list", "{}"), "ok []");
    EXPECT_EQ(call("persona_latest_body", "{}"), "ok null");
}

// TZ belongs to the whole process, so it is saved before each test and put back after it.
class PersonaLocalTime : public ::testing::Test {
protected:
    void SetUp() override {
        // Copied at once, because a later setenv may invalidate the pointer. An empty optional
        // means that TZ was not set, and TearDown then removes it instead of setting it to an
        // empty text.
        if (const char* tz = std::getenv("TZ")) saved_ = tz;
    }
    void TearDown() override {
        if (saved_)
            ::setenv("TZ", saved_->c_str(), 1);
        else
            ::unsetenv("TZ");
        ::tzset();
    }
    static void use_zone(const char* tz) {
        ::setenv("TZ", tz, 1);
        ::tzset();
    }
    std::optional<std::string> saved_;
};

TEST_F(PersonaLocalTime, FormatToString) {
    // 2025-12-31T15:04:05Z, which is already the new year in Tokyo.
    auto at = std::chrono::sys_days{std::chrono::year{2025} / 12 / 31} + std::chrono::hours{15} +
              std::chrono::minutes{4} + std::chrono::seconds{5} + std::chrono::milliseconds{999};
    use_zone("Asia/Tokyo");
    // 15:04:05 plus nine hours passes midnight and the year's end. The 999 milliseconds are
    // dropped, not rounded up to :06.
    EXPECT_EQ(knowledge::format_to_string(at, "%Y-%m-%d %H:%M:%S"), "2026-01-01 00:04:05");
    EXPECT_EQ(knowledge::format_to_string(at, "索引 %H時%M分"), "索引 00時04分");
    EXPECT_EQ(knowledge::format_to_string(at, ""), "");
    EXPECT_EQ(knowledge::format_to_string(at, "%%"), "%");
    std::string long_pattern;
    for (int i = 0; i < 100; ++i) long_pattern += "%Y-%m-%d ";
    // Each repeat gives ten characters of date and a space, 1100 in all, so the result must not be
    // cut at a small fixed buffer.
    EXPECT_EQ(knowledge::format_to_string(at, long_pattern).size(), 100u * 11);
    // The same instant follows the new zone, so no offset may be kept from the earlier calls.
    use_zone("UTC");
    EXPECT_EQ(knowledge::format_to_string(at, "%Y-%m-%d %H:%M:%S"), "2025-12-31 15:04:05");
}

}  // namespace
