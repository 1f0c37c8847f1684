// What the command layer hands a handler besides the page's arguments.
#pragma once

#include <string>

#include "shell/app_config.hpp"

namespace dispatch {

// Registered once at start-up: the full path of the database file.
struct AppState {
    std::string db_path;
};

// The handle through which handlers reach the application: its built-in
// configuration now; the shell adds its services (folders, opener, events).
struct AppHandle {
    const shell::AppConfig* config = &shell::app_config();
};

struct Context {
    const AppState* state = nullptr;
    AppHandle* app = nullptr;
};

}  // namespace dispatch
