// The relay call against the fake relay on 127.0.0.1: what goes out, and
// what each kind of reply becomes.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <thread>

#include "advisor/relay_chat.hpp"
#include "advisor_fixture.hpp"
#include "base/json_read.hpp"
#include "net/service_origins.hpp"
#include "relay_server.hpp"
#include "test_env.hpp"

namespace {

using test_support::EnvVar;

// Works out the user id apart from the code under test: the first 8 bytes of the SHA-256 of a
// fixed prefix, the host name and the user, as 16 hex digits after "torvanel-". That makes 9 + 16
// = 25 characters, the length checked below.
std::string expected_user_id(const std::string& user) {
    // gethostname may leave a cut-off name unterminated; the last byte is kept out of its reach
    // and stays zero.
    char host[256] = {};
    ::gethostname(host, sizeof host - 1);
    const std::string input = "torvanel-sanbo-v1|" + std::string(host) + "|" + user;
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(input.data(), input.size(), digest, &length, EVP_sha256(), nullptr);
    static const char* hex = "0123456789abcdef";
    std::string out = "torvanel-";
    for (int i = 0; i < 8; ++i) {
        out += hex[digest[i] >> 4];
        out += hex[digest[i] & 15];
    }
    return out;
}

// "answer|conversation|message" with "-" for none, or "error:" and the text.
std::string outcome(const std::expected<advisor::ChatOutcome, std::string>& r) {
    if (!r) return "error:" + r.error();
    return r->answer + "|" + r->conversation_id.value_or("-") + "|" + r->message_id.value_or("-");
}

// Members are built in this order: the relay must exist before base can point the environment at
// its address. USER is fixed because it goes into the id that is sent.
struct RelayChat : ::testing::Test {
    test_fakes::FakeRelay relay;
    EnvVar base{"TORVANEL_RELAY_BASE", relay.base().c_str()};
    EnvVar user{"USER", "ann"};

