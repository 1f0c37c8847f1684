// The desktop shell on GTK 3 and WebKitGTK: the main window with the page,
// the tray, close to tray, hidden start, geometry, one running copy.
#pragma once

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
};

// True when a display can be opened (X11).
bool display_available();

// Runs until "終了" in the tray: 0; a second launch hands over and gives 0
// as well; a failed start gives 101 with the message in `error`.
int run_desktop(const DesktopStart& start, const store::AppState& state, app::Bridge& bridge, std::string& error);

}  // namespace platform::gtk
