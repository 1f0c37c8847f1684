// The running executable kept beside itself through an update, and the
// restart that brings it back when the new file cannot start: a real
// process execs, fails, and becomes the previous program.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "installer_maker.hpp"
#include "temp_folder.hpp"
#include "test_env.hpp"
#include "updater/previous_program.hpp"

namespace {

namespace fs = std::filesystem;
using test_support::slurp;
using test_support::spit;

std::vector<std::string> names_in(const fs::path& dir) {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

ino_t inode_of(const fs::path& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 ? st.st_ino : 0;
}

TEST(PreviousProgram, KeptAsAHardLinkReplacingAnOlderOne) {
    test_support::TempFolder folder{"torvanel-previous"};
    const fs::path exe = folder / "torvanel";
    spit(exe, "the running program");
    spit(folder / "torvanel.previous", "one kept by an earlier update");
    ASSERT_TRUE(updater::keep_previous(exe));
    EXPECT_EQ(updater::previous_of(exe), folder / "torvanel.previous");
    EXPECT_EQ(inode_of(folder / "torvanel.previous"), inode_of(exe));
    updater::drop_previous(exe);
    EXPECT_EQ(names_in(folder.path()), std::vector<std::string>{"torvanel"});
}

struct Restart {
    int status = -1;
    std::string out;
};

// A child of its own calls `restart_into(exe, {exe, "--version"})`; its
// exit status and what it wrote. 7: restart_into returned.
Restart restart_in_child(const fs::path& exe) {
    int pipe_fds[2];
    if (::pipe(pipe_fds) != 0) return {};
    pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(pipe_fds[1], STDOUT_FILENO);
        ::close(pipe_fds[0]);
        std::string a0 = exe.string(), a1 = "--version";
        char* argv[] = {a0.data(), a1.data(), nullptr};
        (void)updater::restart_into(exe, argv);
        ::_exit(7);
    }
    ::close(pipe_fds[1]);
    Restart r;
    char piece[256];
    for (ssize_t n; (n = ::read(pipe_fds[0], piece, sizeof piece)) > 0;) r.out.append(piece, static_cast<std::size_t>(n));
    ::close(pipe_fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

// New files the system refuses to start: the real program cut after its
// header ("Exec format error"), and a whole program without the right to
// run. The previous program is the update stub, answering as the version
// before.
TEST(PreviousProgram, NewFileThatCannotStartBringsThePreviousBack) {
    test_support::EnvVar mood("TORVANEL_STUB_ON_VERSION", "say:1.73.28");
    struct Case {
        std::string name;
        std::string content;
        mode_t mode;
    };
    const Case cases[] = {
        {"header_only", test_fakes::first_bytes_of(TORVANEL_EXE, 64), 0755},
        {"not_executable", test_fakes::elf_for_this_machine({}), 0644},
    };
    const std::string previous = slurp(TORVANEL_UPDATE_STUB);
    for (const Case& c : cases) {
        test_support::TempFolder folder{"torvanel-previous"};
        const fs::path exe = folder / "torvanel";
        spit(exe, c.content);
        ::chmod(exe.c_str(), c.mode);
        fs::copy_file(TORVANEL_UPDATE_STUB, folder / "torvanel.previous");
        ::chmod((folder / "torvanel.previous").c_str(), 0755);

        Restart r = restart_in_child(exe);
        EXPECT_EQ(r.status, 0) << c.name;
        EXPECT_EQ(r.out, "1.73.28\nthe rest of the answer\n") << c.name;  // the previous program answered
        EXPECT_EQ(slurp(exe), previous) << c.name;
        EXPECT_EQ(names_in(folder.path()), std::vector<std::string>{"torvanel"}) << c.name;
    }
}

TEST(PreviousProgram, NeitherStartingLeavesTheFilesAndSaysWhy) {
    test_support::TempFolder folder{"torvanel-previous"};
    const fs::path exe = folder / "torvanel";
    spit(exe, "not a program");
    ::chmod(exe.c_str(), 0755);
    Restart r = restart_in_child(exe);
    EXPECT_EQ(r.status, 7);
    EXPECT_EQ(slurp(exe), "not a program");
}

}  // namespace
