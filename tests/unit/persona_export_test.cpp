/*
 * Drives the persona export, the import and the rules file detector on a real temporary project
 * folder, and compares both the planned actions and the bytes left on disk. The fixture fixes the
 * clock and replaces TZ and HOME, so stamps in file and folder names can be written out as
 * constants. Several tests ask for the plan first and then run the export with the same arguments,
 * which checks the preview against its effect. The refusal tests look at the folders afterwards
 * too, because a refusal must come before the first write.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/clock.hpp"
#include "knowledge/persona_error.hpp"
#include "knowledge/persona_export.hpp"
#include "knowledge/persona_import.hpp"
#include "test_env.hpp"

namespace fs = std::filesystem;
using namespace knowledge;
using test_support::slurp;
using test_support::spit;

namespace {

// 2025-03-02 14:05:09 in Tokyo.
constexpr time_t kNow = 1'740'891'909;
// kNow as it appears in names: 05:05:09 UTC plus nine hours. It holds only under the fixture's TZ,
// and the two constants must change together.
constexpr std::string_view kStamp = "20250302-140509";

// The program's working folder moved for the life of the object.
struct WorkingFolder {
    // Initialised before the constructor body runs, so it holds the old folder when the body moves
    // to the new one.
    fs::path before = fs::current_path();
    explicit WorkingFolder(const fs::path& now) { fs::current_path(now); }
    // The working folder belongs to the whole process, so a test that left it moved would change
    // what relative paths mean in later tests.
    ~WorkingFolder() { fs::current_path(before); }
};

// Members are built in declaration order and lean on the earlier ones: home, project and trash
// start from tmp, and backup from trash. Reordering them would read a member before it exists.
struct PersonaExport : ::testing::Test {
    test_support::TempFolder tmp{"persona-export"};
    test_support::EnvVar tz{"TZ", "Asia/Tokyo"};
    test_support::EnvVar home{"HOME", tmp.path().c_str()};
    fs::path project = tmp / "project";
    fs::path trash = tmp / "Desktop" / "AI作業ゴミ箱";
    // Spelled for the persona "A" at kNow, so a test that compares with it must export under that
    // name.
    fs::path backup = trash / (std::string(kStamp) + "_persona_export_A_控え");
    void SetUp() override {
        base::fix_now_for_tests(base::Clock::from_time_t(kNow));
        // Only the project folder is made here. The trash stays absent, so a test can tell whether
        // an export created it.
        fs::create_directories(project);
    }
    // The fixed time lives outside the fixture and would carry over into later tests of the same
    // process.
    void TearDown() override { base::fix_now_for_tests(std::nullopt); }

    // Preview, export and import refuse the folder with `text`; the
    // detector finds no rules files there.
    void expect_refused(const fs::path& folder, const std::string& text) {
        // Each result is asserted to be a failure before its error is read. A failed ASSERT leaves
        // only this helper, so a calling loop still goes on to its next folder.
        auto plan = plan_persona_export("A", "b", folder, std::nullopt);
        ASSERT_FALSE(plan);
        EXPECT_EQ(persona_error_text(plan.error()), text);
        auto done = export_persona("A", "b", folder, trash, std::nullopt);
        ASSERT_FALSE(done);
        EXPECT_EQ(persona_error_text(done.error()), text);
        // The import's target folder does not exist yet; callers check afterwards that it still
        // does not, so the refusal has to come before the target is created.
        auto imported = import_persona_dir(folder, tmp / "persona");
        ASSERT_FALSE(imported);
        EXPECT_EQ(persona_error_text(imported.error()), text);
        EXPECT_EQ(detect_rule_files(folder), std::vector<std::string>{});
    }

    std::vector<std::string> kinds(const std::vector<PersonaExportAction>& actions) {
        std::vector<std::string> out;
        // Turns an action into one comparable line: "append" on the project's AGENTS.md becomes
        // "append AGENTS.md". lexically_relative works on the text of the paths alone, so files
        // that are only planned are handled too.
        for (const auto& a : actions) out.push_back(a.kind + " " + fs::path(a.path).lexically_relative(project).string());
        return out;
    }
};

TEST_F(PersonaExport, AFreshProjectGetsThreeCreates) {
    auto plan = plan_persona_export("A", "本文", project, std::nullopt);
    ASSERT_TRUE(plan);
    // The order matters: the folder comes before the file inside it, and the reference to that
    // file comes last.
    EXPECT_EQ(kinds(plan->actions),
              (std::vector<std::string>{"create context", "create context/persona.md", "create CLAUDE.md"}));
    EXPECT_EQ(plan->actions[0].description, "フォルダ「context/」を作る");
    EXPECT_EQ(plan->actions[0].content_preview, std::nullopt);
    // The count is in characters: 本文 is two characters but six bytes.
    EXPECT_EQ(plan->actions[1].description, "ペルソナ「A」の中身（2 文字）を書く");
    // The preview shows the bare line; the file written below also ends it with a line break.
    EXPECT_EQ(plan->actions[2].content_preview, "@context/persona.md");
    EXPECT_TRUE(plan->warnings.empty());
    EXPECT_EQ(plan->backup_dir, std::nullopt);

    auto done = export_persona("A", "本文", project, trash, std::nullopt);
    ASSERT_TRUE(done);
    EXPECT_EQ(done->performed_actions.size(), 3u);
    EXPECT_EQ(done->backup_dir, std::nullopt);
    EXPECT_EQ(slurp(project / "context" / "persona.md"), "本文");
    EXPECT_EQ(slurp(project / "CLAUDE.md"), "@context/persona.md\n");
    // Nothing that existed was changed, so there is nothing to back up and the trash folder is not
    // even created.
    EXPECT_FALSE(fs::exists(trash));
}

TEST_F(PersonaExport, TwoRulesFilesAreBothAppendedAfterTheirBackup) {
    spit(project / "CLAUDE.md", "# rules\n");
    spit(project / "AGENTS.md", "agents without a final break");
    // Narrower than the usual mode, so the permission check below would notice if the append
    // replaced the file with one of default mode.
    fs::permissions(project / "AGENTS.md", fs::perms::owner_read | fs::perms::owner_write);
    auto plan = plan_persona_export("A", "本文", project, std::nullopt);
    ASSERT_TRUE(plan);
    EXPECT_EQ(kinds(plan->actions), (std::vector<std::string>{"create context", "create context/persona.md",
                                                              "append CLAUDE.md", "append AGENTS.md"}));
    EXPECT_EQ(plan->warnings,
              (std::vector<std::string>{"使っている AI の規約ファイルが複数見つかりました（[\"CLAUDE.md\", \"AGENTS.md\"]）。"
                                        "全部に参照の 1 行を足します。1 本だけに絞りたい場合は、下の一覧から外してください"}));
    EXPECT_EQ(plan->backup_dir, backup.string());

    auto done = export_persona("A", "本文", project, trash, std::nullopt);
    ASSERT_TRUE(done);
    EXPECT_EQ(done->backup_dir, backup.string());
    // The copies hold the text from before the append, so the backup has to be taken first.
    EXPECT_EQ(slurp(backup / "CLAUDE.md"), "# rules\n");
    EXPECT_EQ(slurp(backup / "AGENTS.md"), "agents without a final break");
    EXPECT_EQ(slurp(project / "CLAUDE.md"), "# rules\n@context/persona.md\n");
    // This file lacked a final break, so one is put before the reference. CLAUDE.md already ended
    // with one and gets no blank line.
    EXPECT_EQ(slurp(project / "AGENTS.md"), "agents without a final break\n@context/persona.md\n");
    EXPECT_EQ(fs::status(project / "AGENTS.md").permissions(), fs::perms::owner_read | fs::perms::owner_write);

    // Once more: the persona file takes a stamped name, and a file that
    // refers to the first one still gets the second reference.
    auto again = plan_persona_export("A", "本文", project, std::vector<std::string>{"AGENTS.md"});
    ASSERT_TRUE(again);
    // The context folder exists by now and only one rules file is named, which leaves one create
    // and one append.
    ASSERT_EQ(again->actions.size(), 2u);
    EXPECT_EQ(again->actions[0].path, (project / "context" / ("persona." + std::string(kStamp) + ".md")).string());
    EXPECT_EQ(again->actions[1].kind, "append");
    EXPECT_EQ(again->actions[1].content_preview, "@context/persona." + std::string(kStamp) + ".md");
    EXPECT_EQ(again->warnings, (std::vector<std::string>{"既に context/persona.md があります。上書きせず、別名で書きます：persona." +
                                                         std::string(kStamp) + ".md"}));
    // The plan above wrote nothing and the clock stands still, so this export gets the same
    // stamped name that the plan showed.
    auto stamped = export_persona("A", "二つ目", project, trash, std::vector<std::string>{"CLAUDE.md"});
    ASSERT_TRUE(stamped);
    EXPECT_EQ(slurp(project / "context" / "persona.md"), "本文");
    EXPECT_EQ(slurp(project / "CLAUDE.md"),
              "# rules\n@context/persona.md\n@context/persona." + std::string(kStamp) + ".md\n");
}

TEST_F(PersonaExport, ARulesFileHoldingTheLineIsSkipped) {
    // Spaces around the line and the CRLF ending must not hide the reference; the comparison has
    // to ignore both.
    spit(project / "CLAUDE.md", "# rules\r\n  @context/persona.md \r\n");
    auto plan = plan_persona_export("A", "b", project, std::nullopt);
    ASSERT_TRUE(plan);
    EXPECT_EQ(kinds(plan->actions), (std::vector<std::string>{"create context", "create context/persona.md", "skip CLAUDE.md"}));
    EXPECT_EQ(plan->actions[2].description, "CLAUDE.md に既に「@context/persona.md」の行があります。追記しません");
    // A skip changes no existing file, so no backup folder is planned.
    EXPECT_EQ(plan->backup_dir, std::nullopt);
    ASSERT_TRUE(export_persona("A", "b", project, trash, std::nullopt));
    EXPECT_EQ(slurp(project / "CLAUDE.md"), "# rules\r\n  @context/persona.md \r\n");
}

TEST_F(PersonaExport, ATargetThatIsNotThereCreatesClaudeWithAWarning) {
    spit(project / "AGENTS.md", "a\n");
    // AGENTS.md exists but was not asked for, so it is left alone: the plan falls back to a new
    // CLAUDE.md and reports the mismatch as a warning, not an error.
    auto plan = plan_persona_export("A", "b", project, std::vector<std::string>{"GEMINI.md"});
    ASSERT_TRUE(plan);
    EXPECT_EQ(kinds(plan->actions),
              (std::vector<std::string>{"create context", "create context/persona.md", "create CLAUDE.md"}));
    EXPECT_EQ(plan->warnings, (std::vector<std::string>{"指定された規約ファイル [\"GEMINI.md\"] は見つかりませんでした。"
                                                        "実在するのは [\"AGENTS.md\"] です"}));
    EXPECT_EQ(plan->backup_dir, std::nullopt);
}

TEST_F(PersonaExport, PreviewsStopAtTwoHundredCharacters) {
    std::string two_hundred;
    // 200 characters of three bytes are 600 bytes. A limit counted in bytes would cut this text,
    // and in the middle of a character, since 200 is not a multiple of three.
    for (int i = 0; i < 200; ++i) two_hundred += "字";
    auto whole = plan_persona_export("A", two_hundred, project, std::nullopt);
    EXPECT_EQ(whole->actions[1].content_preview, two_hundred);
    auto cut = plan_persona_export("A", two_hundred + "x", project, std::nullopt);
    EXPECT_EQ(cut->actions[1].content_preview, two_hundred + "…");
    // The description counts the whole body, not the shortened preview.
    EXPECT_EQ(cut->actions[1].description, "ペルソナ「A」の中身（201 文字）を書く");
}

TEST_F(PersonaExport, BackupCopiesNumberTheirNames) {
    spit(project / "CLAUDE.md", "x");
    fs::create_directories(backup);
    std::vector<std::string> names;
    // The number goes after the full name, extension included, and rises past each name already
    // taken, so an earlier copy is not replaced.
    for (int i = 0; i < 3; ++i) names.push_back(backup_copy(project / "CLAUDE.md", backup)->filename().string());
    EXPECT_EQ(names, (std::vector<std::string>{"CLAUDE.md", "CLAUDE.md.1", "CLAUDE.md.2"}));
}

TEST_F(PersonaExport, RefusesWritesThatLeaveTheProject) {
    const fs::path outside = tmp / "outside";
    fs::create_directories(outside);
    spit(outside / "bashrc", "mine\n");

    // A name that climbs out of the project is an error, unlike a plain name that is merely
    // absent, which gives a warning.
    auto named = plan_persona_export("A", "b", project, std::vector<std::string>{"../x.md"});
    ASSERT_FALSE(named);
    EXPECT_EQ(persona_error_text(named.error()), "使えない名前です：../x.md");

    // A rules file that is a link to a file elsewhere.
    fs::create_symlink(outside / "bashrc", project / "CLAUDE.md");
    // The link itself lies inside the project, so its own path looks harmless; only following it
    // shows that an append would land in bashrc.
    auto linked_file = export_persona("A", "b", project, trash, std::nullopt);
    ASSERT_FALSE(linked_file);
    EXPECT_TRUE(persona_error_text(linked_file.error()).starts_with("作業フォルダの外を指すリンクには書き込みません："));
    // Removed so that the next refusal can come from the context folder alone.
    fs::remove(project / "CLAUDE.md");

    // A context folder that is a link out of the project.
    fs::create_directory_symlink(outside, project / "context");
    auto linked_folder = export_persona("A", "b", project, trash, std::nullopt);
    ASSERT_FALSE(linked_folder);
    EXPECT_EQ(slurp(outside / "bashrc"), "mine\n");
    EXPECT_FALSE(fs::exists(outside / "persona.md"));
    // With no rules file left, a full export would create CLAUDE.md. Its absence shows that the
    // refusal left no half of an export behind.
    EXPECT_FALSE(fs::exists(project / "CLAUDE.md"));

    spit(tmp / "file", "");
    EXPECT_EQ(persona_error_text(plan_persona_export("A", "b", tmp / "file", std::nullopt).error()),
              "フォルダではありません：" + (tmp / "file").string());
    EXPECT_EQ(persona_error_text(plan_persona_export("A", "b", tmp / "none", std::nullopt).error()),
              "見つかりません：" + (tmp / "none").string());
}

// A relative folder would be taken from the program's working folder:
// refused before anything is planned or written.
TEST_F(PersonaExport, RefusesAProjectFolderThatIsNotAnAbsolutePath) {
    // What the working folder holds would be found under a relative name.
    spit(tmp / "AGENTS.md", "rules");
    spit(tmp / "notes.md", "a note");
    // Built in place because a temporary WorkingFolder would move the folder back as soon as it
    // was destroyed. The optional lets reset() end the move before the checks below.
    std::optional<WorkingFolder> in_tmp(std::in_place, tmp.path());
    // "project" and "./project" do exist from here, so these are refused for being relative, not
    // for being missing.
    for (const char* relative : {".", "../../..", "project", "./project", "project/../project", ""}) {
        SCOPED_TRACE(relative);
        expect_refused(relative, std::string("作業フォルダは絶対パスで指定してください：") + relative);
    }
    in_tmp.reset();
    EXPECT_FALSE(fs::exists(tmp / "context"));
    EXPECT_FALSE(fs::exists(tmp / "CLAUDE.md"));
    EXPECT_FALSE(fs::exists(project / "context"));
    EXPECT_FALSE(fs::exists(project / "CLAUDE.md"));
    EXPECT_FALSE(fs::exists(tmp / "persona"));
    // The same project is accepted under its absolute path.
    EXPECT_TRUE(plan_persona_export("A", "b", project, std::nullopt));
}

// The system would read the name only up to the U+0000 and act on another
// folder: preview, export and import refuse it, the detector finds nothing.
TEST_F(PersonaExport, AFolderNameHoldingUPlus0000IsRefused) {
    spit(project / "CLAUDE.md", "rules");
    // The lengths are given because a string built from a plain literal would end at the zero. The
    // last name is relative as well and still gets the character message, so that check comes
    // before the one for absolute paths.
    for (const std::string& text : {project.string() + std::string("\0/elsewhere", 11), std::string("\0", 1),
                                    std::string("rel\0ative", 9)}) {
        SCOPED_TRACE(text);
        expect_refused(text, "フォルダの名前に使えない文字があります");
    }
    EXPECT_FALSE(fs::exists(project / "context"));
    // The first name, cut at its zero, is this very project, so a write that went through would
    // show here.
    EXPECT_EQ(slurp(project / "CLAUDE.md"), "rules");
    EXPECT_FALSE(fs::exists(tmp / "persona"));
}

// Candidates that are a FIFO or a device behind a link are no regular files:
// not imported, and the import answers.
TEST_F(PersonaExport, ImportPassesOverFilesThatAreNotPlainFiles) {
    const fs::path personas = tmp / "persona";
    spit(project / "plain.md", "本文");
    // Opening a FIFO for reading waits for a writer, and /dev/zero never ends, so the kind of file
    // has to be checked before anything is read.
    ASSERT_EQ(::mkfifo((project / "fifo.md").c_str(), 0600), 0);
    fs::create_symlink("/dev/zero", project / "zero.md");
    ASSERT_EQ(::mkfifo((project / "AGENTS.md").c_str(), 0600), 0);
    auto result = import_persona_dir(project, personas);
    ASSERT_TRUE(result);
    ASSERT_EQ(result->imported.size(), 1u);
    EXPECT_EQ(result->imported[0].name, "plain");
    EXPECT_EQ(result->imported[0].bytes, std::string("本文").size());
    // Files of another kind are passed over silently; they do not appear among the skipped ones
    // with a reason.
    EXPECT_TRUE(result->skipped.empty());
    EXPECT_EQ(detect_rule_files(project), std::vector<std::string>{});
}

TEST_F(PersonaExport, ImportCopiesAndSkipsWithTheirReasons) {
    const fs::path personas = tmp / "persona";
    fs::create_directories(project / "context");
    spit(project / "context" / "persona.md", "from context");
    spit(project / "persona.md", "from the project");
    spit(project / "CLAUDE.md", "rules");
    spit(project / ".cursorrules", "cursor");
    auto result = import_persona_dir(project, personas);
    ASSERT_TRUE(result);
    // The context folder is looked at before the project itself, so context/persona.md takes the
    // name "persona" and the project's own persona.md is skipped as a duplicate.
    ASSERT_EQ(result->imported.size(), 2u);
    EXPECT_EQ(result->imported[0].name, "persona");
    EXPECT_EQ(result->imported[0].source_path, (project / "context" / "persona.md").string());
    EXPECT_EQ(result->imported[0].bytes, 12u);
    EXPECT_EQ(result->imported[1].name, "CLAUDE");
    ASSERT_EQ(result->skipped.size(), 2u);
    EXPECT_EQ(result->skipped[0].source_path, (project / "persona.md").string());
    EXPECT_EQ(result->skipped[0].reason, "同名のペルソナが既にあります：persona");
    // A rules file is a candidate too, but the name rule refuses a leading dot. That is reported
    // per file and does not fail the import.
    EXPECT_EQ(result->skipped[1].reason, "使えない名前です：.cursorrules");
    EXPECT_EQ(slurp(personas / "persona.md"), "from context");
    EXPECT_EQ(result->scanned_dir, project.string());
    EXPECT_EQ(import_persona_dir(tmp / "none", personas).error().kind, PersonaError::Kind::NotFound);
}

TEST(RuleFiles, FilesOnly) {
    test_support::TempFolder dir("rules");
    std::filesystem::create_directories(dir / "CLAUDE.md");
    spit(dir / ".clinerules", "x");
    spit(dir / "AGENTS.md", "x");
    // The folder named CLAUDE.md does not count. The order is the detector's own: neither the
    // order of creation nor the alphabet would put .clinerules last.
    EXPECT_EQ(detect_rule_files(dir.path()), (std::vector<std::string>{"AGENTS.md", ".clinerules"}));
    EXPECT_TRUE(detect_rule_files(dir / "missing").empty());
}

}  // namespace