    std::string ask(int status, std::string body) {
        relay.script({{status, std::move(body)}});
        return outcome(advisor::relay_chat({"90641e1f", "質問", {}, std::nullopt}));
    }
};

TEST_F(RelayChat, PostsTheRequestBodyInOrderWithoutAuthorisation) {
    relay.script({{200, R"({"answer":"はい","conversation_id":"c9","message_id":"m1"})"}});
    // Absent and empty inputs stay distinct: the nullopt one is missing from the body, the empty
    // one is sent as "". The body is compared as text, which pins the order of its fields.
    auto r = advisor::relay_chat({"037860cf", "前置き\n\n質問", {std::nullopt, "", "山田さん"}, "c1"});
    EXPECT_EQ(outcome(r), "はい|c9|m1");
    const auto seen = relay.requests();
    ASSERT_EQ(seen.size(), 1u);
    const auto& req = seen[0];
    EXPECT_EQ(req.method, "POST");
    EXPECT_EQ(req.path, "/dify/037860cf/v1/chat-messages");
    EXPECT_FALSE(req.has_header("Authorization"));
    EXPECT_EQ(req.header("Content-Type"), "application/json");
    EXPECT_EQ(req.body, R"({"inputs":{"next_topic":"","call_name":"山田さん"},"query":"前置き\n\n質問",)"
                        R"("response_mode":"blocking","user":")" + expected_user_id("ann") + R"(","conversation_id":"c1"})");
}

TEST_F(RelayChat, AbsentInputsAndAnEmptyConversationAreLeftOut) {
    // With USER unset the name comes from USERNAME. An empty conversation id is not sent at all,
    // unlike an empty input.
    EnvVar no_user("USER", nullptr);
    EnvVar other("USERNAME", "bob");
    relay.script({{200, R"({"answer":""})"}});
    ASSERT_TRUE(advisor::relay_chat({"90641e1f", "q", {}, ""}));
    const std::string id = expected_user_id("bob");
    EXPECT_EQ(id.size(), 25u);
    EXPECT_EQ(relay.requests().at(0).body, R"({"inputs":{},"query":"q","response_mode":"blocking","user":")" + id + R"("})");
}

TEST_F(RelayChat, EachKindOfReplyGivesItsOutcome) {
    const std::string kanji100 = [] {
        std::string s;
        for (int i = 0; i < 100; ++i) s += "漢";
        return s;
    }();
    // 80 characters of three bytes are exactly 240 bytes, the length at which an error body is
    // cut. After a leading "a", 79 characters end at byte 238 and the 80th would end at 241, so it
    // is dropped whole.
    std::string kanji80;
    for (int i = 0; i < 80; ++i) kanji80 += "漢";
    struct Case {
        int status;
        std::string body;
        std::string expected;
    };
    // message_id wins over id, and id fills in when message_id is null or absent. A missing answer
    // counts as empty text, whereas a null one is refused further down.
    const Case cases[] = {
        {200, R"({"answer":"a"})", "a|-|-"},
        {200, R"({"answer":"a","message_id":"m","id":"i","other":[1]})", "a|-|m"},
        {200, R"({"id":"i","answer":"a"})", "a|-|i"},
        {200, R"({"answer":"a","message_id":null,"id":"i","conversation_id":null})", "a|-|i"},
        {200, R"({})", "|-|-"},
        {201, R"({"answer":"作成"})", "作成|-|-"},
        {429, "quota spent", "error:MF からエラー応答: HTTP 429 quota spent"},
        {500, std::string(1000, 'x'), "error:MF からエラー応答: HTTP 500 " + std::string(240, 'x') + "…"},
        {500, std::string(240, 'y'), "error:MF からエラー応答: HTTP 500 " + std::string(240, 'y')},
        {502, kanji100, "error:MF からエラー応答: HTTP 502 " + kanji80 + "…"},
        {502, "a" + kanji100, "error:MF からエラー応答: HTTP 502 a" + kanji80.substr(0, 79 * 3) + "…"},
    };
    for (const auto& c : cases) EXPECT_EQ(ask(c.status, c.body), c.expected) << c.status << " " << c.body;

    const std::pair<std::string, std::string> unreadable[] = {
        {R"({"answer":null})", R"( / body先頭: {"answer":null})"},
        {R"({"answer":"a","answer":"b"})", R"( / body先頭: {"answer":"a","answer":"b"})"},
        {R"({"answer":5})", R"( / body先頭: {"answer":5})"},
        {"", " / body先頭: "},
    };
    // The middle of the message is the parser's own wording; the fixed start and the quoted body
    // are what is pinned.
    for (const auto& [body, tail] : unreadable) {
        auto text = ask(200, body);
        EXPECT_TRUE(text.starts_with("error:その他: Dify 応答の解析に失敗: ")) << text;
        EXPECT_TRUE(text.ends_with(tail)) << text;
    }
    EXPECT_NE(ask(200, R"({"answer":"a","answer":"b"})").find("duplicate field `answer`"), std::string::npos);
}

TEST(RelayAddress, PlainHttpToAnotherHostIsRefusedBeforeAnythingIsSent) {
    EnvVar base("TORVANEL_RELAY_BASE", "http://relay.example.com");
    auto r = advisor::relay_chat({"90641e1f", "秘密の数字", {}, std::nullopt});
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().starts_with("その他: 相談の送り先（TORVANEL_RELAY_BASE）は https:// のアドレスにしてください"))
        << r.error();
    EnvVar unset("TORVANEL_RELAY_BASE", nullptr);
    EXPECT_TRUE(net::relay_base().starts_with("https://"));
}

TEST(ClipText, KeepsWholeCharactersWithinTheLimit) {
    EXPECT_EQ(advisor::clip_text(""), "");
    // The ellipsis is added on top of the 240 bytes, so a clipped text is longer than the limit.
    EXPECT_EQ(advisor::clip_text(std::string(241, 'z')), std::string(240, 'z') + "…");
}

struct RelayWhileStalled : advisor_test::AdvisorFixture {
    test_fakes::FakeRelay relay;
    EnvVar base{"TORVANEL_RELAY_BASE", relay.base().c_str()};
};

TEST_F(RelayWhileStalled, OtherCommandsAnswerWhileTheRelayHoldsItsReply) {
    relay.script({{200, R"({"answer":"遅い答え"})", std::chrono::milliseconds(0), true}});
    std::string sent;
    std::thread sending([&] { sent = call("sanbo_send", R"({"message":"待ってます","includeMetrics":false})"); });
    // Waits until the question has reached the relay; without this the next command could run
    // before the call was under way and prove nothing.
    ASSERT_TRUE(relay.wait_for_requests(1, std::chrono::seconds(10)));
    // The relay has not answered yet; the command thread still serves.
    EXPECT_EQ(call("sanbo_incident_counts"), R"(ok {"active":1,"archived":0,"deleted":0})");
    EXPECT_TRUE(sent.empty());
    // The reply is released before the join, because the sending thread is waiting for it; the
    // answer is compared once that thread has finished writing.
    relay.release_held();
    sending.join();
    EXPECT_TRUE(sent.starts_with(R"(ok {"agent":"kavo","answer":"遅い答え",)")) << sent;
}

}  // namespace
