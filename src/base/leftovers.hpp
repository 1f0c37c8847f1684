// Files a run of this program leaves behind only when it is killed while it
// writes them (a temporary copy, an update half downloaded), and the tests
// that say nobody can be using them any more. Only a file whose owner is
// known to be gone is removed: a running program's file is never touched.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>
#include <string_view>

namespace base::leftovers {

// The process id that is the whole of `text` (decimal digits, no sign, no
// leading zero); none for anything else.
std::optional<pid_t> pid_in(std::string_view text);

// True only when no process with this id exists (the system says so; a
// process we may not signal still exists).
bool process_gone(pid_t pid);

// True when a process of this user other than this one runs the executable
// at `exe` (the file there now, or one it replaced). Processes whose
// executable cannot be read are not this program: it never hides its own.
bool others_run(const std::filesystem::path& exe);

// Removes the regular files in `folder` (not below it) that this user owns
// and for which `orphaned(name)` is true; symbolic links are never
// followed. Stops early when stop is requested. The number removed.
std::size_t remove_orphans(const std::filesystem::path& folder,
                           const std::function<bool(std::string_view name)>& orphaned, std::stop_token stop = {});

}  // namespace base::leftovers
