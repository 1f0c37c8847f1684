// Who may update: only a production build (by its identifier) that runs from
// the folder the installer made (by that folder's own name). The refusals are
// the program's own texts, shown to the user as they are.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "shell/app_handle.hpp"

namespace updater {

inline constexpr std::string_view kProductionIdentifier = "com.kavo.torvanel";
inline constexpr std::string_view kInstallFolderName = "torvanel";

// Success, or the refusal text. Reads and writes nothing.
std::expected<void, std::string> check_update_allowed(std::string_view identifier, std::string_view executable);

// The guard for the running program, on its configured identifier and the
// executable's full path as the system gives it: that path, or the refusal.
std::expected<std::string, std::string> update_guard(const shell::AppHandle& app);

}  // namespace updater
