// The first-run switch of start at login over a real credential file: what
// each state of the file leads to, the user's own choice kept over a file
// that does not read.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "app/first_run_autostart.hpp"
#include "captured_log.hpp"
#include "store/cred_store.hpp"
#include "temp_folder.hpp"
#include "test_env.hpp"

namespace {

using namespace test_support;

// Points the credential store at a file in a fresh folder, under a fixed user, and counts how
// often the switch is turned on. The store's path is global, so the destructor clears it; its body
// runs before the members go, while the folder still exists.
struct FirstRunAutostart : ::testing::Test {
    TempFolder folder{"first-run-autostart"};
    std::filesystem::path file = folder / "credentials.json";
    EnvVar user{"USER", "owner"};
    int enabled = 0;
    FirstRunAutostart() { store::init_cred_path(file); }
    ~FirstRunAutostart() override { store::clear_cred_path(); }
    // Stands for one start of the program. The callback takes the place of the real switch, counts
    // its call and reports success.
    void run() {
        app::first_run_autostart([this]() -> std::expected<void, std::string> {
            ++enabled;
            return {};
        });
    }
};

TEST_F(FirstRunAutostart, EachStateOfTheFileAndWhatItLeadsTo) {
    struct Case {
        const char* what;
        std::function<void(FirstRunAutostart&)> prepare;
        int enabled;                             // times start at login was turned on over two starts
        std::optional<std::string> recorded;     // autostart_initialized afterwards, as the owner reads it
    };
    const Case cases[] = {
        {"no file: the first run", [](auto&) {}, 1, "1"},
        {"a stored 0 counts as done", [](auto&) { ASSERT_TRUE(store::cred_set("autostart_initialized", "0")); }, 0, "0"},
        {"an entry of another user is written afresh",
         [](auto&) {
             // Only the write happens under the other name. The owner then finds no entry of their
             // own, so the first start turns the switch on and records 1.
             EnvVar other("USER", "someone-else");
             ASSERT_TRUE(store::cred_set("autostart_initialized", "1"));
         },
         1, "1"},
        {"a file that is no JSON leaves the choice", [](auto& t) { spit(t.file, "{\"autostart_initialized\": "); }, 0,
         std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The cases share one fixture, so the file and the counter are reset for each. Removing a
        // file that is not there is no error, which the first case relies on.
        std::filesystem::remove(file);
        enabled = 0;
        c.prepare(*this);
        // Taken after prepare and before the starts, so that the unreadable case can show the file
        // was left as it was, byte for byte.
        const std::string before = std::filesystem::exists(file) ? slurp(file) : "";
        run();
        // The second start shows that the first one was recorded: without the record, the first
        // case would count 2 instead of 1.
        run();
        EXPECT_EQ(enabled, c.enabled);
        auto recorded = store::cred_get("autostart_initialized");
        if (c.recorded) {
            ASSERT_TRUE(recorded);
            EXPECT_EQ(*recorded, c.recorded);
        } else {
            EXPECT_FALSE(recorded);
            EXPECT_EQ(slurp(file), before);
        }
    }
}

// This file is valid JSON, but its value is not in a form the store reads. The log is compared as
// a whole, so a message that quoted the value would fail; only the path may appear.
TEST_F(FirstRunAutostart, AFileThatDoesNotReadIsLoggedWithoutItsText) {
    spit(file, "{\"autostart_initialized\": \"secret-looking text\"}");
    CapturedLog log("app_lib");
    run();
    EXPECT_EQ(enabled, 0);
    EXPECT_EQ(log.text(), "warning autostart: 鍵ファイルを読めないため、ログイン時の起動は変えません: " + file.string() + "\n");
}

}  // namespace
