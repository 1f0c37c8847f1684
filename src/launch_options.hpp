// What the command line asks the program for.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace program {

struct LaunchOptions {
    bool hidden = false;    // "--hidden", exactly
    bool headless = false;  // "--headless"
    int port = 0;           // "--port N" with --headless
};

// True when an argument after the program's path is "--version", exactly:
// the program then only says its version, touching nothing else.
bool asks_version(int argc, const char* const* argv);

// Reads the arguments (the program's path first); the error text for a bad one.
std::optional<LaunchOptions> read_launch_options(const std::vector<std::string>& args, std::string& error);

}  // namespace program
