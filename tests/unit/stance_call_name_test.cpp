// The strategy stance commands and the call name through the real
// credential store.
#include "advisor/call_name.hpp"
#include "advisor/data_preamble.hpp"
#include "advisor_fixture.hpp"
#include "relay_server.hpp"
#include "store/cred_store.hpp"
#include "test_env.hpp"

namespace {

using advisor_test::AdvisorFixture;
using test_support::EnvVar;

struct StanceCommands : AdvisorFixture {};

TEST_F(StanceCommands, StanceOfAnEmptyDatabase) {
    EXPECT_EQ(call("stance_get"),
              R"(ok {"atmark":null,"cpf":null,"cpf_at":null,"cpf_label":null,"move_at":null,"move_effective":null,)"
              R"("move_label":null,"move_mode":"auto","move_reason":null})");
}

TEST_F(StanceCommands, ARefusedStanceSetStoresNothingOfTheCall) {
    // The prefixes end just before the refused value; each case adds that value and the closing
    // bracket.
    const std::string move_error = R"(error "打ち手の向きは auto / yoko / tate / katsu のどれか（受け取った値：)";
    const std::string cpf_error = R"(error "CPF は C / F / P のどれか（受け取った値：)";
    struct Case {
        const char* args;
        std::string reply;
    };
    // In the first two cases the cpf value is valid and the move is not, so both must be checked
    // before either is stored. When both are wrong, the cpf is the one reported. Letter case
    // counts: "c" is refused.
    const Case cases[] = {
        {R"({"cpf":"F","move":"bad"})", move_error + "bad）\""},
        {R"({"cpf":"P","move":"up"})", move_error + "up）\""},
        {R"({"cpf":"c","move":"tate"})", cpf_error + "c）\""},
        {R"({"cpf":"CP"})", cpf_error + "CP）\""},
        {R"({"cpf":""})", cpf_error + "）\""},
        {R"({"cpf":"x","move":"y"})", cpf_error + "x）\""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(call("stance_set", c.args), c.reply) << c.args;
        EXPECT_EQ(rows("SELECT axis_type, content FROM axis"), std::vector<std::string>{}) << c.args;
    }
    EXPECT_EQ(call("stance_set", R"({"cpf":"F","move":"tate"})"),
              R"(ok {"atmark":null,"cpf":"F","cpf_at":"2026-09-10","cpf_label":"F フレンドリー（顧客志向・密着／顧客維持が一番）",)"
              R"("move_at":"2026-09-10","move_effective":"tate","move_label":"縦移動（単価を上げる・客を選ぶ）","move_mode":"tate",)"
              R"("move_reason":"設定で手で選んだ向き"})");
    // One call writes two rows, the move under the axis type "dmi". rows() joins the columns of a
    // row with a bar.
    EXPECT_EQ(rows("SELECT axis_type, decided_at, content, source FROM axis ORDER BY id"),
              (std::vector<std::string>{"cpf|2026-09-10|F|torvanel_settings", "dmi|2026-09-10|tate|torvanel_settings"}));
    // A refused call after a stored stance keeps that stance.
    EXPECT_EQ(call("stance_set", R"({"cpf":"C","move":"bad"})"), move_error + "bad）\"");
    EXPECT_EQ(rows("SELECT content FROM axis ORDER BY id"), (std::vector<std::string>{"F", "tate"}));
}

TEST_F(StanceCommands, AStanceSavedBehindARowDatedLaterIsWhatEveryReaderReads) {
    // A row dated after today (the fixed clock's 2026-09-10), as a clock set
    // back or a file from another machine leaves it, and two saves behind it.
    const std::string no_cpf = R"("cpf":null,"cpf_at":null,"cpf_label":null,)";
    const std::string auto_move =
        R"("move_at":null,"move_effective":null,"move_label":null,"move_mode":"auto","move_reason":null})";
    // Builds the whole reply for a database that holds only a cpf, so the move half is in its
    // automatic, empty state. move_reply does the reverse.
    const auto cpf_reply = [&](const std::string& cpf, const std::string& label) {
        return R"(ok {"atmark":null,"cpf":")" + cpf + R"(","cpf_at":"2026-09-10","cpf_label":")" + label + R"(",)" +
               auto_move;
    };
    const auto move_reply = [&](const std::string& move, const std::string& label) {
        return R"(ok {"atmark":null,)" + no_cpf + R"("move_at":"2026-09-10","move_effective":")" + move +
               R"(","move_label":")" + label + R"(","move_mode":")" + move + R"(","move_reason":"設定で手で選んだ向き"})";
    };
    const std::string no_move_line = "打ち手の向きはまだ決まっていません（＠が取れていないため自動で置けません）";
    struct Case {
        const char* type;
        const char* later_dated;
        std::string first_args, first_reply;
        std::string second_args, second_reply;
        std::string block;
    };
    // Each case plants a row for one axis type only, so the expected block also contains the
    // sentence for the half that is undecided.
    const Case cases[] = {
        {"cpf", "P", R"({"cpf":"C"})", cpf_reply("C", "C コンビニ（便利・薄利多売／新規獲得が一番）"),
         R"({"cpf":"F"})", cpf_reply("F", "F フレンドリー（顧客志向・密着／顧客維持が一番）"),
         "（私の立ち位置：我が社は CPF の F フレンドリー（顧客志向・密着／顧客維持が一番）／" + no_move_line + "）"},
        {"dmi", "katsu", R"({"move":"yoko"})", move_reply("yoko", "横移動（ダボハゼ・数を売る）"),
         R"({"move":"tate"})", move_reply("tate", "縦移動（単価を上げる・客を選ぶ）"),
         "（私の立ち位置：CPF はまだ決めていません／打ち手の向きは 縦移動（単価を上げる・客を選ぶ）"
         "（自分で選択・設定で手で選んだ向き））"},
    };
    for (const auto& c : cases) {
        // Clearing the table first keeps the rows of the previous case out of the replies, which
        // expect the other half to be null.
        exec(std::string("DELETE FROM axis; INSERT INTO axis (source, genre, axis_type, decided_at, content) VALUES "
                         "('torvanel_settings', 'operation', '") +
             c.type + "', '2099-12-31', '" + c.later_dated + "');");
        EXPECT_EQ(call("stance_set", c.first_args), c.first_reply) << c.type;
        EXPECT_EQ(call("stance_get"), c.first_reply) << c.type;
        // Both saves carry the same date, so a date cannot tell them apart: the second must win
        // because it was stored later.
        EXPECT_EQ(call("stance_set", c.second_args), c.second_reply) << c.type;
        EXPECT_EQ(call("stance_get"), c.second_reply) << c.type;
        // The preamble is built from the database path alone, so it reads the table for itself and
        // must choose the same row as the commands do.
        const std::string preamble = advisor::build_data_preamble({state.db_path, std::nullopt, std::nullopt}, "");
        EXPECT_NE(preamble.find(c.block), std::string::npos) << c.type << "\n" << preamble;
    }
}

