// Files of runs killed while they wrote: the real program is killed with
// SIGKILL in the middle of a sample install and of an update, and the next
// start removes what it left behind, and nothing a living process owns.
#include <gtest/gtest.h>
#include <httplib.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "headless_process.hpp"
#include "installer_maker.hpp"
#include "minisign_tool.hpp"
#include "temp_folder.hpp"
#include "test_env.hpp"
#include "update_server.hpp"

namespace {

namespace fs = std::filesystem;
using test_support::EnvVar;
using test_support::spit;

// True once `done` holds; false after a minute.
bool wait_until(const std::function<bool()>& done) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

std::vector<std::string> names_in(const fs::path& dir, const std::string& prefix = "") {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir)) {
        std::string name = e.path().filename().string();
        if (name.starts_with(prefix)) out.push_back(name);
    }
    std::sort(out.begin(), out.end());
    return out;
}

// A process id that named a process a moment ago and names none now.
pid_t gone_pid() {
    pid_t child = ::fork();
    if (child == 0) ::_exit(0);
    ::waitpid(child, nullptr, 0);
    return child;
}

void kill_hard(test_support::HeadlessProcess& program) {
    ::kill(program.pid, SIGKILL);
    ::waitpid(program.pid, nullptr, 0);
    program.pid = -1;
}

// A call the program never answers, because it is killed first.
std::thread call_in_background(const test_support::HeadlessProcess& program, const std::string& command) {
    return std::thread([port = program.port, token = program.token, command] {
        httplib::Client c("127.0.0.1", port);
        c.set_read_timeout(120);
        c.Post("/ipc/" + command, {{"X-Torvanel-Token", token}}, "{}", "application/json");
    });
}

class KilledRun : public ::testing::Test {
protected:
    test_support::TempFolder folder{"torvanel-leftovers"};
    fs::path tmp = folder / "tmp";
    fs::path log = folder / "torvanel.log";
    fs::path exe = folder / "torvanel/torvanel";
    std::optional<EnvVar> tmpdir;
    std::optional<EnvVar> log_var;

    void SetUp() override {
        fs::create_directories(tmp);
        fs::create_directories(exe.parent_path());
        fs::copy_file(TORVANEL_EXE, exe);
        tmpdir.emplace("TMPDIR", tmp.c_str());
        log_var.emplace("TORVANEL_LOG", log.c_str());
    }

    // The lines in which starts told what they removed.
    std::vector<std::string> sweeps() {
        std::vector<std::string> out;
        std::istringstream in(test_support::slurp(log));
        for (std::string line; std::getline(in, line);) {
            auto at = line.find("removed files of earlier runs: ");
            if (at != std::string::npos) out.push_back(line.substr(at));
        }
        return out;
    }
};

TEST_F(KilledRun, SampleInstallLeavesNothingAfterTheNextStart) {
    // The shipped sample is a pipe nobody writes to: the install has made its
    // copy in the temporary folder and waits there to read the sample.
    fs::create_directories(folder / "res/resources");
    ASSERT_EQ(::mkfifo((folder / "res/resources/sample.db").c_str(), 0600), 0);
    EnvVar resources("TORVANEL_RESOURCE_DIR", (folder / "res").c_str());

    test_support::HeadlessProcess killed;
    ASSERT_EQ(killed.start(exe.string()), "");
    const std::string copy = "torvanel_sample_" + std::to_string(killed.pid) + "_";
    std::thread caller = call_in_background(killed, "sample_data_install");
    ASSERT_TRUE(wait_until([&] { return names_in(tmp, copy).size() == 1; }));
    kill_hard(killed);
    caller.join();
    ASSERT_EQ(names_in(tmp, copy).size(), 1u);
    // A side file of the same copy, and the copy of a process that still runs.
    spit(tmp / (names_in(tmp, copy)[0] + "-journal"), "j");
    const std::string living = "torvanel_sample_" + std::to_string(::getpid()) + "_Abc123.db";
    spit(tmp / living, "x");

    test_support::HeadlessProcess next;
    ASSERT_EQ(next.start(exe.string()), "");
    ASSERT_TRUE(wait_until([&] { return !sweeps().empty(); }));
    EXPECT_EQ(sweeps(), std::vector<std::string>{"removed files of earlier runs: 2 sample copies, 0 update files"});
    EXPECT_EQ(names_in(tmp, "torvanel_sample_"), std::vector<std::string>{living});
}

