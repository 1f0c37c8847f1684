// The handle through which handlers reach the application: its built-in
// configuration, and what the running shell adds to it (events to the page,
// the restart). The shell fills those in before it takes the first call.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "base/json.hpp"
#include "shell/app_config.hpp"

namespace shell {

struct AppHandle {
    const AppConfig* config = &app_config();
    // Sends one event to the page of every window, from any thread; a
    // failure to deliver it is the shell's to ignore. Empty: no page listens.
    std::function<void(std::string_view name, const base::Json& payload)> emit;
    // Ends the shell's loop; once its clean-up has run, the program starts
    // `executable` again with its own arguments. Returns at once.
    std::function<void(const std::string& executable)> restart;
};

}  // namespace shell
