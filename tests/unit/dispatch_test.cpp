#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "call_driver.hpp"
#include "app/command_table.hpp"
#include "dispatch/dispatcher.hpp"

using namespace dispatch;

namespace {

std::string line(const Reply& r) { return tools::reply_line(r); }

// Handlers of a table that exists only in these tests, one per argument type.
std::atomic<int> handler_runs{0};

std::string echo_history(std::int64_t incident_id) {
    ++handler_runs;
    return std::to_string(incident_id);
}
base::Json echo_setup(std::optional<double> headcount, std::optional<std::int64_t> target_atmark) {
    ++handler_runs;
    return base::JsonFields{{"headcount", base::to_json(headcount)}, {"target", base::to_json(target_atmark)}};
}
std::string echo_answer(std::uint8_t q_no) { return std::to_string(q_no); }
std::string echo_search(std::string question) { return question; }
std::uint64_t echo_bytes([[maybe_unused]] const AppState& state, Bytes bytes) {
    ++handler_runs;
    return bytes.data.size();
}
std::string echo_delete(std::int64_t incident_id) { return std::to_string(incident_id); }
std::expected<std::string, std::string> fails_always() { return std::unexpected("うまくいきません"); }
std::string empty_text() { return ""; }
std::expected<void, std::string> acts_only() { return {}; }
std::string echo_slow_async(std::int64_t delay_ms) {
    ++handler_runs;
    std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms));
    return std::to_string(delay_ms);
}
std::string echo_size(Usize n, bool flag, std::vector<std::string> words) {
    return std::to_string(n.value) + (flag ? "+" : "-") + std::to_string(words.size());
}

std::vector<std::string> order_seen;
std::mutex order_mutex;
std::string record_order(std::int64_t n) {
    std::lock_guard lock(order_mutex);
    order_seen.push_back(std::to_string(n));
    return "";
}

const std::vector<Command>& test_table() {
    static const std::vector<Command> t{
        command<echo_history>("sanbo_history", Kind::Sync, {"incidentId"}),
        command<echo_setup>("setup_set", Kind::Sync, {"headcount", "targetAtmark"}),
        command<echo_answer>("taiwa_write_answer", Kind::Sync, {"qNo"}),
        command<echo_search>("kiroku_search", Kind::Sync, {"question"}),
        command<echo_bytes>("sample_data_install_bytes", Kind::Sync, {"bytes"}),
        command<echo_delete>("sanbo_incident_delete", Kind::Sync, {"incidentId"}),
        command<fails_always>("fails_always", Kind::Sync),
        command<empty_text>("empty_text_cmd", Kind::Sync),
        command<acts_only>("acts_only_cmd", Kind::Sync),
        command<echo_slow_async>("slow_async_cmd", Kind::Async, {"delayMs"}),
        command<echo_size>("size_flag_words", Kind::Sync, {"limit", "dryRun", "targetRuleFiles"}),
        command<record_order>("record_order", Kind::Sync, {"n"}),
    };
    return t;
}

struct DispatchTest : ::testing::Test {
    AppState state{"/tmp/none.db"};
    AppHandle app;
    Dispatcher real{app::command_table(), {&state, &app}};
    Dispatcher fake{test_table(), {&state, &app}};
};

TEST_F(DispatchTest, NamesMatchExactly) {
    EXPECT_EQ(line(tools::call(real, "app_kind", "{}")), "ok \"\"");
    const char* unknown[] = {"App_kind", "app_kind ", "appkind", " app_kind", "app_kin", "abcdefg",
                             "abcdefghijklmnopqrstuvwxyz012345", "", "plugin:autostart|enable"};
    for (const char* name : unknown)
        EXPECT_EQ(line(tools::call(real, name, "{}")), "error \"Command " + std::string(name) + " not found\"") << name;
    EXPECT_EQ(real.find("abcdefg"), nullptr);
    EXPECT_FALSE(real.invoke_handler("appkind", base::Json(), [](Reply) { FAIL() << "no reply for not handled"; }));
}

