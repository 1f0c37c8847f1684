// The plug-in keys as the headless program answers them over HTTP, with the
// hooks its own start-up fills.
#include <gtest/gtest.h>
#include <httplib.h>

#include <string>
#include <vector>

#include "app/plugin_commands.hpp"
#include "app/grant_check.hpp"
#include "app/plugins.hpp"
#include "base/json_read.hpp"
#include "headless_process.hpp"
#include "shell/grants.hpp"

namespace {

// A key as the page's bridge puts it in the address: ":" and "|" escaped.
std::string address_of(std::string_view key) {
    std::string out;
    // "plugin:window|title" becomes "plugin%3Awindow%7Ctitle". Other characters pass unchanged, so
    // a key holding a further character that needs escaping would need a new case here.
    for (char ch : key) {
        if (ch == ':') out += "%3A";
        else if (ch == '|') out += "%7C";
        else out += ch;
    }
    return out;
}

// One server process answers all tests of the suite, so what a test opens stays open for the next
// one unless it is closed.
class HeadlessPluginKeys : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        server_ = new test_support::HeadlessProcess;
        // start returns the text of its failure, and an empty one means that the server is up.
        ASSERT_EQ(server_->start(TORVANEL_EXE), "");
    }
    static void TearDownTestSuite() {
        EXPECT_EQ(server_->stop(), 0);
        delete server_;
    }

    // "200 BODY" or "400 BODY".
    static std::string post(std::string_view key, const std::string& body,
                            const std::string& type = "application/json") {
        httplib::Client c("127.0.0.1", server_->port);
        auto r = c.Post("/ipc/" + address_of(key), {{"X-Torvanel-Token", server_->token}},
                        body, type);
        // Without a response there is no status to read, so the failure becomes a text that no
        // expected answer matches.
        return r ? std::to_string(r->status) + " " + r->body : "no answer";
    }

    static test_support::HeadlessProcess* server_;
};
test_support::HeadlessProcess* HeadlessPluginKeys::server_ = nullptr;

TEST_F(HeadlessPluginKeys, NoGrantedKeyButTheSqlBridgeIsNotFound) {
    std::vector<std::string> not_found;
    for (const shell::Grant& g : app::grant_table().allowed) {
        std::string not_found_answer;
        // The error body is a JSON string, so the expected text is quoted and escaped the same way
        // before the two are compared.
        base::write_string(not_found_answer, app::plugin_not_found_text(g.key));
        const std::string got = post(g.key, "{}");
        // Only the exact not-found text counts. A key that complains about the empty arguments has
        // been answered and passes.
        const bool is_not_found = got == "400 " + not_found_answer;
        if (g.key.starts_with("plugin:sql|"))
            EXPECT_TRUE(is_not_found) << g.key << " answered " << got;
        else if (is_not_found)
            not_found.push_back(std::string(g.key));
    }
    // Comparing whole lists makes a failure print the names of the keys concerned.
    EXPECT_EQ(not_found, std::vector<std::string>{});
}

TEST_F(HeadlessPluginKeys, AnswersOfAShellWithoutWindowOrTray) {
    std::string no_window, no_tray;
    base::write_string(no_window, app::plugin_texts::kNoWindow);
    base::write_string(no_tray, app::plugin_texts::kNoTray);
    EXPECT_EQ(post("plugin:window|title", "{}"), "400 " + no_window);
    EXPECT_EQ(post("plugin:webview|size", "{}"), "400 " + no_window);
    EXPECT_EQ(post("plugin:tray|find", R"({"id":"main-tray"})"), "400 " + no_tray);
    EXPECT_EQ(post("plugin:app|version", "{}"), "200 \"1.73.28\"");
    EXPECT_EQ(post("plugin:path|join", R"({"paths":["/a","b"]})"), "200 \"/a/b\"");
}

// The page's own avatar, a 128 x 128 PNG, read by the program's image reader.
TEST_F(HeadlessPluginKeys, ReadsARealImageFromItsBytes) {
    httplib::Client c("127.0.0.1", server_->port);
    auto png = c.Get("/img/kavo.png?token=" + server_->token);
    ASSERT_TRUE(png);
    ASSERT_EQ(png->status, 200);
    // The image travels as raw bytes, not JSON. The answer is "200 " and a number, and substr(4)
    // cuts off the status to reuse that number.
    const std::string rid = post("plugin:image|from_bytes", png->body, "application/octet-stream");
    ASSERT_TRUE(rid.starts_with("200 ")) << rid;
    const std::string args = R"({"rid":)" + rid.substr(4) + "}";
    EXPECT_EQ(post("plugin:image|size", args), R"(200 {"height":128,"width":128})");
    auto pixels = base::parse_json_value(post("plugin:image|pixels", args).substr(4));
    ASSERT_TRUE(pixels && pixels->is_array());
    // Four bytes for each pixel: 128 x 128 x 4 = 65536.
    EXPECT_EQ(pixels->as_array().size(), 128u * 128u * 4u);
    EXPECT_EQ(post("plugin:resources|close", args), "200 null");
    // Closing gave up the number, so using it again is an error that names it.
    EXPECT_EQ(post("plugin:image|size", args), "400 \"その番号の画像はありません: " + rid.substr(4) + "\"");

    // The same key also takes its bytes as a JSON list; these three are accepted as input but are
    // no image.
    const std::string not_an_image = post("plugin:image|from_bytes", R"({"bytes":[1,2,3]})");
    EXPECT_TRUE(not_an_image.starts_with("400 \"画像として読めません: ")) << not_an_image;
}

}  // namespace
