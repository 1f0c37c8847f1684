// `torvanel --version` says the version and touches nothing: not the
// configuration folder, its lock or the database, so that it can run
// beside the owner's program, on the owner's folder.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <tuple>

#include "headless_process.hpp"
#include "temp_folder.hpp"

namespace {

namespace fs = std::filesystem;

struct Answer {
    int status = -1;
    std::string out;
};

// The real program run as `torvanel --version` on `config` (also its HOME).
Answer version_on(const fs::path& config) {
    const std::string command = "TORVANEL_CONFIG_DIR='" + config.string() + "' HOME='" + config.string() + "' '" +
                                TORVANEL_EXE + "' --version </dev/null";
    Answer a;
    FILE* p = ::popen(command.c_str(), "r");
    if (!p) return a;
    char piece[256];
    for (std::size_t n; (n = std::fread(piece, 1, sizeof piece, p)) > 0;) a.out.append(piece, n);
    int status = ::pclose(p);
    a.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return a;
}

// Every entry below `folder`: its kind, size and modification time.
std::map<std::string, std::tuple<int, std::int64_t, std::int64_t, std::int64_t>> listing(const fs::path& folder) {
    std::map<std::string, std::tuple<int, std::int64_t, std::int64_t, std::int64_t>> out;
    auto add = [&](const fs::path& p) {
        struct stat st {};
        if (::lstat(p.c_str(), &st) != 0) return;
        out[fs::relative(p, folder).string()] = {static_cast<int>(st.st_mode), st.st_size, st.st_mtim.tv_sec,
                                                  st.st_mtim.tv_nsec};
    };
    add(folder);
    for (const auto& e : fs::recursive_directory_iterator(folder)) add(e.path());
    return out;
}

TEST(VersionAnswer, LeavesTheConfigurationFolderAsItWas) {
    test_support::TempFolder folder{"torvanel-version"};
    const fs::path config = folder / "config";
    fs::create_directory(config);
    {
        // A folder the program has used, and one it holds right now.
        test_support::HeadlessProcess running;
        ASSERT_EQ(running.start(TORVANEL_EXE, 0, config.string()), "");
        Answer beside = version_on(config);
        EXPECT_EQ(beside.status, 0);
        EXPECT_EQ(beside.out, "1.73.28\n");
        EXPECT_EQ(running.stop(), 0);
    }
    const auto before = listing(config);
    ASSERT_FALSE(before.empty());
    Answer a = version_on(config);
    EXPECT_EQ(a.status, 0);
    EXPECT_EQ(a.out, "1.73.28\n");
    EXPECT_EQ(listing(config), before);

    // Nor does it make a folder that is not there.
    const fs::path none = folder / "not-yet";
    EXPECT_EQ(version_on(none).out, "1.73.28\n");
    EXPECT_FALSE(fs::exists(none));
}

}  // namespace