TEST_F(DispatchTest, EveryTableNameIsLowerSnakeCaseOf8To31) {
    for (const auto& c : app::command_table()) {
        EXPECT_GE(c.name.size(), 8u) << c.name;
        EXPECT_LE(c.name.size(), 31u) << c.name;
        for (char ch : c.name) EXPECT_TRUE((ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9') || ch == '_') << c.name;
        EXPECT_EQ(real.find(c.name), &c);
    }
}

TEST_F(DispatchTest, Rejections) {
    struct Case {
        const char* name;
        const char* args;
        const char* reply;
    };
    const Case cases[] = {
        {"sanbo_history", R"({"incidentId":"5"})",
         "invalid args `incidentId` for command `sanbo_history`: invalid type: string \\\"5\\\", expected i64"},
        {"sanbo_history", R"({"incidentId":5.0})",
         "invalid args `incidentId` for command `sanbo_history`: invalid type: floating point `5.0`, expected i64"},
        {"sanbo_history", R"({"incidentId":5})", nullptr},
        {"sanbo_history", R"({"incidentId":null})",
         "invalid args `incidentId` for command `sanbo_history`: invalid type: null, expected i64"},
        {"sanbo_history", R"({"incidentId":1e3})",
         "invalid args `incidentId` for command `sanbo_history`: invalid type: floating point `1000.0`, expected i64"},
        {"taiwa_write_answer", R"({"qNo":256})",
         "invalid args `qNo` for command `taiwa_write_answer`: invalid value: integer `256`, expected u8"},
        {"taiwa_write_answer", R"({"qNo":-1})",
         "invalid args `qNo` for command `taiwa_write_answer`: invalid value: integer `-1`, expected u8"},
        {"kiroku_search", R"({"question":null})",
         "invalid args `question` for command `kiroku_search`: invalid type: null, expected a string"},
        {"sample_data_install_bytes", R"({"bytes":"U1FMaXRl"})",
         "invalid args `bytes` for command `sample_data_install_bytes`: invalid type: string \\\"U1FMaXRl\\\", expected a sequence"},
        {"sample_data_install_bytes", R"({"bytes":[1,300]})",
         "invalid args `bytes` for command `sample_data_install_bytes`: invalid value: integer `300`, expected u8"},
        {"sample_data_install_bytes", R"({"bytes":[1,2.5]})",
         "invalid args `bytes` for command `sample_data_install_bytes`: invalid type: floating point `2.5`, expected u8"},
        {"sanbo_incident_delete", R"({"incident_id":5})",
         "invalid args `incidentId` for command `sanbo_incident_delete`: command sanbo_incident_delete missing required key incidentId"},
        {"sanbo_incident_delete", R"([5])",
         "invalid args `incidentId` for command `sanbo_incident_delete`: command sanbo_incident_delete missing required key incidentId"},
        // two bad arguments: only the first in reading order is reported
        {"setup_set", R"({"headcount":"2","targetAtmark":"x"})",
         "invalid args `headcount` for command `setup_set`: invalid type: string \\\"2\\\", expected f64"},
        {"size_flag_words", R"({"limit":-3,"dryRun":true,"targetRuleFiles":[]})",
         "invalid args `limit` for command `size_flag_words`: invalid value: integer `-3`, expected usize"},
        {"size_flag_words", R"({"limit":3,"dryRun":1,"targetRuleFiles":[]})",
         "invalid args `dryRun` for command `size_flag_words`: invalid type: integer `1`, expected a boolean"},
        {"size_flag_words", R"({"limit":3,"dryRun":false,"targetRuleFiles":["a",{}]})",
         "invalid args `targetRuleFiles` for command `size_flag_words`: invalid type: map, expected a string"},
    };
    for (const auto& c : cases) {
        handler_runs = 0;
        auto reply = line(tools::call(fake, c.name, c.args));
        if (c.reply) {
            EXPECT_EQ(reply, "error \"" + std::string(c.reply) + "\"") << c.name << " " << c.args;
            EXPECT_EQ(handler_runs, 0) << c.name;
        } else {
            EXPECT_EQ(reply.substr(0, 3), "ok ") << reply;
        }
    }
}

TEST_F(DispatchTest, ValuesReachTheHandler) {
    EXPECT_EQ(line(tools::call(fake, "sanbo_history", R"({"incidentId":-9223372036854775808})")),
              "ok \"-9223372036854775808\"");
    EXPECT_EQ(line(tools::call(fake, "setup_set", "{}")), R"(ok {"headcount":null,"target":null})");
    EXPECT_EQ(line(tools::call(fake, "setup_set", R"({"headcount":null,"targetAtmark":7})")),
              R"(ok {"headcount":null,"target":7})");
    EXPECT_EQ(line(tools::call(fake, "setup_set", R"({"headcount":2})")), R"(ok {"headcount":2.0,"target":null})");
    EXPECT_EQ(line(tools::call(fake, "sample_data_install_bytes", R"({"bytes":[]})")), "ok 0");
    EXPECT_EQ(line(tools::call(fake, "sample_data_install_bytes", R"({"bytes":[0,255,83]})")), "ok 3");
    EXPECT_EQ(line(tools::call(fake, "size_flag_words", R"({"limit":18446744073709551615,"dryRun":true,"targetRuleFiles":["a","b"]})")),
              "ok \"18446744073709551615+2\"");
    EXPECT_EQ(line(tools::call(fake, "fails_always", "{}")), "error \"うまくいきません\"");
    EXPECT_EQ(line(tools::call(fake, "empty_text_cmd", "{}")), "ok \"\"");
    EXPECT_EQ(line(tools::call(fake, "acts_only_cmd", "{}")), "ok null");
}

TEST_F(DispatchTest, RawBytesBodyHasNoKeys) {
    handler_runs = 0;
    auto reply = tools::call_body(fake, "sample_data_install_bytes", CallBody{RawBytes{{1, 2, 3}}});
    EXPECT_EQ(line(reply),
              "error \"invalid args `bytes` for command `sample_data_install_bytes`: command sample_data_install_bytes "
              "expected a value for key bytes but the IPC call used a bytes payload\"");
    EXPECT_EQ(handler_runs, 0);
    // A command without page arguments does not mind the raw body.
    EXPECT_EQ(line(tools::call_body(real, "app_version", CallBody{RawBytes{{1}}})), "ok \"1.73.28\"");
}

TEST_F(DispatchTest, AsyncBadArgumentIsAcceptedThenFailsFromItsTask) {
    handler_runs = 0;
    std::promise<Reply> done;
    auto reply = done.get_future();
    auto caller = std::this_thread::get_id();
    std::thread::id replier;
    bool handled = fake.invoke_handler("slow_async_cmd", base::JsonObject{{"delayMs", "10"}}, [&](Reply r) {
        replier = std::this_thread::get_id();
        done.set_value(std::move(r));
    });
    EXPECT_TRUE(handled);
    EXPECT_EQ(line(reply.get()),
              "error \"invalid args `delayMs` for command `slow_async_cmd`: invalid type: string \\\"10\\\", expected i64\"");
    EXPECT_NE(replier, caller);
    EXPECT_EQ(handler_runs, 0);
}

TEST_F(DispatchTest, AsyncCallsReplyIndependentlyAndSyncCallsKeepTheirOrder) {
    std::promise<std::string> slow_done, fast_done;
    std::atomic<int> replies{0};
    std::vector<std::string> finished;
    std::mutex m;
    auto record = [&](std::promise<std::string>& p) {
        return [&, pp = &p](Reply r) {
            {
                std::lock_guard lock(m);
                finished.push_back(*r);
            }
            ++replies;
            pp->set_value(*r);
        };
    };
    fake.invoke("slow_async_cmd", base::JsonObject{{"delayMs", 300}}, record(slow_done));
    fake.invoke("slow_async_cmd", base::JsonObject{{"delayMs", 1}}, record(fast_done));
    fast_done.get_future().wait();
    slow_done.get_future().wait();
    EXPECT_EQ(finished, (std::vector<std::string>{"\"1\"", "\"300\""}));
    EXPECT_EQ(replies, 2);

    order_seen.clear();
    std::vector<std::future<Reply>> pending;
    std::vector<std::promise<Reply>> promises(50);
    for (int i = 0; i < 50; ++i) {
        pending.push_back(promises[i].get_future());
        fake.invoke("record_order", base::JsonObject{{"n", i}},
                    [p = &promises[i]](Reply r) { p->set_value(std::move(r)); });
    }
    for (auto& f : pending) f.wait();
    ASSERT_EQ(order_seen.size(), 50u);
    for (int i = 0; i < 50; ++i) EXPECT_EQ(order_seen[i], std::to_string(i));
}

}  // namespace
