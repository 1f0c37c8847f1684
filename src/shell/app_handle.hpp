// The handle through which handlers reach the application: its built-in
// configuration now; the shell adds its services (folders, opener, events).
#pragma once

#include "shell/app_config.hpp"

namespace shell {

struct AppHandle {
    const AppConfig* config = &app_config();
};

}  // namespace shell
