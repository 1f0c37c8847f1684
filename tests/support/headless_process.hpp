// Starts the real executable as `torvanel --headless --port N` on a fresh
// configuration folder (or a given one) and reads the address it prints.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>

#include "temp_folder.hpp"

namespace test_support {

struct HeadlessProcess {
    pid_t pid = -1;
    int port = 0;
    std::string token;
    std::string config_dir;  // a fresh folder of its own, removed at the end, or the one given
    // The folder it is started in; empty: this process's own.
    std::string working_dir;

    // Empty on success, else why it did not start. Port 0 lets the program
    // pick a free one. With `on_folder`, the program runs on that existing
    // configuration folder, which stays.
    std::string start(const std::string& exe, int wanted_port = 0, const std::string& on_folder = {});
    // The address the process prints next, at most `limit` away: after a
    // restart in place (an update) the program it has become serves again,
    // on a port and with a token of its own, which are taken. Empty on
    // success, else why not (it ended first, or the time ran out).
    std::string read_next_address(std::chrono::milliseconds limit);
    // SIGTERM, then the exit status (or -1).
    int stop();
    ~HeadlessProcess();

private:
    // The next whole line of its standard output, or why there is none.
    std::optional<std::string> next_line(std::chrono::milliseconds limit, std::string& why);
    std::string take_address(const std::string& line);

    std::optional<TempFolder> folder_;
    int out_ = -1;         // its standard output, read as far as the last line taken
    std::string unread_;   // what was read past that line
};

}  // namespace test_support