// The credential path is set for the process, not for one object, so it is set after the base
// fixture has been prepared and cleared before that fixture is taken down.
struct CallName : AdvisorFixture {
    std::filesystem::path file = dir / "credentials.json";
    void SetUp() override {
        AdvisorFixture::SetUp();
        store::init_cred_path(file);
    }
    void TearDown() override {
        store::clear_cred_path();
        AdvisorFixture::TearDown();
    }
};

TEST_F(CallName, EightyCharactersAreAcceptedTrimmedAndNeverStoredInTheClear) {
    // The character takes three bytes in UTF-8, so this name has 80 characters but 240 bytes. The
    // limit must count characters to accept it.
    std::string kanji80;
    for (int i = 0; i < 80; ++i) kanji80 += "呼";
    EXPECT_EQ(call("auth_call_name_get"), "ok null");
    // Two full-width spaces and a plain one surround the name. They have to be trimmed before
    // counting, since 83 characters would be refused.
    EXPECT_EQ(call("auth_call_name_set", R"({"name":"　)" + kanji80 + R"(　 "})"), "ok null");
    EXPECT_EQ(call("auth_call_name_get"), "ok \"" + kanji80 + "\"");
    // One character more makes 81. The refused call leaves the stored name as it was.
    EXPECT_EQ(call("auth_call_name_set", R"({"name":")" + kanji80 + "x\"}"), R"(error "呼び名は80文字までにしてください")");
    EXPECT_EQ(call("auth_call_name_get"), "ok \"" + kanji80 + "\"");
    // The entry's key can be read in the file, but not the name itself.
    const std::string stored = test_support::slurp(file);
    EXPECT_NE(stored.find("auth.name"), std::string::npos);
    EXPECT_EQ(stored.find("呼"), std::string::npos);
    // A name of blanks only removes the stored one. Removing again when nothing is stored also
    // succeeds.
    EXPECT_EQ(call("auth_call_name_set", R"({"name":"  "})"), "ok null");
    EXPECT_EQ(call("auth_call_name_get"), "ok null");
    EXPECT_EQ(call("auth_call_name_set", R"({"name":""})"), "ok null");
}

TEST_F(CallName, AFailedRemovalIsReportedNotTakenForSuccess) {
    ASSERT_EQ(call("auth_call_name_set", R"({"name":"山田さん"})"), "ok null");
    test_support::spit(file, "{ broken");
    // The full-width space is trimmed to nothing, so this call is a removal, and it has to read
    // the file that was just spoiled. The get below answers null for the same file instead of an
    // error.
    auto reply = call("auth_call_name_set", R"({"name":"　"})");
    EXPECT_TRUE(reply.starts_with("error \"鍵ファイルエラー: ")) << reply;
    EXPECT_EQ(call("auth_call_name_get"), "ok null");
}

TEST_F(CallName, TheNameTravelsAsTheCallNameInput) {
    // Declared before the variable that points to it, so the relay outlives the setting. It
    // records the request bodies compared below.
    test_fakes::FakeRelay relay;
    EnvVar base("TORVANEL_RELAY_BASE", relay.base().c_str());
    ASSERT_EQ(call("sanbo_send", R"({"message":"a","includeMetrics":false,"nextTopic":"t"})").substr(0, 3), "ok ");
    ASSERT_EQ(call("auth_call_name_set", R"({"name":" 山田さん "})"), "ok null");
    ASSERT_EQ(call("sanbo_send", R"({"message":"b","includeMetrics":false})").substr(0, 3), "ok ");
    auto seen = relay.requests();
    ASSERT_EQ(seen.size(), 2u);
    // The first message was sent before a name was stored, so its inputs hold only the topic. The
    // second gives no topic and carries the trimmed name alone: an absent value is left out, not
    // sent as null.
    EXPECT_TRUE(seen[0].body.starts_with(R"({"inputs":{"next_topic":"t"},"query":)")) << seen[0].body;
    EXPECT_TRUE(seen[1].body.starts_with(R"({"inputs":{"call_name":"山田さん"},"query":)")) << seen[1].body;
}

}  // namespace
