#include "platform/linux/memory_release.hpp"
#include "run.hpp"

int main(int argc, char** argv) {
    platform::linux_desktop::keep_large_blocks_in_one_arena();
    return program::restart_if_asked(program::run(argc, argv), argv);
}
