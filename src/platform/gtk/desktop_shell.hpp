// The desktop shell on GTK 3 and WebKitGTK: the main window with the page,
// the tray, close to tray, hidden start, geometry, one running copy.
#pragma once

#include <functional>
#include <string>
#include <vector>

// Taken by reference only: their headers stay with the callers.
namespace app {
struct Bridge;
class DataStoreStart;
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
// `hold_folder` refused and has said so itself). The window and its page
// start while `data_store` is still being made ready: the page's calls, the
// tray's fetch and its first text wait for it, and a store that cannot be
// made ready ends the run with its reason.
int run_desktop(const DesktopStart& start, const app::DataStoreStart& data_store, app::Bridge& bridge,
                std::string& error);

}  // namespace platform::gtk
