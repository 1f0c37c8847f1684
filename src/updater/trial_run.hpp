// The last check of a new executable before it replaces the running one:
// it is run once as `PROGRAM --version` and must answer with the version it
// was offered as. A file that is a program by its headers may still not
// start here (a missing library, a crash on start), and one that starts
// may be another version than the signature names.
#pragma once

#include <chrono>
#include <filesystem>
#include <string_view>

namespace updater {

inline constexpr std::chrono::seconds kTrialLimit{5};

// True when `program` (executable, not open for writing anywhere) ends
// with status 0 within `limit` and the first line it writes is `version`.
// It runs with standard input closed, standard error dropped, HOME and
// TORVANEL_CONFIG_DIR in a scratch folder removed afterwards and no
// display, in a process group of its own that is killed when it is done
// or the limit has passed, so nothing it starts outlives the check.
bool answers_version(const std::filesystem::path& program, std::string_view version,
                     std::chrono::milliseconds limit = kTrialLimit);

}  // namespace updater
