// The page's two update commands: `update_check` answers whether a newer
// signed version is published; `update_install` downloads, verifies and
// installs it, telling the page its phases and progress, and restarts the
// program into it.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "base/record_fields.hpp"
#include "shell/app_config.hpp"
#include "shell/app_handle.hpp"

namespace updater {

struct UpdateCheckResult {
    bool available = false;
    std::string version;
    std::string notes;
    std::string current;
    std::string error;
    DESCRIBE_RECORD(UpdateCheckResult, available, version, notes, current, error);
};

// The payload of "update://progress".
struct UpdateProgress {
    std::uint64_t downloaded = 0;
    std::optional<std::uint64_t> total;  // null: no plain Content-Length
    DESCRIBE_RECORD(UpdateProgress, downloaded, total);
};

inline constexpr std::string_view kPhaseEvent = "update://phase";
inline constexpr std::string_view kProgressEvent = "update://progress";
// The endpoint had nothing to offer (204 No Content).
inline constexpr std::string_view kNothingNewer = "新しい版はありません（置き場が空でした）";
// It offered `published`, which is not newer than `running`.
std::string not_newer_text(std::string_view published, std::string_view running);

// What one call works with once the guard has let it through: the
// executable to replace and the update settings as they are now.
struct UpdateSetup {
    std::string executable;  // full path of the running executable
    std::string endpoint;
    std::string pubkey;
    std::string running_version;
    std::chrono::seconds download_deadline = shell::kDefaultUpdateDeadline;
};

// Command: never fails; every failure is the result's `error`.
UpdateCheckResult update_check(shell::AppHandle& app);
// The same after the guard.
UpdateCheckResult check_update_for(const UpdateSetup& setup);

// Command: null, or the failure text. A refusal of the guard sends no
// event; the others go through `app.emit`, and after "restart" the program
// is restarted through `app.restart`.
std::expected<void, std::string> update_install(shell::AppHandle& app);
// The same after the guard, from phase "check" on.
std::expected<void, std::string> install_update_for(const UpdateSetup& setup, const shell::AppHandle& app);

}  // namespace updater
