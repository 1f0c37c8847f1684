// The read-only window queries the page may make of the main window
// ("plugin:window|title", ...) and of its web view ("plugin:webview|size"),
// answered from GTK. The plug-in command rows (app/plugin_commands.cpp) name
// each command; their handler hands it here through the shell's hooks.
#pragma once

#include <optional>
#include <string_view>

#include "dispatch/command.hpp"

// GTK's own handle, declared as GTK does; its header stays with the files
// that call GTK.
typedef struct _GtkWindow GtkWindow;
typedef struct _GtkWidget GtkWidget;

namespace platform::gtk {

// The answer of the developer-tools toggle: this build has none.
inline constexpr std::string_view kNoDevtools = "この版には開発者ツールがありません";

// The answer to `command`, or nothing when the shell does not answer it.
// Call on the GTK thread.
std::optional<dispatch::Reply> window_query(GtkWindow* window, std::string_view command,
                                            const dispatch::CallBody& body);
// The same for the web view `view` of the main window.
std::optional<dispatch::Reply> webview_query(GtkWidget* view, std::string_view command, const dispatch::CallBody& body);

}  // namespace platform::gtk
