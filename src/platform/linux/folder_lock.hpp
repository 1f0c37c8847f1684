// One running program per configuration folder. Every shell, desktop or
// headless, holds an exclusive lock on "torvanel.lock" in its configuration
// folder for its whole life; a program started on a folder that a running one
// holds does not start at all. The command-line tool, which is meant to work
// beside the running program, takes no such lock (the credential store keeps
// the two apart on its own).
//
// The single-instance guard is per user, in the runtime folder; this lock is
// per configuration folder, so programs on other folders run side by side.
#pragma once

#include <expected>
#include <string>

#include "base/file_lock.hpp"

namespace platform::linux_desktop {

// Takes the folder's lock without waiting, making the folder (0700) when it
// is missing. The lock lasts as long as the object. Error: the text to show,
// naming the folder: that a running program holds it, or why the lock could
// not be taken.
std::expected<base::files::FileLock, std::string> hold_config_folder(const std::string& folder);

}  // namespace platform::linux_desktop
