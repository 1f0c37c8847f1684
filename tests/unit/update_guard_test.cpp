/*
 * Checks that an update is let through only for the production identifier and an executable whose
 * own folder is named exactly torvanel. A table first feeds pairs of identifier and path to
 * updater::check_update_allowed; a second test then sends update_check and update_install through
 * a dispatcher, judged by the path of the running test program. Both compare the whole refusal
 * text, which the two helpers at the top spell out, so a change of wording in the updater has to
 * be made here as well.
 */
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "app/command_table.hpp"
#include "base/files.hpp"
#include "call_driver.hpp"
#include "dispatch/dispatcher.hpp"
#include "updater/update_guard.hpp"

namespace {

std::string identifier_refusal(const std::string& id) {
    return "この版は本番用ではありません（識別子 " + id + "）。更新は本番の torvanel からだけ通します。";
}

std::string folder_refusal(const std::string& folder, const std::string& path) {
    return "この版は「" + folder + "」の中に置かれています。更新はインストーラで入った torvanel フォルダの中からだけ通します（今の場所：" +
           path + "）";
}

// name becomes part of the test's name, so it must be unique and hold only letters, digits and
// underscores.
struct GuardCase {
    std::string name;
    std::string identifier;
    std::string executable;
    std::string refusal;  // empty: allowed
};

void PrintTo(const GuardCase& c, std::ostream* os) { *os << c.name; }

class UpdateGuard : public ::testing::TestWithParam<GuardCase> {};

TEST_P(UpdateGuard, AllowsOnlyProductionInItsInstallFolder) {
    const GuardCase& c = GetParam();
    auto allowed = updater::check_update_allowed(c.identifier, c.executable);
    if (c.refusal.empty()) {
        EXPECT_TRUE(allowed) << allowed.error();
    } else {
        // Stops the case when the update was allowed, since there is no error to read then.
        ASSERT_FALSE(allowed);
        EXPECT_EQ(allowed.error(), c.refusal);
    }
}

const std::string kProd = "com.kavo.torvanel";
const std::string kInstalled = "/opt/kavo/torvanel/torvanel";

// The folder in the refusal is the last part of the parent path: for /torvanel the parent is /, so
// the name shown is empty. A folder name that is not UTF-8 is shown empty too, while the path
// after it keeps its bytes.
INSTANTIATE_TEST_SUITE_P(
    Table, UpdateGuard,
    ::testing::Values(
        GuardCase{"production_in_install_folder", kProd, kInstalled, ""},
        GuardCase{"dev_identifier", kProd + ".dev", kInstalled, identifier_refusal(kProd + ".dev")},
        // The identifier is judged first, whatever the folder.
        GuardCase{"dev_identifier_wrong_folder", kProd + ".dev", "/tmp/x/torvanel", identifier_refusal(kProd + ".dev")},
        GuardCase{"same_length_one_character_changed", "com.kavo.torvanex", kInstalled,
                  identifier_refusal("com.kavo.torvanex")},
        GuardCase{"folder_in_other_case", kProd, "/opt/kavo/Torvanel/torvanel",
                  folder_refusal("Torvanel", "/opt/kavo/Torvanel/torvanel")},
        GuardCase{"folder_with_suffix", kProd, "/opt/kavo/torvanel2/torvanel",
                  folder_refusal("torvanel2", "/opt/kavo/torvanel2/torvanel")},
        GuardCase{"subfolder_of_install_folder", kProd, "/opt/torvanel/bin/torvanel",
                  folder_refusal("bin", "/opt/torvanel/bin/torvanel")},
        GuardCase{"at_the_root", kProd, "/torvanel", folder_refusal("", "/torvanel")},
        GuardCase{"folder_name_not_utf8", kProd, "/opt/\xff/torvanel", folder_refusal("", "/opt/\xff/torvanel")}),
    [](const ::testing::TestParamInfo<GuardCase>& param) { return param.param.name; });

// The test program itself runs from the build's folder, not from one named
// "torvanel": both commands refuse, and the install sends no event at all.
TEST(UpdateGuard, CommandsRefuseOutsideTheInstallFolderWithoutEvents) {
    auto exe = base::files::running_executable();
    ASSERT_TRUE(exe);
    const std::string folder = std::filesystem::path(*exe).parent_path().filename().string();
    // In a build folder named torvanel the folder check would not refuse, so stop before the
    // commands run.
    ASSERT_NE(folder, "torvanel");
    const std::string refusal = folder_refusal(folder, *exe);

    store::AppState state;
    shell::AppHandle app;
    std::mutex mutex;
    std::vector<std::string> events;
    app.emit = [&](std::string_view name, const base::Json&) {
        std::lock_guard lock(mutex);
        events.emplace_back(name);
    };
    app.restart = [&](const std::string&) { ADD_FAILURE() << "restart asked"; };
    dispatch::Dispatcher d(app::command_table(), {&state, &app});

    std::string json_refusal;
    base::write_string(json_refusal, refusal);
    // The check itself succeeds and carries the refusal in its error field, while the install
    // below fails with the same text.
    EXPECT_EQ(tools::reply_line(tools::call(d, "update_check", "{}")),
              "ok {\"available\":false,\"version\":\"1.73.28\",\"notes\":\"\",\"current\":\"1.73.28\",\"error\":" +
                  json_refusal + "}");
    EXPECT_EQ(tools::reply_line(tools::call(d, "update_install", "{}")), "error " + json_refusal);
    std::lock_guard lock(mutex);
    EXPECT_TRUE(events.empty());
}

}  // namespace
