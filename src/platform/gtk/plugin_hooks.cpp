#include "platform/gtk/plugin_hooks.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <string>

#include "app/plugins.hpp"
#include "platform/gtk/main_thread.hpp"
#include "platform/gtk/tray.hpp"
#include "platform/gtk/web_view.hpp"
#include "platform/gtk/window_queries.hpp"

namespace platform::gtk {

void fill_desktop_hooks(app::Plugins& plugins, GtkWindow* window, WebKitWebView* view) {
    // Page calls arrive on the GTK thread, so the queries run there directly.
    plugins.window_query = [window](std::string_view command, const dispatch::CallBody& body) {
        return window_query(window, command, body);
    };
    plugins.webview_query = [view](std::string_view command, const dispatch::CallBody& body) {
        return webview_query(GTK_WIDGET(view), command, body);
    };
    // Events and tray changes may come from any thread; events go the way
    // the program's own do, to every page still open.
    plugins.emit = emit_to_every_page;
    plugins.tray.set_tooltip = [](const std::string& text) { post_to_main([text] { set_tray_tooltip(text); }); };
    plugins.tray.set_title = [](const std::string& text) { post_to_main([text] { set_tray_label(text); }); };
    plugins.tray.set_visible = [](bool visible) { post_to_main([visible] { set_tray_visible(visible); }); };
}

void clear_desktop_hooks(app::Plugins& plugins) {
    plugins.window_query = nullptr;
    plugins.webview_query = nullptr;
    plugins.emit = nullptr;
    plugins.tray = {};
}

}  // namespace platform::gtk
