#pragma once

#include <optional>
#include <string>
#include <vector>

namespace app {

// What the command line asks for.
struct LaunchOptions {
    bool hidden = false;    // "--hidden", exactly
    bool headless = false;  // "--headless"
    int port = 0;           // "--port N" with --headless
};

// Reads the arguments (the program's path first); the error text for a bad one.
std::optional<LaunchOptions> read_launch_options(const std::vector<std::string>& args, std::string& error);

// The program's start: runs until the program ends; the exit status
// (0 normal end, 101 failed start with the message on standard error).
int run(int argc, char** argv);

}  // namespace app
