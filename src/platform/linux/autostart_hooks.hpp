// The start at login of this desktop, handed to the plug-ins as their hooks.
#pragma once

#include "app/autostart_hooks.hpp"

namespace platform::linux_desktop {

// The XDG autostart entry and /proc/self/exe behind every hook.
app::AutostartHooks autostart_hooks();

}  // namespace platform::linux_desktop
