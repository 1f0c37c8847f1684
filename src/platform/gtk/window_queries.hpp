// The read-only window queries the page may make of the main window
// ("plugin:window|title", ...), answered from GTK.
#pragma once

#include <optional>
#include <string_view>

#include "dispatch/command.hpp"

// GTK's own handle, declared as GTK does; its header stays with the files
// that call GTK.
typedef struct _GtkWindow GtkWindow;

namespace platform::gtk {

// The answer to `command`, or nothing when the shell does not answer it.
// Call on the GTK thread.
std::optional<dispatch::Reply> window_query(GtkWindow* window, std::string_view command);

}  // namespace platform::gtk
