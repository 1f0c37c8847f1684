// A process with all its descendants, read from /proc: which they are, the
// memory they hold together, and ending them all.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <vector>

namespace bench {

// The root first, then every process below it; empty when the root is gone.
std::vector<pid_t> process_tree(pid_t root);

// Summed over the processes; one that ended before its memory was read is
// left out of the sum, and counted.
struct TreeMemory {
    double pss_kib = 0;  // each shared page split between all its users on the machine
    double rss_kib = 0;  // each shared page counted in full by every user
    // Pages each process alone maps (what the tree's processes share among
    // themselves is left out too). Unlike Pss, it does not shrink when other
    // programs on the machine map the same libraries.
    double private_kib = 0;
    int processes = 0;
    int left_out = 0;
};
TreeMemory tree_memory(const std::vector<pid_t>& pids);

// SIGTERM to the root, and to every process of the tree that outlives it by
// `grace`; SIGKILL to those still there after another `grace`. Returns once
// all are gone. The caller should be a child subreaper, so the descendants
// that lose their parent become its children and are reaped here.
void end_tree(pid_t root, std::chrono::milliseconds grace);

}  // namespace bench
