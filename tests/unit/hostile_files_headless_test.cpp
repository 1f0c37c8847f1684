// The real headless program on a home folder whose notes and history hold
// a FIFO, links to /dev/zero and /dev/urandom, a 3 GiB note and a link
// loop: the rebuild and the scan answer, other commands and a write from
// the command line answer beside them, and the program's peak memory stays
// that of a program reading small files.
#include <gtest/gtest.h>
#include <httplib.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>

#include "headless_process.hpp"
#include "process_memory.hpp"
#include "test_env.hpp"

namespace fs = std::filesystem;
using test_support::spit_into;

namespace {

// A bound far above the idle program and far below what one endless file
// takes it to.
constexpr long kPeakBoundKiB = 200 * 1024;

void place_hostile_files(const fs::path& folder, const std::string& extension) {
    ASSERT_EQ(::mkfifo((folder / ("fifo" + extension)).c_str(), 0600), 0);
    fs::create_symlink("/dev/zero", folder / ("zero" + extension));
    fs::create_symlink("/dev/urandom", folder / ("urandom" + extension));
}

struct Ran {
    int status = -1;
    std::string output;
};

// torvanel_call on the program's own configuration folder.
Ran call_from_the_command_line(const std::string& config_dir, const std::string& command, const std::string& args) {
    const std::string cmd = "TORVANEL_CONFIG_DIR='" + config_dir + "' HOME='" + config_dir + "' " TORVANEL_CALL_EXE " " +
                            command + " '" + args + "' 2>&1";
    FILE* p = popen(cmd.c_str(), "r");
    Ran ran;
    char buf[512];
    while (p && fgets(buf, sizeof buf, p)) ran.output += buf;
    const int rc = p ? pclose(p) : -1;
    ran.status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    return ran;
}

TEST(HostileFiles, TheProgramAnswersBesideFifosDevicesAndLoops) {
    test_support::EnvVar drive("TORVANEL_NOTES_DRIVE", "Cloud");
    test_support::EnvVar workspace("TORVANEL_NOTES_WORKSPACE", "me");
    test_support::HeadlessProcess program;
    ASSERT_EQ(program.start(TORVANEL_EXE), "");
    const fs::path home = program.config_dir;

    const fs::path memory = home / "Cloud" / "me" / ".claude" / "memory";
    spit_into(memory / "note.md", "# 普通の記録\n本文\n");
    place_hostile_files(memory, ".md");
    spit_into(memory / "huge.md", "記録\n");
    fs::resize_file(memory / "huge.md", std::uint64_t{3} << 30);
    fs::create_directory_symlink(memory, memory / "loop");

    const fs::path history = home / ".claude";
    const fs::path project = history / "projects" / "-work-shop";
    spit_into(project / "real.jsonl",
              R"({"type":"user","message":{"role":"user","content":"在庫の数え方"}})" "\n");
    place_hostile_files(project, ".jsonl");

    auto post = [&](const std::string& command, const std::string& body) {
        httplib::Client c("127.0.0.1", program.port);
        // A bound on a call that never ends, so that the test fails
        // instead of waiting with it.
        c.set_read_timeout(120, 0);
        auto r = c.Post("/ipc/" + command, {{"X-Torvanel-Token", program.token}}, body, "application/json");
        return r ? std::to_string(r->status) + " " + r->body : "no answer";
    };
    const std::string scan_args = R"({"path":")" + history.string() + R"(","limit":8})";
    auto reindex = std::async(std::launch::async, [&] { return post("kiroku_reindex", "{}"); });
    auto scan = std::async(std::launch::async, [&] { return post("aidoku_scan", scan_args); });
    auto status = std::async(std::launch::async, [&] { return post("kiroku_status", "{}"); });
    const Ran write = call_from_the_command_line(program.config_dir, "setup_set", R"({"headcount":2})");

    EXPECT_EQ(reindex.get(), R"(200 {"chunk_count":1,"doc_count":1,"skipped":4,"sources_found":["memory"]})");
    const std::string scanned = scan.get();
    EXPECT_TRUE(scanned.starts_with("200 ")) << scanned;
    EXPECT_NE(scanned.find(R"("name":"在庫の数え方")"), std::string::npos) << scanned;
    EXPECT_NE(scanned.find(R"("total_count":1,)"), std::string::npos) << scanned;
    EXPECT_TRUE(status.get().starts_with("200 {"));
    EXPECT_EQ(write.status, 0) << write.output;
    EXPECT_TRUE(write.output.starts_with("ok ")) << write.output;

    const long peak = static_cast<long>(test_support::peak_bytes(program.pid) / 1024);
    EXPECT_GT(peak, 0);
    if (test_support::kPeaksMeasured) {
        EXPECT_LT(peak, kPeakBoundKiB);
    }
    EXPECT_EQ(program.stop(), 0);
}

}  // namespace
