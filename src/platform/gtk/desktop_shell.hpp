// The desktop shell on GTK 3 and WebKitGTK: the main window with the page,
// the tray, close to tray, hidden start, geometry, one running copy.
#pragma once

#include <functional>
#include <string>
#include <vector>

// Taken by reference only: their headers stay with the callers.
namespace app {
struct Bridge;
}
namespace store {
struct AppState;
}

namespace platform::gtk {

struct DesktopStart {
    bool hidden = false;
    std::vector<std::string> args;  // the program's own path first
    std::string config_dir;
    // Called once this start is the running copy, before any window opens;
    // false ends the start with 101, the callee having said why.
    std::function<bool()> hold_folder;
};

// True when a display can be opened (X11).
bool display_available();

// Runs until "終了" in the tray: 0; a second launch hands over and gives 0
// as well; a failed start gives 101 with the message in `error` (empty when
// `hold_folder` refused and has said so itself).
int run_desktop(const DesktopStart& start, const store::AppState& state, app::Bridge& bridge, std::string& error);

}  // namespace platform::gtk
