// The application's built-in configuration: identity first; the shell's
// window, updater and asset settings join it as the shell grows.
#pragma once

#include <string_view>

namespace config {

struct AppConfig {
    std::string_view identifier;
    std::string_view product_name;
    std::string_view version;
    std::string_view main_window_label;
    std::string_view main_window_title;
};

// The configuration this executable is built with.
const AppConfig& app_config();

}  // namespace config
