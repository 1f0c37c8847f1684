/*
 * Drives the question-and-answer persona file from two sides: by direct calls that write one
 * answer into X.md, and by commands sent through the dispatcher. Most expected texts are built
 * from taiwa_intro, the layout with no question answered, by replacing the one line an answer
 * should change. Comparing the whole body then also proves that the other lines stayed as they
 * were. The refusal cases read the file again afterwards to show that its bytes did not change.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "app/command_table.hpp"
#include "call_driver.hpp"
#include "dispatch/dispatcher.hpp"
#include "knowledge/persona_error.hpp"
#include "knowledge/persona_files.hpp"
#include "knowledge/taiwa_file.hpp"
#include "shell/app_handle.hpp"
#include "store/app_state.hpp"
#include "test_env.hpp"

namespace fs = std::filesystem;
using namespace knowledge;
using test_support::slurp;
using test_support::spit;

namespace {

struct TaiwaFile : ::testing::Test {
    test_support::TempFolder tmp{"taiwa-file"};
    fs::path dir = tmp / "persona";
    void SetUp() override { fs::create_directories(dir); }

    // Gives the new file body on success and "error " plus the message on failure, so a test can
    // check either outcome against one string. The persona name is fixed, so repeated calls in a
    // test work on the same X.md.
    std::string write(std::uint8_t no, TaiwaField field, std::string_view answer) {
        auto doc = write_taiwa_answer(dir, "X", no, field, answer);
        return doc ? doc->body : "error " + persona_error_text(doc.error());
    }
};

TEST_F(TaiwaFile, TheNewFilesHead) {
    EXPECT_TRUE(taiwa_intro("X").starts_with(
        "# ペルソナ｜X\n\n> このファイルは AI-Kavo との対話で 1 問ずつ埋まっていきます。\n"
        "> 未回答の欄は正直に「未回答」と出しています。塊の切れ目でやめても、そこまでで使える形で残ります。\n\n"
        "## 顔（誰を思い浮かべているか）\n\n### 好きなお客さん1人目\n- 名前：（まだ答えていません）\n"
        "- 初めての一言（原文）：（まだ答えていません）\n\n### 距離感\n"));
    // The last question has no section: its fields sit under the chapter.
    EXPECT_TRUE(taiwa_intro("X").ends_with("## 核心（1行）\n\n- 1行の言い切り：（まだ答えていません）\n"
                                           "- 本人が同意するか：（まだ答えていません）\n\n"));
}

TEST_F(TaiwaFile, AnswersStandOnOneLine) {
    // Each line is trimmed, the ideographic space U+3000 included, empty lines are dropped and the
    // rest is joined with " / ".
    EXPECT_EQ(taiwa_answer_text(" a \n\n\u3000b \r\n"), "a / b");
    EXPECT_EQ(taiwa_answer_text(" \u3000\n "), "");
    // A name without a file gets the whole layout with the one answer.
    const std::string body = write(1, TaiwaField::Main, "a\n\n b ");
    EXPECT_EQ(body, slurp(dir / "X.md"));
    std::string expected = taiwa_intro("X");
    const std::string blank = "- 名前：（まだ答えていません）";
    expected.replace(expected.find(blank), blank.size(), "- 名前：a / b");
    EXPECT_EQ(body, expected);
    // A blank answer still counts as a write: it replaces "a / b" with nothing and does not bring
    // the unanswered mark back.
    EXPECT_NE(write(1, TaiwaField::Main, "  ").find("- 名前：\n"), std::string::npos);
}

TEST_F(TaiwaFile, FieldsAreFoundInTheirOwnSection) {
    const std::string body = write(25, TaiwaField::Main, "二人目");
    // Only the 名前 of 2人目 changed: question 1's and 26's stay blank.
    std::string expected = taiwa_intro("X");
    // The label 名前 occurs in several sections, so the heading is part of the search text. Looking
    // for the label alone would find question 1's line first.
    const std::string anchor = "### 2人目\n- 名前：（まだ答えていません）";
    expected.replace(expected.find(anchor), anchor.size(), "### 2人目\n- 名前：二人目");
    EXPECT_EQ(body, expected);
    EXPECT_NE(write(3, TaiwaField::Followup, "紹介").find("- 紹介の一言（原文があれば原文）：紹介\n"), std::string::npos);
}

TEST_F(TaiwaFile, WindowsLineBreaksStay) {
    std::string crlf;
    // Both arms are std::string so that one += takes either. Going byte by byte is enough, since
    // '\n' is never part of a longer UTF-8 character.
    for (char c : taiwa_intro("X")) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    spit(dir / "X.md", crlf);
    const std::string body = write(2, TaiwaField::Main, "さん付け");
    std::string expected = crlf;
    // The "\r" is in both the old and the new line, so a writer that swallowed it or ended the
    // line with a bare "\n" would fail the comparison.
    const std::string line = "- 呼び方：（まだ答えていません）\r\n";
    expected.replace(expected.find(line), line.size(), "- 呼び方：さん付け\r\n");
    EXPECT_EQ(body, expected);
}

TEST_F(TaiwaFile, ABlankTemplatePersonaGetsTheChapterAppended) {
    const std::string blank = blank_persona_template("X");
    spit(dir / "X.md", blank);
    const std::string body = write(1, TaiwaField::Main, "山田さん");
    // The template has to survive byte for byte as the start of the result, with the chapter added
    // behind it.
    ASSERT_TRUE(body.starts_with(blank)) << body;
    EXPECT_NE(body.find("## 顔（誰を思い浮かべているか）\n\n### 好きなお客さん1人目\n- 名前：山田さん\n"), std::string::npos);
    // A second answer of the same chapter uses the chapter now there.
    const std::string again = write(2, TaiwaField::Main, "呼び捨て");
    EXPECT_EQ(again.find("## 顔（誰を思い浮かべているか）"), again.rfind("## 顔（誰を思い浮かべているか）"));
}

TEST_F(TaiwaFile, HandEditsAndBadInputLeaveTheFile) {
    std::string edited = taiwa_intro("X");
    const std::string heading = "### 距離感\n";
    // Only the section heading goes; its chapter stays. A missing chapter is appended, but a
    // missing section inside a present chapter is an error.
    edited.erase(edited.find(heading), heading.size());
    spit(dir / "X.md", edited);
    EXPECT_EQ(write(2, TaiwaField::Main, "x"), "error 小節「### 距離感」が見つかりません");
    EXPECT_EQ(write(0, TaiwaField::Main, "x"), "error no=0 の問いは台帳にありません");
    EXPECT_EQ(write(34, TaiwaField::Main, "x"), "error no=34 の問いは台帳にありません");
    EXPECT_EQ(slurp(dir / "X.md"), edited);
    // The byte 0xFF can't occur in UTF-8, so the file can't be read as text. The write must fail
    // instead of replacing it with a new layout.
    spit(dir / "X.md", "\xff");
    EXPECT_TRUE(write(1, TaiwaField::Main, "x").starts_with("error ファイルの読み書きに失敗："));
    EXPECT_EQ(slurp(dir / "X.md"), "\xff");
}

TEST_F(TaiwaFile, TheCommandsReadKindAndNumber) {
    // Set before the state and the commands are used, because the commands look for the persona
    // folder below this directory, not in the fixture's dir.
    test_support::EnvVar config{"TORVANEL_CONFIG_DIR", (tmp / "config").c_str()};
    store::AppState state{(tmp / "config" / "torvanel.db").string()};
    shell::AppHandle app;
    // The dispatcher holds pointers to state and app, so they are declared before it and destroyed
    // after it.
    dispatch::Dispatcher d{app::command_table(), {&state, &app}};
    auto call = [&](std::string_view name, std::string_view args) { return tools::reply_line(tools::call(d, name, args)); };
    const fs::path file = tmp / "config" / "persona" / "Y.md";

    ASSERT_EQ(call("taiwa_create_blank", R"({"name":"Y"})").substr(0, 3), "ok ");
    EXPECT_EQ(slurp(file), taiwa_intro("Y"));
    ASSERT_EQ(call("taiwa_write_answer", R"({"name":"Y","qNo":1,"kind":"fu","answer":"こんにちは"})").substr(0, 3), "ok ");
    EXPECT_NE(slurp(file).find("- 初めての一言（原文）：こんにちは\n"), std::string::npos);
    const std::string answered = slurp(file);
    EXPECT_EQ(call("taiwa_write_answer", R"({"name":"Y","qNo":1,"kind":"x","answer":"a"})"),
              R"(error "kind は \"main\" か \"followup\"：x")");
    // 256 is one above the largest u8, so it is refused while the arguments are read, before any
    // question is looked up.
    EXPECT_EQ(call("taiwa_write_answer", R"({"name":"Y","qNo":256,"kind":"main","answer":"a"})"),
              R"(error "invalid args `qNo` for command `taiwa_write_answer`: invalid value: integer `256`, expected u8")");
    EXPECT_EQ(slurp(file), answered);
    // A new blank on the same name keeps the answered file in the archive.
    ASSERT_EQ(call("taiwa_create_blank", R"({"name":"Y"})").substr(0, 3), "ok ");
    EXPECT_EQ(slurp(tmp / "config" / "persona" / "アーカイブ" / "Y.md"), answered);
}

TEST(TaiwaLines, PersonaLinesAndAnswerParts) {
    // The text is cut at "\n" only: three breaks give four lines, the last one empty, and a "\r"
    // stays on its line.
    EXPECT_EQ(collect_persona_file_lines("a\n\nb\n"), (std::vector<std::string>{"a", "", "b", ""}));
    EXPECT_EQ(collect_persona_file_lines(""), (std::vector<std::string>{""}));
    EXPECT_EQ(collect_persona_file_lines("x\r\ny"), (std::vector<std::string>{"x\r", "y"}));
    // Unlike file lines, answer parts are trimmed and lose their empty lines, so an empty answer
    // has no parts at all.
    EXPECT_EQ(collect_taiwa_answer_parts("  word\r\n\n\u3000語\u3000"), (std::vector<std::string>{"word", "語"}));
    EXPECT_TRUE(collect_taiwa_answer_parts("").empty());
}

}  // namespace
