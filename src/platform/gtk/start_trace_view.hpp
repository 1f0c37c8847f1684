// The desktop's marks of the start trace (base/start_trace.hpp) that need
// the window or the page. Each does nothing unless the start is traced.
#pragma once

typedef struct _GtkWidget GtkWidget;
typedef struct _WebKitUserContentManager WebKitUserContentManager;

namespace platform::gtk {

// "window shown" when the window is first mapped.
void trace_window_shown(GtkWidget* window);

// A script at document start in the top frame of the program's own page,
// with a message handler of its own: "first script run" when it runs, and
// "first screen painted" on the animation frame after the money card was
// written with the answer of the money call.
void trace_page_start(WebKitUserContentManager* content);

}  // namespace platform::gtk
