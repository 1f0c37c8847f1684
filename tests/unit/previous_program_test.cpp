// The running executable kept beside itself through an update (a hard
// link, or a copy where the system refuses one), and the restart that
// brings it back when the new file cannot start: a real process execs,
// fails, and becomes the previous program.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

#include "installer_maker.hpp"
#include "shell/app_config.hpp"
#include "temp_folder.hpp"
#include "test_env.hpp"
#include "updater/previous_program.hpp"
#include "updater/trial_run.hpp"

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

// From here on this process is refused every hard link with EPERM, the
// answer of a file system that has none. False when the filter could not
// be set.
bool refuse_hard_links() {
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_linkat, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EPERM),
#ifdef SYS_link
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_link, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EPERM),
#endif
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    sock_fprog program{static_cast<unsigned short>(std::size(filter)), filter};
    return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
           ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

// keep_previous(exe) in a child of its own that may make no hard link: 0
// when it kept the file, 1 when it failed, 2 when links could not be refused.
int keep_without_hard_links(const fs::path& exe) {
    pid_t pid = ::fork();
    if (pid == 0) {
        if (!refuse_hard_links()) ::_exit(2);
        // The refusal is there: a link of its own fails as the keeping's would.
        if (::link(exe.c_str(), (exe.string() + ".probe").c_str()) == 0 || errno != EPERM) ::_exit(2);
        ::_exit(updater::keep_previous(exe) ? 0 : 1);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Where no hard link can be made, the running program is copied: the copy
// is the whole program with its mode, replaces one kept before, leaves no
// temporary file, and runs.
TEST(PreviousProgram, KeptAsAWholeRunnableCopyWhereHardLinksAreRefused) {
    test_support::TempFolder folder{"torvanel-previous"};
    const fs::path exe = folder / "torvanel";
    fs::copy_file(TORVANEL_EXE, exe);
    ::chmod(exe.c_str(), 0750);
    spit(folder / "torvanel.previous", "one kept by an earlier update");
    ASSERT_EQ(keep_without_hard_links(exe), 0);

    const fs::path previous = folder / "torvanel.previous";
    EXPECT_EQ(names_in(folder.path()), (std::vector<std::string>{"torvanel", "torvanel.previous"}));
    EXPECT_NE(inode_of(previous), inode_of(exe));
    EXPECT_EQ(slurp(previous), slurp(TORVANEL_EXE));
    struct stat st {};
    ASSERT_EQ(::stat(previous.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0750u);
    EXPECT_TRUE(updater::answers_version(previous, shell::app_config().version));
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
