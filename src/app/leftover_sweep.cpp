/*
 * Removes sample copies first and update files second, passing the same stop token to both, and
 * logs the two counts only when something was removed.
 */
#include "app/leftover_sweep.hpp"

#include <string>

#include "base/files.hpp"
#include "base/logging.hpp"
#include "sample/sample_temp_file.hpp"
#include "updater/update_leftovers.hpp"

namespace app {

void sweep_leftovers(std::stop_token stop) {
    const std::size_t samples = sample::remove_sample_leftovers(stop);
    std::size_t updates = 0;
    // Without the executable's path the update sweep is skipped and its count stays 0.
    if (auto exe = base::files::running_executable()) updates = updater::remove_update_leftovers(*exe, stop);
    if (samples + updates > 0)
        base::log_info("app", {"removed files of earlier runs: ", std::to_string(samples), " sample copies, ",
                               std::to_string(updates), " update files"});
}

}  // namespace app
