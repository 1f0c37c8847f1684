// Starts the real executable as `torvanel --headless --port N` on a fresh
// configuration folder (or a given one) and reads the address it prints.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>

#include "temp_folder.hpp"

namespace test_support {

struct HeadlessProcess {
    pid_t pid = -1;
    int port = 0;
    std::string token;
    std::string config_dir;  // a fresh folder of its own, removed at the end, or the one given

    // Empty on success, else why it did not start. Port 0 lets the program
    // pick a free one. With `on_folder`, the program runs on that existing
    // configuration folder, which stays.
    std::string start(const std::string& exe, int wanted_port = 0, const std::string& on_folder = {});
    // SIGTERM, then the exit status (or -1).
    int stop();
    ~HeadlessProcess();

private:
    std::optional<TempFolder> folder_;
};

}  // namespace test_support
