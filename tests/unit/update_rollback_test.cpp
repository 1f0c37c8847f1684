// The restart after an update, all the way through the real program's own
// restart: the next version comes up in the same process, on the owner's
// data, and removes the program it replaced; a new program the system will
// not start (its loader gone since it answered its trial run) gives way to
// the previous one, which serves again on the same data.
#include <gtest/gtest.h>
#include <httplib.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "headless_process.hpp"
#include "installed_program.hpp"
#include "installer_maker.hpp"
#include "minisign_tool.hpp"
#include "temp_folder.hpp"
#include "test_env.hpp"
#include "update_server.hpp"

namespace {

namespace fs = std::filesystem;
using test_support::HeadlessProcess;
using test_support::names_in;
using test_support::slurp;

// Long enough for a slow machine to end one program and start the next.
constexpr std::chrono::seconds kRestartLimit{60};

// The answer of `command` on the port and with the token the program has
// now: "STATUS BODY".
std::string call(const HeadlessProcess& program, const std::string& command, const std::string& body = "{}") {
    httplib::Client c("127.0.0.1", program.port);
    c.set_read_timeout(120);
    auto r = c.Post("/ipc/" + command, {{"X-Torvanel-Token", program.token}}, body, "application/json");
    return r ? std::to_string(r->status) + " " + r->body : "no answer";
}

// Still the process the test started (a restart replaces its program, not
// the process).
bool still_running(pid_t pid) {
    int status = 0;
    return ::waitpid(pid, &status, WNOHANG) == 0;
}

const std::string kLabel = R"({"labelKey":"更新をまたぐ札","labelName":"前の版で付けた名前"})";

// The host offers `program` as 1.73.29, signed; the installed copy of the
// real program serves headless from `working_dir` with a label of the
// owner's, and installs the offer.
struct UpdateThroughRestart {
    test_support::TempFolder folder;
    fs::path exe = test_support::installed_copy(folder);
    test_fakes::MinisignKey key{folder.path(), "maker"};
    test_fakes::FakeUpdateServer host;
    test_support::EnvVar endpoint{"TORVANEL_UPDATE_ENDPOINT", host.url("/latest.json").c_str()};
    test_support::EnvVar pubkey{"TORVANEL_UPDATE_PUBKEY", key.pubkey_base64().c_str()};
    HeadlessProcess program;
    pid_t pid = -1;

    explicit UpdateThroughRestart(const std::string& name) : folder(name) {}

    // Empty once the install has answered, else what went wrong.
    std::string install(const std::string& offered) {
        if (!key.made()) return "no key";
        host.set_file("/torvanel-1.73.29", {200, offered});
        host.set_manifest(200, test_support::offer_of(host, "/torvanel-1.73.29", key.sign(offered, "torvanel 1.73.29")));
        program.working_dir = folder.path().string();
        if (auto why = program.start(exe.string()); !why.empty()) return why;
        pid = program.pid;
        if (auto put = call(program, "label_map_upsert", kLabel); !put.starts_with("200 ")) return put;
        // The install answers before the program ends for the restart.
        if (auto r = call(program, "update_install"); r != "200 null") return r;
        return "";
    }

    // The owner's label, as the program serving now lists it.
    bool label_kept() const {
        const std::string list = call(program, "label_map_list");
        return list.starts_with("200 ") && list.find(R"("label_name":"前の版で付けた名前")") != std::string::npos;
    }
};

TEST(UpdateRollback, NextVersionComesUpInTheSameProcessAndRemovesThePrevious) {
    // The real program as a maker would build its next version.
    const std::string next = test_fakes::with_text_replaced(TORVANEL_EXE, "1.73.28", "1.73.29");
    ASSERT_FALSE(next.empty());
    UpdateThroughRestart update{"torvanel-next"};
    ASSERT_EQ(update.install(next), "");

    ASSERT_EQ(update.program.read_next_address(kRestartLimit), "");
    EXPECT_TRUE(still_running(update.pid));
    EXPECT_EQ(call(update.program, "app_version"), "200 \"1.73.29\"");
    EXPECT_TRUE(update.label_kept());
    // Up and serving: the program it replaced is no longer kept.
    EXPECT_TRUE(test_support::gone_within(update.folder / "torvanel/torvanel.previous", kRestartLimit));
    EXPECT_EQ(names_in(update.folder / "torvanel"), std::vector<std::string>{"torvanel"});
    EXPECT_EQ(slurp(update.exe), next);
    EXPECT_EQ(update.program.stop(), 0);
}

TEST(UpdateRollback, NewProgramThatCannotStartGivesWayToThePrevious) {
    // The stub, started through a loader of the test's own that it removes
    // once it has answered: it passes the trial run, and at the restart the
    // system refuses to start it ("No such file or directory").
    const std::string stub = slurp(TORVANEL_UPDATE_STUB);
    const std::string loader = test_fakes::loader_of(stub);
    ASSERT_FALSE(loader.empty());
    const std::string once = test_fakes::with_loader(stub, "stub-loader");
    ASSERT_FALSE(once.empty());
    UpdateThroughRestart update{"torvanel-back"};
    const fs::path own_loader = update.folder / "stub-loader";
    fs::create_symlink(loader, own_loader);
    test_support::EnvVar then_remove("TORVANEL_STUB_THEN_REMOVE", own_loader.c_str());
    ASSERT_EQ(update.install(once), "");

    // The previous program serves again, in the same process, on the same data.
    ASSERT_EQ(update.program.read_next_address(kRestartLimit), "");
    EXPECT_FALSE(fs::exists(own_loader));  // the trial run did remove it
    EXPECT_TRUE(still_running(update.pid));
    EXPECT_EQ(call(update.program, "app_version"), "200 \"1.73.28\"");
    EXPECT_TRUE(update.label_kept());
    EXPECT_EQ(names_in(update.folder / "torvanel"), std::vector<std::string>{"torvanel"});
    EXPECT_EQ(slurp(update.exe), slurp(TORVANEL_EXE));
    EXPECT_EQ(update.program.stop(), 0);
}

}  // namespace
