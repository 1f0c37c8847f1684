// The tray icon "main-tray" and its menu. The icon is the default window
// icon; the menu items call back into the shell.
#pragma once

#include <functional>
#include <string>

namespace platform::gtk {

struct TrayActions {
    std::function<void()> open;   // "開く"
    std::function<void()> fetch;  // "今すぐ取得"
    std::function<void()> quit;   // "終了"
};

// Builds the icon and its menu; the error text when it cannot.
std::string create_tray(const TrayActions& actions, const std::string& icon_dir);

// Sets the tooltip; a tray that does not exist yet is left alone.
void set_tray_tooltip(const std::string& text);

// The text the panel shows beside the icon (empty: none), and whether the
// icon shows at all; a tray that does not exist yet is left alone.
void set_tray_label(const std::string& text);
void set_tray_visible(bool visible);

}  // namespace platform::gtk
