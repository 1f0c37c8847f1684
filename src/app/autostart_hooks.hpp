// Start at login as the page's settings switch reaches it. The platform that
// builds the plug-ins fills these in; the plug-in layer itself knows no
// desktop, so an unset member answers that this shell cannot start at login.
#pragma once

#include <expected>
#include <functional>
#include <string>

namespace app {

struct AutostartHooks {
    std::function<std::expected<bool, std::string>()> is_enabled;
    std::function<std::expected<void, std::string>(const std::string& exe_path)> enable;
    std::function<std::expected<void, std::string>()> disable;
    // The path the start at login runs: this executable's own.
    std::function<std::expected<std::string, std::string>()> executable;
};

}  // namespace app
