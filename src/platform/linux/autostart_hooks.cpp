#include "platform/linux/autostart_hooks.hpp"

#include "platform/linux/autostart.hpp"

namespace platform::linux_desktop {

app::AutostartHooks autostart_hooks() {
    return {
        .is_enabled = [] { return autostart::is_enabled(); },
        // The page's switch writes the entry with its usual "--hidden".
        .enable = [](const std::string& exe_path) { return autostart::enable(exe_path); },
        .disable = [] { return autostart::disable(); },
        .executable = [] { return running_executable(); },
    };
}

}  // namespace platform::linux_desktop
