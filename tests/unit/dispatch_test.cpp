/*
 * Exercises the command dispatcher from request to reply: a name is looked up in a command table,
 * the body is read into the handler's argument struct, the handler runs, and its result or failure
 * comes back as a Reply. The fixture builds one dispatcher on the application's table and one on a
 * table of small fake handlers, so argument reading, ordering and shutdown can be checked apart
 * from the application's commands. The fake handlers share handler_runs and order_seen across
 * tests, so a test that checks them first resets or samples them. Callbacks capture the test's
 * locals by reference or pointer, so a test must have its replies before those locals go away.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "base/json_read.hpp"
#include "call_driver.hpp"
#include "app/command_table.hpp"
#include "dispatch/command.hpp"
#include "dispatch/dispatcher.hpp"

using namespace dispatch;

namespace {

// Turns a reply into one line for comparison: success is `ok ` followed by the JSON result,
// failure is `error ` followed by the message as a quoted JSON string.
std::string line(const Reply& r) { return tools::reply_line(r); }

// Handlers of a table that exists only in these tests, one per argument type;
// each is named as the command it serves.
std::atomic<int> handler_runs{0};

namespace fake {

// The argument key is the camel-case form of the member, so incident_id is read from `incidentId`;
// a body that spells it `incident_id` is refused as missing the key.
struct IncidentArgs {
    std::int64_t incident_id = 0;
    DESCRIBE_ARGS(IncidentArgs, incident_id);
};
// Both members are optional, so a missing key and an explicit null alike leave them empty instead
// of causing an error. The order in DESCRIBE_ARGS also decides which error is reported when both
// are bad: headcount comes first even if the text gives targetAtmark first.
struct SetupArgs {
    std::optional<double> headcount;
    std::optional<std::int64_t> target_atmark;
    DESCRIBE_ARGS(SetupArgs, headcount, target_atmark);
};
// The narrow type sets the accepted range: 0 to 255 are read, while 256 and -1 are refused as
// invalid values rather than wrapped.
struct AnswerArgs {
    std::uint8_t q_no = 0;
    DESCRIBE_ARGS(AnswerArgs, q_no);
};
struct SearchArgs {
    std::string question;
    DESCRIBE_ARGS(SearchArgs, question);
};
// Filled from a JSON array of whole numbers from 0 to 255. Text such as `"U1FMaXRl"` is refused as
// not being a sequence, and a raw bytes payload does not fill it either.
struct BytesArgs {
    Bytes bytes;
    DESCRIBE_ARGS(BytesArgs, bytes);
};
struct DelayArgs {
    std::int64_t delay_ms = 0;
    DESCRIBE_ARGS(DelayArgs, delay_ms);
};
// The defaults do not make a key optional: a body without `dryRun` is refused even though dry_run
// starts as false. Usize is a type of its own, so its errors say `expected usize`, where a plain
// std::uint64_t says `expected u64`.
struct SizeArgs {
    Usize limit;
    bool dry_run = false;
    std::vector<std::string> target_rule_files;
    DESCRIBE_ARGS(SizeArgs, limit, dry_run, target_rule_files);
};
// Covers the plain unsigned 64-bit kind, whose upper limit 18446744073709551615 lies beyond what a
// signed member could hold.
struct CountArgs {
    std::uint64_t count = 0;
    DESCRIBE_ARGS(CountArgs, count);
};
struct OrderArgs {
    std::int64_t n = 0;
    DESCRIBE_ARGS(OrderArgs, n);
};

// Counts its runs so that a test can tell a call refused while reading arguments from one that
// reached the handler.
std::string sanbo_history(IncidentArgs a) {
    ++handler_runs;
    return std::to_string(a.incident_id);
}
// Echoes both optionals as JSON, with an empty one coming back as null; this lets a test see
// exactly what was read for each key.
base::Json setup_set(SetupArgs a) {
    ++handler_runs;
    return base::JsonFields{{"headcount", base::to_json(a.headcount)}, {"target", base::to_json(a.target_atmark)}};
}
std::string taiwa_write_answer(AnswerArgs a) { return std::to_string(a.q_no); }
std::string kiroku_search(SearchArgs a) { return a.question; }
// Takes the application state ahead of its arguments, which shows that a handler may ask for both.
// It returns only the byte count, so tests on it prove length and acceptance, not content.
std::uint64_t sample_data_install_bytes([[maybe_unused]] const AppState& state, BytesArgs a) {
    ++handler_runs;
    return a.bytes.data.size();
}
std::string sanbo_incident_delete(IncidentArgs a) { return std::to_string(a.incident_id); }
// A handler reports failure by returning an unexpected value; its text becomes the error message
// as it stands, with no prefix added.
std::expected<std::string, std::string> fails_always() { return std::unexpected("うまくいきません"); }
// Empty text is still a success and replies `ok ""`, which differs from the `ok null` of a handler
// that returns no value.
std::string empty_text_cmd() { return ""; }
std::expected<void, std::string> acts_only_cmd() { return {}; }
// Occupies its worker for the given time and then returns that time as text, so a reply identifies
// the call it belongs to, and longer delays finish later.
std::string slow_async_cmd(DelayArgs a) {
    ++handler_runs;
    std::this_thread::sleep_for(std::chrono::milliseconds(a.delay_ms));
    return std::to_string(a.delay_ms);
}
// Waits until the test opens the gate: a call that holds its worker for long.
std::promise<void> gate;
// Shared, so several blocked calls can wait on the one gate. It must be declared after the promise
// it comes from, because variables at namespace scope in one source file are initialised in order.
// The gate opens once and then stays open for the rest of the process.
std::shared_future<void> gate_open = gate.get_future().share();
std::string held_service_cmd() {
    gate_open.wait();
    return "";
}
// Packs three arguments into one string: the limit, `+` or `-` for the flag, then the number of
// files. A limit of 3, false and one file would give `3-1`.
std::string size_flag_words(SizeArgs a) {
    return std::to_string(a.limit.value) + (a.dry_run ? "+" : "-") + std::to_string(a.target_rule_files.size());
}

std::string count_rows_cmd(CountArgs a) { return std::to_string(a.count); }

// Holds the arguments of record_order in the order its calls ran. Writes take order_mutex; a test
// may read it without the lock only once the replies to its calls are in, since the push comes
// before the reply.
std::vector<std::string> order_seen;
std::mutex order_mutex;
std::string record_order(OrderArgs a) {
    std::lock_guard lock(order_mutex);
    order_seen.push_back(std::to_string(a.n));
    return "";
}

// Throws in two ways: an exception that carries a message, and an int, which has none and can only
// be caught by type or by a catch-all.
std::string throws_logic(SearchArgs a) {
    if (a.question == "throw") throw std::runtime_error("broken invariant");
    throw 42;
}

}  // namespace fake

using fake::order_seen;

// Commands are called by the bare function name, without the `fake::` qualifier. Service entries
// can block without holding up their caller, while Sync entries run in the order they were
// invoked.
const std::vector<Command>& test_table() {
    // A static local lives until the process ends, so the table outlives the dispatchers built on
    // it; find hands out pointers to table entries, which a shorter-lived table would leave
    // dangling.
    static const std::vector<Command> t{
        COMMAND(fake::sanbo_history, Sync),
        COMMAND(fake::setup_set, Sync),
        COMMAND(fake::taiwa_write_answer, Sync),
        COMMAND(fake::kiroku_search, Sync),
        COMMAND(fake::sample_data_install_bytes, Sync),
        COMMAND(fake::sanbo_incident_delete, Sync),
        COMMAND(fake::fails_always, Sync),
        COMMAND(fake::empty_text_cmd, Sync),
        COMMAND(fake::acts_only_cmd, Sync),
        COMMAND(fake::slow_async_cmd, Service),
        COMMAND(fake::held_service_cmd, Service),
        COMMAND(fake::size_flag_words, Sync),
        COMMAND(fake::record_order, Sync),
        COMMAND(fake::throws_logic, Sync),
        COMMAND(fake::count_rows_cmd, Sync),
    };
    return t;
}

// The dispatchers receive the addresses of state and app, so those two must be declared first:
// they are then built earlier and destroyed later. Each test gets a fresh fixture. Inside a test,
// plain `fake` is the dispatcher member, while `fake::` still names the namespace, because lookup
// before `::` ignores variables.
struct DispatchTest : ::testing::Test {
    AppState state{"/tmp/none.db"};
    AppHandle app;
    Dispatcher real{app::command_table(), {&state, &app}};
    Dispatcher fake{test_table(), {&state, &app}};
};

TEST_F(DispatchTest, NamesMatchExactly) {
    EXPECT_EQ(line(tools::call(real, "app_kind", "{}")), "ok \"\"");
    // Near misses of a real name: other case, a space at either end, a dropped underscore or last
    // letter, then names of unusual length, the empty name and one with punctuation. Each must
    // fail, so the lookup neither trims nor folds case nor accepts a prefix.
    const char* unknown[] = {"App_kind", "app_kind ", "appkind", " app_kind", "app_kin", "abcdefg",
                             "abcdefghijklmnopqrstuvwxyz012345", "", "plugin:autostart|enable"};
    for (const char* name : unknown)
        EXPECT_EQ(line(tools::call(real, name, "{}")), "error \"Command " + std::string(name) + " not found\"") << name;
    EXPECT_EQ(real.find("abcdefg"), nullptr);
    // At this lower level an unknown name is signalled by the false result alone. The callback
    // must not run, or the caller would get both a refusal and a reply.
    EXPECT_FALSE(real.invoke_handler("appkind", base::Json(), [](Reply) { FAIL() << "no reply for not handled"; }));
}

TEST_F(DispatchTest, EveryTableNameIsLowerSnakeCaseOf8To31) {
    for (const auto& c : app::command_table()) {
        EXPECT_GE(c.name.size(), 8u) << c.name;
        EXPECT_LE(c.name.size(), 31u) << c.name;
        for (char ch : c.name) EXPECT_TRUE((ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9') || ch == '_') << c.name;
        // Compares addresses, not contents: find must return the table's own entry, and a second
        // entry with the same name would make this fail for one of the two.
        EXPECT_EQ(real.find(c.name), &c);
    }
}

// Sends each body twice, once as text and once as a parsed value, and expects the same reply from
// both routes.
TEST_F(DispatchTest, Rejections) {
    struct Case {
        const char* name;
        const char* args;
        // The exact error message, or nullptr when the arguments must be accepted.
        const char* reply;
    };
    // Messages are written as they stand inside the quoted reply, so a quote within a message
    // appears as backslash and quote. A wrong kind of value is an `invalid type`, while a whole
    // number outside the range is an `invalid value`: for a u8, `1.0` is the first and `256` the
    // second.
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
        // byte arrays, read element by element from the text
        {"sample_data_install_bytes", R"({"bytes":[1,"2"]})",
         "invalid args `bytes` for command `sample_data_install_bytes`: invalid type: string \\\"2\\\", expected u8"},
        {"sample_data_install_bytes", R"({"bytes":[1,null]})",
         "invalid args `bytes` for command `sample_data_install_bytes`: invalid type: null, expected u8"},
        {"sample_data_install_bytes", R"({"bytes":[true]})",
         "invalid args `bytes` for command `sample_data_install_bytes`: invalid type: boolean `true`, expected u8"},
        {"sample_data_install_bytes", R"({"bytes":[[1]]})",
         "invalid args `bytes` for command `sample_data_install_bytes`: invalid type: sequence, expected u8"},
        {"sample_data_install_bytes", R"({"bytes":[{"a":1}]})",
         "invalid args `bytes` for command `sample_data_install_bytes`: invalid type: map, expected u8"},
        {"sample_data_install_bytes", R"({"bytes":[0,255,256]})",
         "invalid args `bytes` for command `sample_data_install_bytes`: invalid value: integer `256`, expected u8"},
        {"sample_data_install_bytes", R"({"bytes":[1000,1]})",
         "invalid args `bytes` for command `sample_data_install_bytes`: invalid value: integer `1000`, expected u8"},
        {"sample_data_install_bytes", R"({"bytes":[3,-1]})",
         "invalid args `bytes` for command `sample_data_install_bytes`: invalid value: integer `-1`, expected u8"},
        {"sample_data_install_bytes", R"({"bytes":[1.0]})",
         "invalid args `bytes` for command `sample_data_install_bytes`: invalid type: floating point `1.0`, expected u8"},
        {"sample_data_install_bytes", R"({"bytes":[1,2,1e2]})",
         "invalid args `bytes` for command `sample_data_install_bytes`: invalid type: floating point `100.0`, expected u8"},
        {"sample_data_install_bytes", R"({"bytes":[7, 256 ,"x"]})",  // the first bad element only
         "invalid args `bytes` for command `sample_data_install_bytes`: invalid value: integer `256`, expected u8"},
        {"sample_data_install_bytes", R"({})",
         "invalid args `bytes` for command `sample_data_install_bytes`: command sample_data_install_bytes missing required key bytes"},
        {"sample_data_install_bytes", R"({"bytes":null})",
         "invalid args `bytes` for command `sample_data_install_bytes`: invalid type: null, expected a sequence"},
        {"sample_data_install_bytes", R"({"bytes":{"0":1}})",
         "invalid args `bytes` for command `sample_data_install_bytes`: invalid type: map, expected a sequence"},
        // a key given twice counts with its later value; keys no field takes are not read
        {"sample_data_install_bytes", R"({"bytes":[300],"bytes":[1]})", nullptr},
        {"sample_data_install_bytes", R"({"bytes":[1],"bytes":[300]})",
         "invalid args `bytes` for command `sample_data_install_bytes`: invalid value: integer `300`, expected u8"},
        {"sample_data_install_bytes", R"({"other":[1,{"x":"y"}],"bytes":[1]})", nullptr},
        // the first bad argument in declaration order, wherever the text puts it
        {"setup_set", R"({"targetAtmark":"x","headcount":"2"})",
         "invalid args `headcount` for command `setup_set`: invalid type: string \\\"2\\\", expected f64"},
        {"size_flag_words", R"({"targetRuleFiles":[1],"limit":3})",
         "invalid args `dryRun` for command `size_flag_words`: command size_flag_words missing required key dryRun"},
        // a body that is no object has no keys
        {"sanbo_history", "null",
         "invalid args `incidentId` for command `sanbo_history`: command sanbo_history missing required key incidentId"},
        {"sanbo_history", R"("incidentId")",
         "invalid args `incidentId` for command `sanbo_history`: command sanbo_history missing required key incidentId"},
        {"kiroku_search", R"({"question":["a"]})",
         "invalid args `question` for command `kiroku_search`: invalid type: sequence, expected a string"},
        {"kiroku_search", R"({"question":5})",
         "invalid args `question` for command `kiroku_search`: invalid type: integer `5`, expected a string"},
    };
    for (const auto& c : cases) {
        // The counter is shared by the whole test program, so it starts from zero for each case;
        // otherwise an accepted case would spoil the check on the next refused one.
        handler_runs = 0;
        auto reply = line(tools::call(fake, c.name, c.args));
        if (c.reply) {
            EXPECT_EQ(reply, "error \"" + std::string(c.reply) + "\"") << c.name << " " << c.args;
            // Refusal has to come before the handler runs, so that bad arguments cannot have side
            // effects.
            EXPECT_EQ(handler_runs, 0) << c.name;
        } else {
            // Accepted cases check only for success; the values that handlers receive are compared
            // in ValuesReachTheHandler.
            EXPECT_EQ(reply.substr(0, 3), "ok ") << reply;
        }
        // The shells hand on the body's text; a body given as a value reads alike.
        auto value = base::parse_json_value(c.args);
        // Stops the test here on a body that does not parse, because the next line dereferences
        // the result.
        ASSERT_TRUE(value) << c.args;
        EXPECT_EQ(line(tools::call_body(fake, c.name, CallBody{*value})), reply) << c.name << " " << c.args;
    }
}

// A whole number beyond both 64-bit ranges is named as the integer it was
// written as, for signed and unsigned kinds alike, not as the double a Json
// value would hold it in. The shells hand on the body's text, where the
// digits still stand.
TEST_F(DispatchTest, WholeNumbersBeyond64BitsAreOutOfRange) {
    struct Case {
        const char* name;
        const char* args;
        const char* reply;  // nullptr: read
    };
    // The cases sit on both sides of the limits. For i64, -9223372036854775808 is read and one
    // less is refused; for u64, 18446744073709551615 is read and one more is refused. The form as
    // written decides the error: -9223372036854775809.0 has a fraction part, so it is a floating
    // point of the wrong type and is shown rounded. A double argument takes 99999999999999999999
    // without complaint.
    const Case cases[] = {
        {"sanbo_history", R"({"incidentId":-9223372036854775809})",
         "invalid args `incidentId` for command `sanbo_history`: invalid value: integer `-9223372036854775809`, expected i64"},
        {"sanbo_history", R"({"incidentId":18446744073709551616})",
         "invalid args `incidentId` for command `sanbo_history`: invalid value: integer `18446744073709551616`, expected i64"},
        {"sanbo_history", R"({"incidentId":9223372036854775808})",
         "invalid args `incidentId` for command `sanbo_history`: invalid value: integer `9223372036854775808`, expected i64"},
        {"sanbo_history", R"({"incidentId":-9223372036854775808})", nullptr},
        {"sanbo_history", R"({"incidentId":-9223372036854775809.0})",
         "invalid args `incidentId` for command `sanbo_history`: invalid type: floating point `-9.223372036854776e18`, expected i64"},
        {"setup_set", R"({"targetAtmark":-123456789012345678901234567890})",
         "invalid args `targetAtmark` for command `setup_set`: invalid value: integer `-123456789012345678901234567890`, expected i64"},
        {"count_rows_cmd", R"({"count":18446744073709551616})",
         "invalid args `count` for command `count_rows_cmd`: invalid value: integer `18446744073709551616`, expected u64"},
        {"count_rows_cmd", R"({"count":-9223372036854775809})",
         "invalid args `count` for command `count_rows_cmd`: invalid value: integer `-9223372036854775809`, expected u64"},
        {"count_rows_cmd", R"({"count":-1})",
         "invalid args `count` for command `count_rows_cmd`: invalid value: integer `-1`, expected u64"},
        {"count_rows_cmd", R"({"count":18446744073709551615})", nullptr},
        {"size_flag_words", R"({"limit":99999999999999999999,"dryRun":true,"targetRuleFiles":[]})",
         "invalid args `limit` for command `size_flag_words`: invalid value: integer `99999999999999999999`, expected usize"},
        {"taiwa_write_answer", R"({"qNo":100000000000000000000})",
         "invalid args `qNo` for command `taiwa_write_answer`: invalid value: integer `100000000000000000000`, expected u8"},
        {"sample_data_install_bytes", R"({"bytes":[1, -100000000000000000000 ,"x"]})",
         "invalid args `bytes` for command `sample_data_install_bytes`: invalid value: integer `-100000000000000000000`, expected u8"},
        // the reader goes on after the number it refused
        {"setup_set", R"({"targetAtmark":99999999999999999999,"headcount":"2"})",
         "invalid args `headcount` for command `setup_set`: invalid type: string \\\"2\\\", expected f64"},
        {"setup_set", R"({"headcount":99999999999999999999})", nullptr},
    };
    for (const auto& c : cases) {
        auto reply = line(tools::call(fake, c.name, c.args));
        if (c.reply)
            EXPECT_EQ(reply, "error \"" + std::string(c.reply) + "\"") << c.args;
        else
            EXPECT_EQ(reply.substr(0, 3), "ok ") << c.args << " " << reply;
    }
}

TEST_F(DispatchTest, ValuesReachTheHandler) {
    // The lowest i64 must survive exactly; passing through a double on the way would risk rounding
    // values of this size.
    EXPECT_EQ(line(tools::call(fake, "sanbo_history", R"({"incidentId":-9223372036854775808})")),
              "ok \"-9223372036854775808\"");
    // Absent keys and null both reach the handler as empty optionals, as this and the next check
    // show.
    EXPECT_EQ(line(tools::call(fake, "setup_set", "{}")), R"(ok {"headcount":null,"target":null})");
    EXPECT_EQ(line(tools::call(fake, "setup_set", R"({"headcount":null,"targetAtmark":7})")),
              R"(ok {"headcount":null,"target":7})");
    // A whole number is accepted for a double argument and comes back as `2.0`, since the handler
    // saw a double.
    EXPECT_EQ(line(tools::call(fake, "setup_set", R"({"headcount":2})")), R"(ok {"headcount":2.0,"target":null})");
    EXPECT_EQ(line(tools::call(fake, "sample_data_install_bytes", R"({"bytes":[]})")), "ok 0");
    EXPECT_EQ(line(tools::call(fake, "sample_data_install_bytes", R"({"bytes":[0,255,83]})")), "ok 3");
    // The later array replaces the earlier one: the count is 2, not the 5 that appending would
    // give.
    EXPECT_EQ(line(tools::call(fake, "sample_data_install_bytes", R"({"bytes":[0,255,83],"bytes":[ 1 , 2 ]})")), "ok 2");
    EXPECT_EQ(line(tools::call(fake, "size_flag_words", R"({"limit":18446744073709551615,"dryRun":true,"targetRuleFiles":["a","b"]})")),
              "ok \"18446744073709551615+2\"");
    EXPECT_EQ(line(tools::call(fake, "fails_always", "{}")), "error \"うまくいきません\"");
    EXPECT_EQ(line(tools::call(fake, "empty_text_cmd", "{}")), "ok \"\"");
    EXPECT_EQ(line(tools::call(fake, "acts_only_cmd", "{}")), "ok null");
}

// Large arguments come through whole: every byte of a long array, and a
// long text with its escapes.
TEST_F(DispatchTest, LargeArgumentsReachTheHandlerWhole) {
    std::string text = R"({"bytes":[)";
    // The remainder keeps each number within 0 to 255, and the comma goes before each number but
    // the first, which gives a valid array of 100000 elements.
    for (int i = 0; i < 100000; ++i) text += (i ? "," : "") + std::to_string(i % 256);
    EXPECT_EQ(line(tools::call(fake, "sample_data_install_bytes", text + "]}")), "ok 100000");

    // question is the text the handler should see, and written is the same text as the reply
    // should spell it. They are built side by side so that the expectation does not depend on the
    // code under test.
    std::string question, written;
    for (int i = 0; i < 20000; ++i) {
        // In a raw string `\b` is a backslash and the letter b, not a backspace, so the reader
        // must restore a real backslash. The slash needs no escape in either direction.
        question += R"(売上 "a"\b/)" + std::to_string(i) + "\n";
        written += R"(売上 \"a\"\\b/)" + std::to_string(i) + "\\n";
    }
    std::string args = R"({"question":")";
    // Escapes just the characters in this text that JSON requires: quote, backslash and newline.
    // The bytes of the Japanese characters pass through one at a time and stay valid UTF-8.
    for (char c : question) args += c == '"' || c == '\\' ? std::string("\\") + c : c == '\n' ? std::string("\\n") : std::string(1, c);
    EXPECT_EQ(line(tools::call(fake, "kiroku_search", args + R"("})")), "ok \"" + written + "\"");
    EXPECT_EQ(line(tools::call(fake, "kiroku_search", R"({"question":"\u00e9\ud83d\ude00\t\u0001"})")),
              "ok \"\xc3\xa9\xf0\x9f\x98\x80\\t\\u0001\"");
}

// A raw payload is not matched to a Bytes argument even when it is the only argument. The message
// says that a bytes payload was used, which sets it apart from an object that lacks the key.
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

// For a Service command the true result means only that the name was found and the call taken on.
// Arguments are judged later, so even a bad one is reported through the callback.
TEST_F(DispatchTest, ServiceBadArgumentIsAcceptedThenFailsFromItsTask) {
    handler_runs = 0;
    std::promise<Reply> done;
    auto reply = done.get_future();
    auto caller = std::this_thread::get_id();
    std::thread::id replier;
    // The callback stores the thread id before it fulfils the promise. Waiting on the future
    // therefore makes replier readable without a lock; the other order would be a data race.
    bool handled = fake.invoke_handler("slow_async_cmd", base::JsonObject{{"delayMs", "10"}}, [&](Reply r) {
        replier = std::this_thread::get_id();
        done.set_value(std::move(r));
    });
    EXPECT_TRUE(handled);
    EXPECT_EQ(line(reply.get()),
              "error \"invalid args `delayMs` for command `slow_async_cmd`: invalid type: string \\\"10\\\", expected i64\"");
    // The reply must come from a thread other than the caller's, even when the handler itself
    // never runs.
    EXPECT_NE(replier, caller);
    EXPECT_EQ(handler_runs, 0);
}

// Two halves: Service calls may finish out of order, and Sync calls may not.
TEST_F(DispatchTest, ServiceCallsReplyIndependentlyAndSyncCallsKeepTheirOrder) {
    std::promise<std::string> slow_done, fast_done;
    std::atomic<int> replies{0};
    std::vector<std::string> finished;
    std::mutex m;
    auto record = [&](std::promise<std::string>& p) {
        // The returned callback outlives this call of record, so it keeps the promise's address by
        // value instead of relying on the parameter p. The other captures are locals of the test,
        // which waits for both replies.
        return [&, pp = &p](Reply r) {
            {
                // Replies may arrive on different threads at once, so the push needs the lock.
                // Both the push and the count come before set_value, so they are complete once the
                // waits below return.
                std::lock_guard lock(m);
                finished.push_back(*r);
            }
            ++replies;
            pp->set_value(*r);
        };
    };
    // The slow call goes first on purpose: if the calls ran one after another, `300` would finish
    // before `1`.
    fake.invoke("slow_async_cmd", base::JsonObject{{"delayMs", 300}}, record(slow_done));
    fake.invoke("slow_async_cmd", base::JsonObject{{"delayMs", 1}}, record(fast_done));
    fast_done.get_future().wait();
    slow_done.get_future().wait();
    // The recorded values are JSON texts, so the quotes belong to them.
    EXPECT_EQ(finished, (std::vector<std::string>{"\"1\"", "\"300\""}));
    EXPECT_EQ(replies, 2);

    // Entries left by another test in the same process would break the size and order checks.
    order_seen.clear();
    std::vector<std::future<Reply>> pending;
    // Created at full size, because the callbacks keep pointers to the elements; growing the
    // vector later could move them.
    std::vector<std::promise<Reply>> promises(50);
    for (std::size_t i = 0; i < 50; ++i) {
        pending.push_back(promises[i].get_future());
        fake.invoke("record_order", base::JsonObject{{"n", i}},
                    [p = &promises[i]](Reply r) { p->set_value(std::move(r)); });
    }
    // Waiting for all the replies ensures that the 50 pushes are done before order_seen is read
    // without its lock.
    for (auto& f : pending) f.wait();
    ASSERT_EQ(order_seen.size(), 50u);
    for (std::size_t i = 0; i < 50; ++i) EXPECT_EQ(order_seen[i], std::to_string(i));
}

// Blocks ten calls on the gate, six as Service commands and four as local jobs, then expects one
// more Service call to be answered while they are still stuck.
TEST_F(DispatchTest, AServiceCallAnswersWhileOtherCallsHoldEveryWorkerTheyFind) {
    std::vector<std::future<Reply>> held;
    // The callback refers to the promise given here, so that promise must stay in place until its
    // reply has come.
    auto reply_into = [](std::promise<Reply>& p) { return [&p](Reply r) { p.set_value(std::move(r)); }; };
    std::vector<std::promise<Reply>> promises(10);
    for (std::size_t i = 0; i < promises.size(); ++i) held.push_back(promises[i].get_future());
    for (std::size_t i = 0; i < 6; ++i) fake.invoke("held_service_cmd", base::JsonObject{}, reply_into(promises[i]));
    // run_on_workers takes a label and a job in place of a table command. The job builds the
    // finished Reply itself, so its text must already be JSON, here `null`.
    for (std::size_t i = 6; i < 10; ++i)
        fake.run_on_workers(
            "local_call",
            [] {
                fake::gate_open.wait();
                return Reply(std::string("null"));
            },
            reply_into(promises[i]));
    std::promise<Reply> quick;
    auto quick_reply = quick.get_future();
    fake.invoke("slow_async_cmd", base::JsonObject{{"delayMs", 1}}, reply_into(quick));
    // The minute is only an upper limit; the wait returns as soon as the reply is there.
    ASSERT_EQ(quick_reply.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    EXPECT_EQ(line(quick_reply.get()), "ok \"1\"");
    // A wait of zero seconds only polls. A timeout for each one proves that the quick reply came
    // while the ten calls were still blocked, not after some of them had ended.
    for (auto& h : held) EXPECT_EQ(h.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
    // Must come before the get calls below, which would otherwise wait forever on calls that are
    // themselves waiting for the gate.
    fake::gate.set_value();
    for (auto& h : held) EXPECT_TRUE(h.get().has_value());
}

// An exception must not escape the dispatcher: it turns into an error reply that names the command
// and adds the exception's message, or `unknown exception` when the thrown object is not a
// std::exception.
TEST_F(DispatchTest, AThrowingHandlerGetsAnErrorReplyAndTheNextCallWorks) {
    EXPECT_EQ(line(tools::call(fake, "throws_logic", R"({"question":"throw"})")),
              "error \"内部エラーのため throws_logic を完了できませんでした: broken invariant\"");
    EXPECT_EQ(line(tools::call(fake, "throws_logic", R"({"question":"other"})")),
              "error \"内部エラーのため throws_logic を完了できませんでした: unknown exception\"");
    EXPECT_EQ(line(tools::call(fake, "kiroku_search", R"({"question":"まだ動く"})")), "ok \"まだ動く\"");
}

TEST_F(DispatchTest, QuittingAbandonsQueuedCallsInsteadOfWaitingForThem) {
    // Held by a pointer so that the test can choose the moment of destruction and time it.
    auto quitting = std::make_unique<Dispatcher>(test_table(), Context{&state, &app}, 4, 5);
    std::promise<Reply> running, queued;
    auto running_reply = running.get_future();
    auto queued_reply = queued.get_future();
    quitting->invoke("slow_async_cmd", base::JsonObject{{"delayMs", 200}},
                     [&](Reply r) { running.set_value(std::move(r)); });
    for (int i = 0; i < 4; ++i)  // the other service workers busy too, so that the next call has to wait
        quitting->invoke("slow_async_cmd", base::JsonObject{{"delayMs", 200}}, [](Reply) {});
    // With five calls keeping the service workers busy, this sixth one can only queue. Its delay
    // of 300000 ms makes it obvious if shutdown runs it after all.
    quitting->invoke("slow_async_cmd", base::JsonObject{{"delayMs", 300000}},
                     [&](Reply r) { queued.set_value(std::move(r)); });
    // 50 ms gives the calls time to start yet is well short of their 200 ms, so they are still
    // running when the dispatcher is destroyed.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));  // let the first ones start
    auto before = std::chrono::steady_clock::now();
    // Destruction waits for running calls but answers queued ones with an error, so no caller is
    // left without a reply.
    quitting.reset();
    auto waited = std::chrono::steady_clock::now() - before;
    EXPECT_LT(waited, std::chrono::seconds(10));  // the five-minute call never ran
    EXPECT_EQ(line(queued_reply.get()), "error \"アプリを終了するため slow_async_cmd を実行しませんでした\"");
    EXPECT_EQ(line(running_reply.get()), "ok \"200\"");  // a call already running still finishes
}

TEST_F(DispatchTest, HeldCallsWaitForTheHoldThenRunInTheirOrder) {
    Dispatcher held{test_table(), {&state, &app}};
    std::promise<bool> ready;
    // The hold has to be set before the first invoke, since it is what keeps the calls below from
    // starting.
    held.hold_until(ready.get_future().share());
    order_seen.clear();
    // Slots 0 to 2 belong to the Sync calls, 3 to the Service call and 4 to the local job, so the
    // hold is tested on each of the three ways to submit work.
    std::vector<std::promise<Reply>> replies(5);
    for (std::size_t i = 0; i < 3; ++i)
        held.invoke("record_order", base::JsonObject{{"n", i}}, [p = &replies[i]](Reply r) { p->set_value(r); });
    held.invoke("slow_async_cmd", base::JsonObject{{"delayMs", 1}}, [p = &replies[3]](Reply r) { p->set_value(r); });
    held.run_on_workers("beside_call", [] { return Reply(std::string("true")); },
                        [p = &replies[4]](Reply r) { p->set_value(r); });
    {
        // Takes the lock because a call that slipped past the hold would be writing to the list
        // from another thread.
        std::lock_guard lock(fake::order_mutex);
        EXPECT_TRUE(order_seen.empty());
    }
    ready.set_value(true);
    std::vector<std::string> lines;
    // Collects replies by slot, not by time of arrival, so the expected lines do not depend on
    // which worker finishes first.
    for (auto& reply : replies) lines.push_back(line(reply.get_future().get()));
    EXPECT_EQ(lines, (std::vector<std::string>{"ok \"\"", "ok \"\"", "ok \"\"", "ok \"1\"", "ok true"}));
    EXPECT_EQ(order_seen, (std::vector<std::string>{"0", "1", "2"}));
    // Open now: the next calls go straight through.
    EXPECT_EQ(line(tools::call(held, "kiroku_search", R"({"question":"次"})")), "ok \"次\"");
}

TEST_F(DispatchTest, AHoldThatComesToNothingAbandonsTheCalls) {
    struct Case {
        const char* what;
        // A plain function pointer is enough because the lambdas capture nothing. The second one
        // swaps the promise with a temporary, which dies at the end of the statement and takes the
        // shared state with it; the waiting future then holds a broken-promise error instead of a
        // value.
        void (*settle)(std::promise<bool>&);
    };
    const Case cases[] = {
        {"settled false", [](std::promise<bool>& p) { p.set_value(false); }},
        {"its promise gone", [](std::promise<bool>& p) { std::promise<bool>().swap(p); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Dispatcher held{test_table(), {&state, &app}};
        std::promise<bool> ready;
        held.hold_until(ready.get_future().share());
        // Samples the counter instead of clearing it; both commands used here count their runs, so
        // an unchanged value proves that neither handler ran.
        int runs_before = handler_runs;
        std::promise<Reply> sync_reply, async_reply;
        held.invoke("setup_set", base::JsonObject{{"headcount", 2}}, [&](Reply r) { sync_reply.set_value(r); });
        held.invoke("slow_async_cmd", base::JsonObject{{"delayMs", 1}}, [&](Reply r) { async_reply.set_value(r); });
        // The calls are already waiting when the hold is settled, so this tests how held calls are
        // released, not how new ones are refused. Each still gets a reply, with the same message
        // as a call abandoned at shutdown.
        c.settle(ready);
        EXPECT_EQ(line(sync_reply.get_future().get()), "error \"アプリを終了するため setup_set を実行しませんでした\"");
        EXPECT_EQ(line(async_reply.get_future().get()),
                  "error \"アプリを終了するため slow_async_cmd を実行しませんでした\"");
        EXPECT_EQ(handler_runs, runs_before);
    }
}

}  // namespace
