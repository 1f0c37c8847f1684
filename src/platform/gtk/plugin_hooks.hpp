// What the desktop shell gives the plug-ins: the queries of its one window
// and web view, events for the page, and the texts of its tray icon.
#pragma once

// Taken by pointer only: their headers stay with the callers.
namespace app {
struct Plugins;
}
typedef struct _GtkWindow GtkWindow;
typedef struct _WebKitWebView WebKitWebView;

namespace platform::gtk {

// `window` and `view` must outlive the hooks; clear them before either goes.
void fill_desktop_hooks(app::Plugins& plugins, GtkWindow* window, WebKitWebView* view);
void clear_desktop_hooks(app::Plugins& plugins);

}  // namespace platform::gtk
