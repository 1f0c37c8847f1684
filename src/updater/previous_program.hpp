// The running executable kept beside itself while an update replaces it,
// as "NAME.previous": when the new file cannot be started at the restart,
// the old one goes back in its place and runs again, so the owner is never
// left without a program. The new program removes it once it is up.
#pragma once

#include <expected>
#include <filesystem>
#include <string>

namespace updater {

// "NAME.previous" beside `executable`.
std::filesystem::path previous_of(const std::filesystem::path& executable);

// Keeps `executable` under its previous name, replacing one kept before:
// a hard link, or, where the file system has none, a copy written beside
// it and renamed into place. The failure text otherwise.
std::expected<void, std::string> keep_previous(const std::filesystem::path& executable);

// Removes the kept one, if any.
void drop_previous(const std::filesystem::path& executable);

// Replaces this process with `executable` and `argv`. When that fails, the
// kept program is renamed back over `executable` and started instead. Only
// returns when neither could start, with why.
std::string restart_into(const std::filesystem::path& executable, char** argv);

}  // namespace updater
