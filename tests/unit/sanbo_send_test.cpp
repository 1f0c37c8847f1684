// The advisor's send through the real command table, against the fake
// relay: agent and engine choice, what is stored when, and the preamble.
#include <sqlite3.h>

#include <fcntl.h>
#include <sys/stat.h>

#include "advisor/data_preamble.hpp"
#include "knowledge/aidoku_config.hpp"
#include "knowledge/persona_files.hpp"
#include "mf_reports.hpp"
#include "advisor_fixture.hpp"
#include "base/json_read.hpp"
#include "relay_server.hpp"
#include "test_env.hpp"

namespace {

using test_support::EnvVar;

// Sends messages through the sanbo_send command to a fake relay and compares the command's reply,
// the requests the relay recorded, counted from 0, and the rows left in incident and
// sanbo_message. The relay is declared before the variable that holds its address, because members
// are built in that order and the address must exist first. The data helpers each fill one part of
// the database or the config folder, so a test picks which preamble blocks have something to say.
// They must run before the send, which builds the preamble.
struct SanboSend : advisor_test::AdvisorFixture {
    test_fakes::FakeRelay relay;
    EnvVar base{"TORVANEL_RELAY_BASE", relay.base().c_str()};
    EnvVar config{"TORVANEL_CONFIG_DIR", (dir / "config").string().c_str()};

