// The whole update as the page sees it: the real program, copied into a
// folder named "torvanel" and started headless, installs a signed stub from
// the fake update host and restarts into it, in the same process and with
// the same arguments.
#include <gtest/gtest.h>
#include <httplib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/json_read.hpp"
#include "headless_process.hpp"
#include "installed_program.hpp"
#include "installer_maker.hpp"
#include "minisign_tool.hpp"
#include "temp_folder.hpp"
#include "test_env.hpp"
#include "update_server.hpp"

namespace {

namespace fs = std::filesystem;
using test_support::installed_copy;
using test_support::names_in;
using test_support::offer_of;
using test_support::slurp;

// "event NAME PAYLOAD" for each Server-Sent Events frame.
std::vector<std::string> frames_of(const std::string& stream) {
    std::vector<std::string> out;
    std::istringstream in(stream);
    std::string line, name;
    while (std::getline(in, line)) {
        if (line.starts_with("event: ")) name = line.substr(7);
        if (line.starts_with("data: ")) out.push_back(name + " " + line.substr(6));
    }
    return out;
}

// The exit status once the process has ended, or -1 after `seconds`.
int wait_for_exit(pid_t pid, int seconds) {
    for (int i = 0; i < seconds * 100; ++i) {
        int status = 0;
        if (::waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return -1;
}

TEST(UpdateRestart, HeadlessProgramInstallsTheStubAndRestartsIntoIt) {
    test_support::TempFolder folder{"torvanel-restart"};
    const fs::path exe = installed_copy(folder);
    const std::string stub = slurp(TORVANEL_UPDATE_STUB);
    ASSERT_FALSE(stub.empty());

    test_fakes::MinisignKey key(folder.path(), "maker");
    ASSERT_TRUE(key.made());
    test_fakes::FakeUpdateServer host;
    host.set_manifest(200, offer_of(host, "/torvanel-1.73.29", key.sign(stub, "torvanel 1.73.29")));
    host.set_file("/torvanel-1.73.29", {200, stub});

    test_support::EnvVar endpoint("TORVANEL_UPDATE_ENDPOINT", host.url("/latest.json").c_str());
    test_support::EnvVar pubkey("TORVANEL_UPDATE_PUBKEY", key.pubkey_base64().c_str());
    const fs::path marker = folder / "marker";
    test_support::EnvVar marker_var("TORVANEL_STUB_MARKER", marker.c_str());

    test_support::HeadlessProcess program;
    ASSERT_EQ(program.start(exe.string()), "");
    const pid_t pid = program.pid;

    // The page's event stream, open before the install starts.
    std::promise<void> connected;
    std::string stream;
    std::thread listener([&] {
        httplib::Client c("127.0.0.1", program.port);
        c.set_read_timeout(60);
        c.Get(
            "/events?token=" + program.token, httplib::Headers{},
            [&](const httplib::Response&) {
                connected.set_value();
                return true;
            },
            [&](const char* data, std::size_t n) {
                stream.append(data, n);
                return stream.find("\"restart\"") == std::string::npos;
            });
    });
    ASSERT_EQ(connected.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);

    httplib::Client c("127.0.0.1", program.port);
    c.set_read_timeout(60);
    auto r = c.Post("/ipc/update_install", {{"X-Torvanel-Token", program.token}}, "{}", "application/json");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);
    EXPECT_EQ(r->body, "null");
    listener.join();

    // The stub ran in the program's place and ended.
    EXPECT_EQ(wait_for_exit(pid, 30), 0);
    program.pid = -1;
    EXPECT_EQ(slurp(exe), stub);
    // The program it replaced stays beside it until the new one is up (the
    // stub never says so).
    EXPECT_EQ(slurp(folder / "torvanel/torvanel.previous"), slurp(TORVANEL_EXE));
    EXPECT_EQ(slurp(marker), "exe " + exe.string() + "\npid " + std::to_string(pid) + "\narg " + exe.string() +
                                 "\narg --headless\narg --port\narg 0\n");

    auto frames = frames_of(stream);
    ASSERT_GE(frames.size(), 4u) << stream;
    EXPECT_EQ(frames.front(), "update://phase \"check\"");
    EXPECT_EQ(frames[1], "update://phase \"download\"");
    EXPECT_EQ(frames.back(), "update://phase \"restart\"");
    for (std::size_t i = 2; i + 1 < frames.size(); ++i) EXPECT_TRUE(frames[i].starts_with("update://progress {\"downloaded\":")) << frames[i];
    EXPECT_EQ(frames[frames.size() - 2], "update://progress {\"downloaded\":" + std::to_string(stub.size()) +
                                             ",\"total\":" + std::to_string(stub.size()) + "}");
}

// The real program, the ELF it is built from cut short (as a plain file and
// as the entry of a .tar.gz), and the whole program answering another
// version than the one it is offered as: each signed, each refused, and
// the program file and the running program are as they were.
TEST(UpdateRestart, HeadlessProgramRefusesProgramsThatWouldNotRunAndKeepsRunning) {
    test_support::TempFolder folder{"torvanel-cut"};
    const fs::path exe = installed_copy(folder);
    const std::string program = slurp(exe);
    struct stat before {};
    ASSERT_EQ(::stat(exe.c_str(), &before), 0);

    struct Offer {
        std::string name;
        std::string installer;
    };
    std::vector<Offer> offers;
    for (std::size_t n : {std::size_t{64}, std::size_t{4096}, std::size_t{1} << 20}) {
        const std::string cut = program.substr(0, n);
        offers.push_back({"first " + std::to_string(n) + " bytes", cut});
        offers.push_back({"first " + std::to_string(n) + " bytes in a .tar.gz",
                          test_fakes::gzip_of(test_fakes::tar_of(folder.path(), cut))});
    }
    offers.push_back({"the whole program, which is 1.73.28", program});

    test_fakes::MinisignKey key(folder.path(), "maker");
    ASSERT_TRUE(key.made());
    test_fakes::FakeUpdateServer host;
    test_support::EnvVar endpoint("TORVANEL_UPDATE_ENDPOINT", host.url("/latest.json").c_str());
    test_support::EnvVar pubkey("TORVANEL_UPDATE_PUBKEY", key.pubkey_base64().c_str());
    test_support::HeadlessProcess running;
    ASSERT_EQ(running.start(exe.string()), "");
    httplib::Client c("127.0.0.1", running.port);
    c.set_read_timeout(120);
    const httplib::Headers token{{"X-Torvanel-Token", running.token}};

    for (std::size_t i = 0; i < offers.size(); ++i) {
        const Offer& o = offers[i];
        const std::string path = "/torvanel-" + std::to_string(i);
        host.set_file(path, {200, o.installer});
        host.set_manifest(200, offer_of(host, path, key.sign(o.installer, "torvanel 1.73.29")));
        auto r = c.Post("/ipc/update_install", token, "{}", "application/json");
        ASSERT_TRUE(r) << o.name;
        EXPECT_EQ(r->status, 400) << o.name;
        EXPECT_EQ(r->body, "\"invalid updater binary format\"") << o.name;

        struct stat after {};
        ASSERT_EQ(::stat(exe.c_str(), &after), 0);
        EXPECT_EQ(after.st_ino, before.st_ino) << o.name;
        EXPECT_EQ(names_in(folder / "torvanel"), std::vector<std::string>{"torvanel"}) << o.name;
    }
    EXPECT_EQ(slurp(exe), program);
    auto version = c.Post("/ipc/app_version", token, "{}", "application/json");
    ASSERT_TRUE(version);
    EXPECT_EQ(version->status, 200);
    EXPECT_EQ(version->body, "\"1.73.28\"");
    EXPECT_EQ(running.stop(), 0);  // it kept running until now
}

// A program that has started after an update and serves its page removes
// the one kept in case it could not start.
TEST(UpdateRestart, HeadlessProgramRemovesThePreviousOnceItServes) {
    test_support::TempFolder folder{"torvanel-up"};
    const fs::path exe = installed_copy(folder);
    const fs::path previous = folder / "torvanel/torvanel.previous";
    fs::copy_file(TORVANEL_EXE, previous);

    test_support::HeadlessProcess running;
    ASSERT_EQ(running.start(exe.string()), "");
    // Removed right after the address line: wait for it to go.
    EXPECT_TRUE(test_support::gone_within(previous, std::chrono::seconds(30)));
    EXPECT_TRUE(fs::exists(exe));
    EXPECT_EQ(running.stop(), 0);
}

// A host that trickles one byte every 0.4 s: the download ends at the
// deadline the setting gives, the page is told why, and the program stays.
TEST(UpdateRestart, HeadlessProgramCutsATricklingDownloadAtTheDeadline) {
    test_support::TempFolder folder{"torvanel-deadline"};
    const fs::path exe = installed_copy(folder);
    // A replacement is a rename: the same file with the same size is the old one.
    struct stat before {};
    ASSERT_EQ(::stat(exe.c_str(), &before), 0);

    test_fakes::MinisignKey key(folder.path(), "maker");
    ASSERT_TRUE(key.made());
    test_fakes::FakeUpdateServer host;
    test_fakes::FakeFile slow{200, test_fakes::elf_for_this_machine(std::string(1000, 'n'))};
    slow.trickle = std::chrono::milliseconds(400);
    host.set_manifest(200, offer_of(host, "/torvanel-1.73.29", key.sign(slow.body, "torvanel 1.73.29")));
    host.set_file("/torvanel-1.73.29", slow);
    test_support::EnvVar endpoint("TORVANEL_UPDATE_ENDPOINT", host.url("/latest.json").c_str());
    test_support::EnvVar pubkey("TORVANEL_UPDATE_PUBKEY", key.pubkey_base64().c_str());
    test_support::EnvVar deadline("TORVANEL_UPDATE_DEADLINE", "3");

    test_support::HeadlessProcess program;
    ASSERT_EQ(program.start(exe.string()), "");
    httplib::Client c("127.0.0.1", program.port);
    c.set_read_timeout(120);
    auto r = c.Post("/ipc/update_install", {{"X-Torvanel-Token", program.token}}, "{}", "application/json");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 400);
    auto text = base::parse_json_value(r->body);
    ASSERT_TRUE(text) << r->body;
    EXPECT_EQ(text->as_string(), "ダウンロードが3秒たっても終わらないため、打ち切りました（置き場からの届きが遅すぎます）。"
                                 "回線の具合を確かめて、もう一度お試しください。");
    struct stat after {};
    ASSERT_EQ(::stat(exe.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_size, before.st_size);
    EXPECT_EQ(names_in(folder / "torvanel"), std::vector<std::string>{"torvanel"});
    EXPECT_EQ(program.stop(), 0);  // it kept running until now
}

}  // namespace
