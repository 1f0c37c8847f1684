#include <cstdio>
#include <string>

#include "launch_options.hpp"
#include "platform/linux/memory_release.hpp"
#include "run.hpp"
#include "shell/app_config.hpp"

int main(int argc, char** argv) {
    // Answered before the configuration folder, its lock, the database or
    // the display is touched: an update runs a new executable this way
    // before it trusts it, beside the owner's running program.
    if (program::asks_version(argc, argv)) {
        const std::string line = std::string(shell::app_config().version) + "\n";
        return std::fputs(line.c_str(), stdout) >= 0 && std::fflush(stdout) == 0 ? 0 : 1;
    }
    platform::linux_desktop::keep_large_blocks_in_one_arena();
    return program::restart_if_asked(program::run(argc, argv), argv);
}
