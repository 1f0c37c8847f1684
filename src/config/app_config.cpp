/*
 * Hands every caller a reference to one compile-time constant, which lives as long as the program
 * and cannot change.
 */
#include "config/app_config.hpp"

namespace config {

const AppConfig& app_config() {
    static constexpr AppConfig kConfig{
        .identifier = "com.kavo.torvanel",
        .product_name = "torvanel",
        .version = "1.73.28",
        .main_window_label = "main",
        .main_window_title = "AI-Kavo＆経営アプリ",
    };
    return kConfig;
}

}  // namespace config
