// The names of the files an update writes beside the executable while it
// downloads and unpacks, and their removal after a run that was killed
// half-way. A name carries the writer's process id, ".NAME.PID.xxxxxx";
// earlier builds wrote ".NAME.xxxxxx", without it.
#pragma once

#include <cstddef>
#include <filesystem>
#include <stop_token>
#include <string>

namespace updater {

// The prefix of this process's temporary files beside `executable`, to
// which six random characters are added.
std::string update_temp_prefix(const std::filesystem::path& executable);

// Removes the files of either naming beside `executable` whose writer is
// gone: the process its id names has ended, or, for the naming without an
// id, no other process of this user runs the executable. The number removed.
std::size_t remove_update_leftovers(const std::filesystem::path& executable, std::stop_token stop = {});

}  // namespace updater
