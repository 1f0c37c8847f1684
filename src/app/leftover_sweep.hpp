// At start, the files earlier runs left behind when they were killed while
// writing: sample copies in the temporary folder and half-done updates
// beside the executable. Only files whose writer is gone are removed.
#pragma once

#include <stop_token>

namespace app {

// Runs through both folders; stops early when stop is requested. Meant to
// run on a thread of its own, since the temporary folder may hold many files.
void sweep_leftovers(std::stop_token stop);

}  // namespace app