TEST_F(KilledRun, UpdateLeavesNothingBesideTheExecutableAfterTheNextStart) {
    test_fakes::MinisignKey key(folder.path(), "maker");
    ASSERT_TRUE(key.made());
    test_fakes::FakeUpdateServer host;
    test_fakes::FakeFile held{200, test_fakes::elf_for_this_machine(std::string(1 << 20, 'n'))};
    held.hold_at = 65536;
    host.set_manifest(200, R"({"version":"1.73.29","notes":"","platforms":{"linux-x86_64":{"url":")" +
                               host.url("/torvanel-1.73.29") + R"(","signature":")" +
                               key.sign(held.body, "torvanel 1.73.29") + R"("}}})");
    host.set_file("/torvanel-1.73.29", held);
    EnvVar endpoint("TORVANEL_UPDATE_ENDPOINT", host.url("/latest.json").c_str());
    EnvVar pubkey("TORVANEL_UPDATE_PUBKEY", key.pubkey_base64().c_str());
    const fs::path beside = exe.parent_path();

    test_support::HeadlessProcess killed;
    ASSERT_EQ(killed.start(exe.string()), "");
    const std::string download = ".torvanel." + std::to_string(killed.pid) + ".";
    std::thread caller = call_in_background(killed, "update_install");
    // Killed with the first 64 KiB of the download written.
    ASSERT_TRUE(wait_until([&] {
        auto names = names_in(beside, download);
        return names.size() == 1 && fs::file_size(beside / names[0]) == 65536;
    }));
    kill_hard(killed);
    caller.join();
    // What an earlier build left: its temporary, without a process id.
    spit(beside / ".torvanel.Q1w2E3", "half an executable");
    // Not ours to remove: a living writer's file, and names of another form.
    const std::string living = ".torvanel." + std::to_string(::getpid()) + ".Zx9Cv8";
    for (const std::string& name : {living, std::string(".torvanel.notes"), std::string(".torvanel.1234567")})
        spit(beside / name, "keep");

    test_support::HeadlessProcess next;
    ASSERT_EQ(next.start(exe.string()), "");
    ASSERT_TRUE(wait_until([&] { return !sweeps().empty(); }));
    EXPECT_EQ(sweeps(), std::vector<std::string>{"removed files of earlier runs: 0 sample copies, 2 update files"});
    // Compared as sets: where the living writer's name sorts depends on its process id.
    std::vector<std::string> kept{".torvanel.1234567", living, ".torvanel.notes", "torvanel"};
    std::ranges::sort(kept);
    EXPECT_EQ(names_in(beside), kept);
}

// A temporary without a process id may be a running copy's: it stays while
// another copy of the same executable runs, and goes once none does.
TEST_F(KilledRun, UnnumberedTemporaryStaysWhileAnotherCopyRuns) {
    const fs::path beside = exe.parent_path();
    auto dead_file = [&] { return ".torvanel." + std::to_string(gone_pid()) + ".Aa1Bb2"; };
    spit(beside / dead_file(), "d");
    test_support::HeadlessProcess running;
    ASSERT_EQ(running.start(exe.string()), "");
    ASSERT_TRUE(wait_until([&] { return sweeps().size() == 1; }));  // its own start is over

    spit(beside / ".torvanel.Q1w2E3", "old");
    const std::string dead = dead_file();
    spit(beside / dead, "d");
    test_support::HeadlessProcess second;
    ASSERT_EQ(second.start(exe.string()), "");
    ASSERT_TRUE(wait_until([&] { return sweeps().size() == 2; }));
    EXPECT_FALSE(fs::exists(beside / dead));
    EXPECT_TRUE(fs::exists(beside / ".torvanel.Q1w2E3"));

    EXPECT_EQ(running.stop(), 0);
    EXPECT_EQ(second.stop(), 0);
    test_support::HeadlessProcess alone;
    ASSERT_EQ(alone.start(exe.string()), "");
    EXPECT_TRUE(wait_until([&] { return !fs::exists(beside / ".torvanel.Q1w2E3"); }));
    EXPECT_EQ(names_in(beside), std::vector<std::string>{"torvanel"});
}

}  // namespace
