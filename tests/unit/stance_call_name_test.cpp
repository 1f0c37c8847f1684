// The strategy stance commands and the call name through the real
// credential store.
#include "advisor/call_name.hpp"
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
    const std::string move_error = R"(error "打ち手の向きは auto / yoko / tate / katsu のどれか（受け取った値：)";
    const std::string cpf_error = R"(error "CPF は C / F / P のどれか（受け取った値：)";
    struct Case {
        const char* args;
        std::string reply;
    };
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
    EXPECT_EQ(rows("SELECT axis_type, decided_at, content, source FROM axis ORDER BY id"),
              (std::vector<std::string>{"cpf|2026-09-10|F|torvanel_settings", "dmi|2026-09-10|tate|torvanel_settings"}));
    // A refused call after a stored stance keeps that stance.
    EXPECT_EQ(call("stance_set", R"({"cpf":"C","move":"bad"})"), move_error + "bad）\"");
    EXPECT_EQ(rows("SELECT content FROM axis ORDER BY id"), (std::vector<std::string>{"F", "tate"}));
}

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
    std::string kanji80;
    for (int i = 0; i < 80; ++i) kanji80 += "呼";
    EXPECT_EQ(call("auth_call_name_get"), "ok null");
    EXPECT_EQ(call("auth_call_name_set", R"({"name":"　)" + kanji80 + R"(　 "})"), "ok null");
    EXPECT_EQ(call("auth_call_name_get"), "ok \"" + kanji80 + "\"");
    EXPECT_EQ(call("auth_call_name_set", R"({"name":")" + kanji80 + "x\"}"), R"(error "呼び名は80文字までにしてください")");
    EXPECT_EQ(call("auth_call_name_get"), "ok \"" + kanji80 + "\"");
    const std::string stored = test_support::slurp(file);
    EXPECT_NE(stored.find("auth.name"), std::string::npos);
    EXPECT_EQ(stored.find("呼"), std::string::npos);
    EXPECT_EQ(call("auth_call_name_set", R"({"name":"  "})"), "ok null");
    EXPECT_EQ(call("auth_call_name_get"), "ok null");
    EXPECT_EQ(call("auth_call_name_set", R"({"name":""})"), "ok null");
}

TEST_F(CallName, AFailedRemovalIsReportedNotTakenForSuccess) {
    ASSERT_EQ(call("auth_call_name_set", R"({"name":"山田さん"})"), "ok null");
    test_support::spit(file, "{ broken");
    auto reply = call("auth_call_name_set", R"({"name":"　"})");
    EXPECT_TRUE(reply.starts_with("error \"鍵ファイルエラー: ")) << reply;
    EXPECT_EQ(call("auth_call_name_get"), "ok null");
}

TEST_F(CallName, TheNameTravelsAsTheCallNameInput) {
    test_fakes::FakeRelay relay;
    EnvVar base("TORVANEL_RELAY_BASE", relay.base().c_str());
    ASSERT_EQ(call("sanbo_send", R"({"message":"a","includeMetrics":false,"nextTopic":"t"})").substr(0, 3), "ok ");
    ASSERT_EQ(call("auth_call_name_set", R"({"name":" 山田さん "})"), "ok null");
    ASSERT_EQ(call("sanbo_send", R"({"message":"b","includeMetrics":false})").substr(0, 3), "ok ");
    auto seen = relay.requests();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_TRUE(seen[0].body.starts_with(R"({"inputs":{"next_topic":"t"},"query":)")) << seen[0].body;
    EXPECT_TRUE(seen[1].body.starts_with(R"({"inputs":{"call_name":"山田さん"},"query":)")) << seen[1].body;
}

}  // namespace
