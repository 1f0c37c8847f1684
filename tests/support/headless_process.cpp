#include "headless_process.hpp"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

extern char** environ;

namespace test_support {

std::string HeadlessProcess::start(const std::string& exe, int wanted_port, const std::string& on_folder) {
    if (on_folder.empty()) {
        folder_.emplace("torvanel-test");
        config_dir = folder_->path().string();
    } else {
        config_dir = on_folder;
    }

    int out[2];
    if (pipe(out) != 0) return "pipe failed";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);

    std::vector<std::string> env_text{"TORVANEL_CONFIG_DIR=" + config_dir, "HOME=" + config_dir, "TZ=Asia/Tokyo"};
    for (char** e = environ; *e; ++e) {
        std::string v = *e;
        if (!v.starts_with("TORVANEL_CONFIG_DIR=") && !v.starts_with("HOME=") && !v.starts_with("TZ="))
            env_text.push_back(v);
    }
    std::vector<char*> env;
    for (auto& v : env_text) env.push_back(v.data());
    env.push_back(nullptr);
    std::string a0 = exe, a1 = "--headless", a2 = "--port", a3 = std::to_string(wanted_port);
    char* argv[] = {a0.data(), a1.data(), a2.data(), a3.data(), nullptr};
    int rc = posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv, env.data());
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    if (rc != 0) return "spawn failed";

    FILE* f = fdopen(out[0], "r");
    char line[512] = {};
    if (!fgets(line, sizeof line, f)) return "no address line";
    fclose(f);
    std::string text = line;
    const std::string prefix = "torvanel: serving http://127.0.0.1:";
    if (!text.starts_with(prefix)) return "unexpected first line: " + text;
    port = std::atoi(text.c_str() + prefix.size());
    auto t = text.find("?token=");
    if (t == std::string::npos) return "no token in: " + text;
    token = text.substr(t + 7);
    while (!token.empty() && (token.back() == '\n' || token.back() == '\r')) token.pop_back();
    return "";
}

int HeadlessProcess::stop() {
    if (pid <= 0) return -1;
    kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
    pid = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The process ends before its folder goes.
HeadlessProcess::~HeadlessProcess() { stop(); }

}  // namespace test_support
