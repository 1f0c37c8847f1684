// The new executable's one run before it replaces the running one, with
// real programs: the update stub in its moods, the real program, and
// programs of the system.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <sstream>
#include <string>

#include "temp_folder.hpp"
#include "test_env.hpp"
#include "updater/trial_run.hpp"

namespace {

namespace fs = std::filesystem;
using test_support::EnvVar;
using test_support::slurp;

struct Trial {
    std::string name;
    std::string program;
    // Empty means the variable is unset during the run, so the stub behaves in its plain way
    // whatever the surrounding environment holds.
    std::optional<std::string> mood;  // TORVANEL_STUB_ON_VERSION
    std::string version;
    bool accepted;
};

// Googletest finds this by argument type and prints the name in place of the raw bytes of the
// struct.
void PrintTo(const Trial& t, std::ostream* os) { *os << t.name; }

class TrialRun : public ::testing::TestWithParam<Trial> {};

TEST_P(TrialRun, AcceptsOnlyStatusZeroWithTheVersionFirst) {
    const Trial& t = GetParam();
    // Has to live until the call returns, because the started program inherits the environment
    // from this process.
    EnvVar mood("TORVANEL_STUB_ON_VERSION", t.mood);
    EXPECT_EQ(updater::answers_version(t.program, t.version), t.accepted);
}

// The stub reports 1.73.29 and the real program 1.73.28, so each is offered once with its own
// version and once with another. The silent system program ends with status zero but prints
// nothing, which shows that the status alone is not enough. The last argument names the cases;
// googletest allows only letters, digits and underscores there, and no name twice.
INSTANTIATE_TEST_SUITE_P(
    Programs, TrialRun,
    ::testing::Values(Trial{"stub_with_its_version", TORVANEL_UPDATE_STUB, std::nullopt, "1.73.29", true},
                      Trial{"stub_offered_as_another", TORVANEL_UPDATE_STUB, std::nullopt, "1.73.30", false},
                      Trial{"stub_ending_with_3", TORVANEL_UPDATE_STUB, "fail", "1.73.29", false},
                      Trial{"stub_saying_more_on_the_line", TORVANEL_UPDATE_STUB, "say:1.73.29 beta", "1.73.29", false},
                      Trial{"stub_saying_nothing", TORVANEL_UPDATE_STUB, "say:", "1.73.29", false},
                      Trial{"real_program", TORVANEL_EXE, std::nullopt, "1.73.28", true},
                      Trial{"real_program_offered_as_newer", TORVANEL_EXE, std::nullopt, "1.73.29", false},
                      Trial{"silent_system_program", "/bin/true", std::nullopt, "1.73.29", false},
                      Trial{"missing_file", "/nonexistent/torvanel", std::nullopt, "1.73.29", false}),
    [](const ::testing::TestParamInfo<Trial>& p) { return p.param.name; });

// "key value" lines of the stub's marker.
std::map<std::string, std::string> marker_lines(const fs::path& marker) {
    std::map<std::string, std::string> out;
    std::istringstream in(slurp(marker));
    for (std::string line; std::getline(in, line);) {
        // Splits at the first space only, so a path with spaces stays whole: "home /tmp/a b" gives
        // "home" and "/tmp/a b". A line without a space becomes a key with an empty value.
        const auto space = line.find(' ');
        out[line.substr(0, space)] = space == std::string::npos ? "" : line.substr(space + 1);
    }
    return out;
}

// It runs where nothing of the owner's is in reach, and the scratch folder
// goes with it.
TEST(TrialRunPlace, ScratchHomeAndConfigurationNoDisplayNoInput) {
    test_support::TempFolder folder{"torvanel-trial-test"};
    // The marker lies in the test's own folder, since the scratch folder is gone before it can be
    // read.
    const fs::path marker = folder / "marker";
    EnvVar marker_var("TORVANEL_STUB_MARKER", marker.c_str());
    // These three are set so that a value passed on unchanged would show up in the marker.
    EnvVar display("DISPLAY", ":99");
    EnvVar config("TORVANEL_CONFIG_DIR", (folder / "owner-config").c_str());
    EnvVar home("HOME", (folder / "owner-home").c_str());
    ASSERT_TRUE(updater::answers_version(TORVANEL_UPDATE_STUB, "1.73.29"));

    auto seen = marker_lines(marker);
    EXPECT_EQ(seen["display"], "none");
    EXPECT_EQ(seen["stdin"], "closed");
    const fs::path scratch = seen["home"];
    // A key missing from the marker reads as empty, and every path starts with an empty text.
    // Without this check the configuration test below could pass on nothing.
    EXPECT_FALSE(scratch.empty());
    EXPECT_FALSE(scratch.string().starts_with(folder.path().string())) << scratch;
    EXPECT_TRUE(fs::path(seen["config"]).string().starts_with(scratch.string())) << seen["config"];
    EXPECT_FALSE(fs::exists(scratch)) << scratch;
}

// One that never ends is killed at the limit, and nothing of it is left.
TEST(TrialRunPlace, ProgramThatHangsIsKilledAtTheLimit) {
    test_support::TempFolder folder{"torvanel-trial-test"};
    const fs::path marker = folder / "marker";
    EnvVar marker_var("TORVANEL_STUB_MARKER", marker.c_str());
    EnvVar mood("TORVANEL_STUB_ON_VERSION", "hang");
    EXPECT_FALSE(updater::answers_version(TORVANEL_UPDATE_STUB, "1.73.29", std::chrono::seconds(3)));
    const std::string pid = marker_lines(marker)["pid"];
    // Stops here if the stub left no pid, as stoi throws on an empty text.
    ASSERT_FALSE(pid.empty());
    // Signal 0 sends nothing and only asks whether the process exists. A killed child that nobody
    // has waited for still exists, so ESRCH shows that it was collected too.
    EXPECT_EQ(::kill(std::stoi(pid), 0), -1);
    EXPECT_EQ(errno, ESRCH);
}

}  // namespace