    void TearDown() override {
        // The hook is set through a free function, not kept in the fixture, so one left in place
        // would reach into the tests that follow.
        advisor::set_preamble_connection_hook({});
        AdvisorFixture::TearDown();
    }
    std::string send(const std::string& args) { return call("sanbo_send", args); }
    // The n-th request's body member, read as JSON.
    base::Json body_of(std::size_t n) {
        auto seen = relay.requests();
        EXPECT_GT(seen.size(), n);
        // ASSERT macros need a void function, so the check above only notes the failure and this
        // return keeps the index in range.
        if (seen.size() <= n) return nullptr;
        auto json = base::parse_json_value(seen[n].body);
        EXPECT_TRUE(json) << seen[n].body;
        return json ? *json : base::Json(nullptr);
    }
    // A query that is missing or not a string reads as empty, so a comparison with the expected
    // text fails instead of crashing.
    std::string query_of(std::size_t n) {
        auto body = body_of(n);
        const auto* q = body.find("query");
        return q && q->is_string() ? q->as_string() : "";
    }
    std::string path_of(std::size_t n) {
        auto seen = relay.requests();
        // An empty path stands for a request that never came.
        return seen.size() > n ? seen[n].path : "";
    }
    // Data for most blocks of the preamble: customers, payments, purchases,
    // products, merge pairs, a threshold far from 7 × the average, a setup.
    void business_data() {
        // The merge pair names customers 1 and 2 and the purchases name product 1, so this needs a
        // database without customers or products, where the new rows get those ids.
        std::string sql =
            "INSERT INTO customer (source, name, email) VALUES ('csv', '山田', 'y@example.com'), ('csv', '山田', "
            "'y2@example.com');"
            "INSERT INTO product (source, name, price, layer) VALUES ('manual', '講座', 10000, 'front');"
            "INSERT INTO customer_merge_candidate (left_id, right_id, reason) VALUES (1, 2, 'same_name');"
            "UPDATE customer_settings SET threshold_amount = 46000 WHERE id = 1;";
        // Ten purchases of 10000 make the average 10000, and 7 × that is 70000 against the
        // threshold of 46000. The month wraps after nine to stay one digit: i = 8 gives
        // 2026-09-18, i = 9 gives 2026-01-19.
        for (int i = 0; i < 10; ++i)
            sql += "INSERT INTO customer_month (source, customer_id, transacted_at, amount_incl, product_id) VALUES "
                   "('csv', 1, '2026-0" + std::to_string(i % 9 + 1) + "-" + std::to_string(10 + i) + "', 10000, 1);"
                   "INSERT INTO import_payment (source, txn_id, txn_date, customer_ref, amount, product_ref) VALUES "
                   "('stripe', 't" + std::to_string(i) + "', '2026-0" + std::to_string(i % 9 + 1) +
                   "-01', 'y@example.com', 10000, '講座');";
        exec(sql);
        ASSERT_EQ(call("setup_set", R"({"headcount":2})").substr(0, 3), "ok ");
    }
    // A year of accounting reports and their trial balances.
    void accounting_data() {
        using namespace test_support;
        base::JsonArray months;
        // Twelve months from 100000 to 100011, then a zero and the total: 12 × 100000 + 66 =
        // 1200066.
        for (int m = 0; m < 12; ++m) months.emplace_back(100000 + m);
        months.emplace_back(0);
        months.emplace_back(1200066);
        ASSERT_GT(store_report(state.db_path, "transition_pl",
                               transition_report(2025, "2025-04-01", april_year_columns(),
                                                 {total_line("売上高合計", months), total_line("売上総利益", months)})),
                  0);
        // The second figure is the line's share of sales in percent, cut to one decimal: 3000000
        // of 4800000 is 62.5, and 2000000 is 41.6.
        ASSERT_GT(store_report(state.db_path, "trial_balance_pl",
                               trial_balance("2025-04-01", "2026-03-31",
                                             {total_line("売上高合計", closing(4800000, 100.0)),
                                              total_line("売上総利益", closing(3000000, 62.5)),
                                              total_line("販売費及び一般管理費", closing(2000000, 41.6)),
                                              total_line("税引前当期純利益", closing(1000000, 20.8))})),
                  0);
        // The cash line sits one level down, under a parent without figures of its own.
        ASSERT_GT(store_report(state.db_path, "trial_balance_bs",
                               trial_balance("2025-04-01", "2026-03-31",
                                             {total_line("資産", {}, {total_line("現金及び預金合計", closing(900000))})})),
                  0);
    }
    // A persona file the owner filled in.
    void persona_file() {
        auto personas = knowledge::persona_dir(dir / "config");
        ASSERT_TRUE(personas);
        test_support::spit(*personas / "A.md", "# ペルソナ\n\n名前：山田さん\n");
    }
    // One consultation of an AI tool an hour ago, in a registered folder.
    void history_folder() {
        // The log lies deeper than the folder registered below, which is only its "claude"
        // ancestor.
        auto file = dir / "claude" / "projects" / "p" / "s.jsonl";
        std::filesystem::create_directories(file.parent_path());
        test_support::spit(file, R"({"type":"user","message":{"content":"請求書の相談"}})" "\n");
        // A file just written carries the real time of the run; setting it an hour before kNoon
        // keeps its age the same on every run.
        const time_t t = base::Clock::to_time_t(advisor_test::kNoon) - 3600;
        struct timespec times[2] = {{t, 0}, {t, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
        ASSERT_TRUE(knowledge::save_aidoku_config(dir / "config", {{(dir / "claude").string(), "claude_code", "C"}}));
    }
};

TEST_F(SanboSend, AgentWithoutContentIsRefusedAndNothingIsStored) {
    for (const char* agent : {"sensei", "rireki", "gasshuku"}) {
        auto reply = send(std::string(R"({"message":"こんにちは","agent":")") + agent + "\"}");
        EXPECT_TRUE(reply.starts_with("error \"")) << reply;
        // The display name before this text differs by agent, so the loop checks only the shared
        // part; the whole reply is pinned once below.
        EXPECT_NE(reply.find(" はまだ中身が繋がっていません（画面だけ先にできています）。いまは AI-Kavo に切り替えてお使いください。"),
                  std::string::npos)
            << reply;
    }
    EXPECT_EQ(send(R"({"message":"x","agent":"sensei"})"),
              R"(error "AI先生 はまだ中身が繋がっていません（画面だけ先にできています）。いまは AI-Kavo に切り替えてお使いください。")");
    // The refusal comes before a consultation is opened, so not even the user's line is kept.
    EXPECT_EQ(rows("SELECT COUNT(*) FROM incident"), std::vector<std::string>{"0"});
    EXPECT_TRUE(relay.requests().empty());
}

TEST_F(SanboSend, EngineIsChosenByTheArgumentOrByTheStoredConsultation) {
    relay.script({{200, R"({"answer":"a","message_id":"m1"})"}});
    // The relay gave no conversation id, so the reply holds null; includeMetrics was not passed,
    // and the prefix is added by default.
    EXPECT_EQ(send(R"({"message":"one","engine":"C"})"),
              R"(ok {"agent":"kavo","answer":"a","conversation_id":null,"incident_id":1,"message_id":"m1",)"
              R"("metrics_prefix_added":true})");
    EXPECT_EQ(path_of(0), "/dify/037860cf/v1/chat-messages");
    // Case matters: "c" is another engine than "C", with its own path, and is stored as written.
    EXPECT_EQ(send(R"({"message":"two","engine":"c"})").substr(0, 3), "ok ");
    EXPECT_EQ(path_of(1), "/dify/90641e1f/v1/chat-messages");
    EXPECT_EQ(rows("SELECT engine FROM incident ORDER BY id"), (std::vector<std::string>{"C", "c"}));
    // A consultation stored with B: its engine holds, the argument is ignored.
    ASSERT_EQ(call("sanbo_start_incident", R"({"engine":"B"})"), "ok 3");
    // The two sends above took ids 1 and 2, so the consultation opened with B is 3.
    EXPECT_EQ(send(R"({"message":"three","incidentId":3,"engine":"A"})").substr(0, 3), "ok ");
    EXPECT_EQ(path_of(2), "/dify/29ae3656/v1/chat-messages");
    // An unlisted agent is answered by the kavo row's own application.
    EXPECT_NE(send(R"({"message":"four","agent":"x","engine":"C"})").find(R"("agent":"kavo")"), std::string::npos);
    // This is the path engine B led to just before, not the one of C, so the engine argument has
    // no effect for an unlisted agent.
    EXPECT_EQ(path_of(3), "/dify/29ae3656/v1/chat-messages");
    // Only the answer's line carries the relay's message id; the user's line has none.
    EXPECT_EQ(rows("SELECT incident_id, role, body, dify_message_id FROM sanbo_message WHERE incident_id = 1 ORDER BY id"),
              (std::vector<std::string>{"1|me|one|NULL", "1|ai|a|m1"}));
}

TEST_F(SanboSend, TheFirstConversationIdSticksAndIsSentOnward) {
    relay.script({{200, R"({"answer":"1","conversation_id":"c1"})"}, {200, R"({"answer":"2","conversation_id":"c2"})"},
                  {200, R"({"answer":"3"})"}});
    ASSERT_NE(send(R"({"message":"a"})").find(R"("conversation_id":"c1")"), std::string::npos);
    // The first request leaves the member out altogether instead of sending null.
    EXPECT_EQ(body_of(0).find("conversation_id"), nullptr);
    // The reply passes on what the relay just said, c2, while the stored id stays c1.
    EXPECT_NE(send(R"({"message":"b","incidentId":1})").find(R"("conversation_id":"c2")"), std::string::npos);
    EXPECT_EQ(rows("SELECT conversation_id FROM incident"), std::vector<std::string>{"c1"});
    EXPECT_NE(send(R"({"message":"c","incidentId":1})").find(R"("conversation_id":null)"), std::string::npos);
    for (std::size_t n : {1u, 2u}) {
        // The third request is the telling one: it still sends c1 after the relay answered with
        // c2.
        auto body = body_of(n);
        ASSERT_NE(body.find("conversation_id"), nullptr) << n;
        EXPECT_EQ(body.find("conversation_id")->as_string(), "c1") << n;
    }
}

TEST_F(SanboSend, UnknownConsultationFailsBeforeTheRelayIsAsked) {
    // The user's line is written before the relay is asked, and the foreign key on its
    // consultation rejects it, so the send stops there.
    EXPECT_EQ(send(R"({"message":"a","incidentId":42})"), R"(error "DB エラー: FOREIGN KEY constraint failed")");
    EXPECT_TRUE(relay.requests().empty());
    EXPECT_EQ(rows("SELECT COUNT(*) FROM sanbo_message"), std::vector<std::string>{"0"});
}

TEST_F(SanboSend, RelayFailureLeavesTheConsultationAndTheUsersLine) {
    relay.script({{500, "relay down"}});
    EXPECT_EQ(send(R"({"message":"届いて"})"), R"(error "MF からエラー応答: HTTP 500 relay down")");
    // Both rows were written before the request and are not rolled back, so the user's text
    // survives a failed send; no "ai" line joins them.
    EXPECT_EQ(rows("SELECT id FROM incident"), std::vector<std::string>{"1"});
    EXPECT_EQ(rows("SELECT role, body FROM sanbo_message"), std::vector<std::string>{"me|届いて"});
}

TEST_F(SanboSend, WithoutMetricsTheQueryIsTheGenreLineABlankLineAndTheMessage) {
    business_data();
    // The business data is there on purpose: the exact match below shows that its blocks stay out
    // because of the flag, not for want of data.
    ASSERT_EQ(send(R"({"message":"資金は？","includeMetrics":false,"genre":"okane"})").substr(0, 3), "ok ");
    EXPECT_EQ(query_of(0),
              "（今日の相談は「お金（資金繰り・経費）」から始まります。ただしこれは入口で、答えをその中に留める必要はありません。"
              "会計の数字・戦略の決定・来ているお客さまは、つながっています。たとえば粗利が落ちてきたなら、CPF の決めと今来ている"
              "お客さまがずれていないか、というところまで渡って構いません）\n\n資金は？");
    // The genre line goes to the relay only; the stored line is the bare message.
    EXPECT_EQ(rows("SELECT body FROM sanbo_message WHERE role = 'me'"), std::vector<std::string>{"資金は？"});
}

TEST_F(SanboSend, ThePreambleBlocksComeInTheirOrder) {
    business_data();
    accounting_data();
    history_folder();
    persona_file();
    ASSERT_EQ(send(R"({"message":"どうする？"})").substr(0, 3), "ok ");
    const std::string q = query_of(0);
    // Each entry is the start of a block, or a line inside one, in the order expected. No genre
    // was passed, so the second names the fallback.
    const char* heads[] = {"（AI-Kavo としての立ち位置", "（今日の相談は「その他」", "（手元にある数字の範囲",
                           "（人の数。", "【同じ方が2つに分かれています】", "【優良客の線が、客単価に合っていません】",
                           "（参考・私の今の数字：", "（参考・私の月ごとの数字：", "（データの整合性",
                           "（決済の口から入っている売上", "（売上の道すじ", "（決済の明細から機械が数えた",
                           "（私の立ち位置：", "（会計の数字（売上・粗利・経費・現預金）はトルヴァネルにもう入っています",
                           "（参考・私のお客さま：", "（参考・私の目標と最初の設定：スタッフ数 2 人",
                           "（今日の相談相手は、次のペルソナに合わせています", "名前：山田さん",
                           "（お使いの AI で、直近に相談された題目"};
    std::size_t last = 0;
    for (const char* head : heads) {
        auto at = q.find(head);
        ASSERT_NE(at, std::string::npos) << head << "\n" << q;
        // The + 1 lets the first head stand at position 0, where last also starts; from then on a
        // head may not come before the previous one.
        EXPECT_GT(at + 1, last) << head;
        // find returns the first match, so this also fails when a head's words turn up earlier in
        // the middle of a line.
        EXPECT_TRUE(at == 0 || q[at - 1] == '\n') << head;
        last = at;
    }
    // The range is the period of the trial balances stored by accounting_data.
    EXPECT_NE(q.find("・会計（マネーフォワード）：2025-04-01 〜 2026-03-31\n"), std::string::npos);
    // The history block is last, its title read from the log file, and the user's message closes
    // the query.
    EXPECT_TRUE(q.ends_with("題：請求書の相談\n\n\nどうする？")) << q.substr(q.size() - 80);
    EXPECT_EQ(rows("SELECT body FROM sanbo_message WHERE role = 'me'"), std::vector<std::string>{"どうする？"});
}

TEST_F(SanboSend, ABlockWhoseQueryFailsIsLeftOutAndTheSendGoesOn) {
    business_data();
    advisor::set_preamble_connection_hook([](const store::Db& db) {
        // SQLite asks the authorizer while it prepares a statement, and SQLITE_DENY makes the
        // prepare fail. Denying reads of this one table breaks only the queries that touch it, on
        // the connection handed to the hook.
        sqlite3_set_authorizer(
            db.get(),
            [](void*, int action, const char* table, const char*, const char*, const char*) {
                // The first text argument is a table name only for some actions and may be null,
                // so both are checked before it is compared.
                return action == SQLITE_READ && table && std::string_view(table) == "customer_merge_candidate"
                           ? SQLITE_DENY
                           : SQLITE_OK;
            },
            nullptr);
    });
    ASSERT_EQ(send(R"({"message":"q"})").substr(0, 3), "ok ");
    const std::string q = query_of(0);
    // business_data stored a merge pair, so the block would be here if its query had worked.
    EXPECT_EQ(q.find("【同じ方が2つに分かれています】"), std::string::npos);
    // These heads come from both sides of the missing block, so the failure neither stops the
    // later ones nor drops the earlier.
    for (const char* head : {"（人の数。", "【優良客の線が", "（データの整合性", "（参考・私のお客さま："})
        EXPECT_NE(q.find(head), std::string::npos) << head;
}

}  // namespace
