/*
 * Answers the page's questions about the main window and its web view by matching a command name
 * against a chain of comparisons and reading the state from GTK on the spot. Each answer is JSON
 * text in a Reply, wrapped in an optional: an empty optional means the name is not handled here,
 * while a filled one may still carry an error. Window commands that the first comparisons do not
 * match go through the monitor lookup before the size and position ones. Nothing is cached between
 * calls, and lengths leave in physical pixels.
 */
#include "platform/gtk/window_queries.hpp"

#include <gtk/gtk.h>

#include <tuple>

#include "base/json.hpp"
#include "base/record_fields.hpp"
#include "dispatch/args.hpp"

namespace platform::gtk {

namespace {

dispatch::Reply json(const base::Json& value) { return base::write_json(value); }

// GDK measures in application pixels, the page in physical ones, so both sides are multiplied by
// the scale: 800 by 600 at scale 2 goes out as 1600 by 1200.
base::Json size_of(int w, int h, int scale) {
    return base::JsonObject{{"width", w * scale}, {"height", h * scale}};
}

base::Json position_of(int x, int y, int scale) { return base::JsonObject{{"x", x * scale}, {"y", y * scale}}; }

// A monitor as the page sees it: physical pixels and the scale factor.
base::Json monitor_json(GdkMonitor* m) {
    // No monitor becomes JSON null, so callers can pass a GDK lookup's result straight in.
    if (!m) return nullptr;
    GdkRectangle g;
    gdk_monitor_get_geometry(m, &g);
    // The monitor's own scale is used here, not the window's: one placed at x 1920 with scale 2 is
    // reported at 3840.
    int scale = gdk_monitor_get_scale_factor(m);
    const char* model = gdk_monitor_get_model(m);
    return base::JsonObject{{"name", model ? base::Json(model) : base::Json(nullptr)},
                               {"position", position_of(g.x, g.y, scale)},
                               {"size", size_of(g.width, g.height, scale)},
                               {"scale_factor", static_cast<double>(scale)}};
}

// A point on the screen in physical pixels.
struct PointArgs {
    double x = 0;
    double y = 0;
    DESCRIBE_ARGS(PointArgs, x, y);
};

// Tests the monitor and pointer commands; an empty optional tells window_query to go on with its
// own remaining comparisons.
std::optional<dispatch::Reply> monitor_query(GtkWindow* window, std::string_view command,
                                             const dispatch::CallBody& body) {
    GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window));
    GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window));
    if (command == "monitor_from_point") {
        auto point = dispatch::read_args<PointArgs>(body, command);
        // A failed read of the arguments is still an answer: the optional is filled and holds the
        // error, so the caller stops here too.
        if (!point) return std::unexpected(point.error());
        // The reverse of the scaling on the way out, with the window's scale. It is a double so
        // that the division keeps fractions until the cast cuts them off: x 301 at scale 2 gives
        // 150.5, then 150.
        const double scale = gtk_widget_get_scale_factor(GTK_WIDGET(window));
        return json(monitor_json(gdk_display_get_monitor_at_point(display, static_cast<int>(point->x / scale),
                                                                  static_cast<int>(point->y / scale))));
    }
    if (command == "current_monitor")
        return json(gdk ? monitor_json(gdk_display_get_monitor_at_window(display, gdk)) : base::Json(nullptr));
    if (command == "primary_monitor") return json(monitor_json(gdk_display_get_primary_monitor(display)));
    if (command == "available_monitors") {
        base::JsonArray all;
        for (int i = 0; i < gdk_display_get_n_monitors(display); ++i)
            all.push_back(monitor_json(gdk_display_get_monitor(display, i)));
        return json(all);
    }
    if (command == "cursor_position") {
        GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display));
        // Zeroed first because the position is read only when the seat has a pointer; without one
        // the answer is 0, 0.
        int x = 0, y = 0;
        if (pointer) gdk_device_get_position(pointer, nullptr, &x, &y);
        return json(position_of(x, y, gtk_widget_get_scale_factor(GTK_WIDGET(window))));
    }
    return std::nullopt;
}

}  // namespace

std::optional<dispatch::Reply> window_query(GtkWindow* window, std::string_view command,
                                            const dispatch::CallBody& body) {
    if (!window) return std::nullopt;
    GtkWidget* widget = GTK_WIDGET(window);
    GdkWindow* gdk = gtk_widget_get_window(widget);
    // A window that is not realized has no GdkWindow; the empty state then makes each flag test
    // below answer false.
    GdkWindowState state = gdk ? gdk_window_get_state(gdk) : GdkWindowState{};
    int scale = gtk_widget_get_scale_factor(widget);
    if (command == "title") return json(base::Json(gtk_window_get_title(window) ? gtk_window_get_title(window) : ""));
    if (command == "scale_factor") return json(base::Json(static_cast<double>(scale)));
    if (command == "is_visible") return json(base::Json(static_cast<bool>(gtk_widget_get_visible(widget))));
    if (command == "is_focused") return json(base::Json(static_cast<bool>(gtk_window_is_active(window))));
    if (command == "is_maximized") return json(base::Json(static_cast<bool>(gtk_window_is_maximized(window))));
    if (command == "is_minimized") return json(base::Json((state & GDK_WINDOW_STATE_ICONIFIED) != 0));
    if (command == "is_fullscreen") return json(base::Json((state & GDK_WINDOW_STATE_FULLSCREEN) != 0));
    if (command == "is_resizable") return json(base::Json(static_cast<bool>(gtk_window_get_resizable(window))));
    if (command == "is_decorated") return json(base::Json(static_cast<bool>(gtk_window_get_decorated(window))));
    if (command == "is_closable") return json(base::Json(static_cast<bool>(gtk_window_get_deletable(window))));
    if (command == "is_maximizable" || command == "is_minimizable")
        return json(base::Json(static_cast<bool>(gtk_window_get_resizable(window))));
    if (command == "is_enabled") return json(base::Json(static_cast<bool>(gtk_widget_is_sensitive(widget))));
    if (command == "is_always_on_top") return json(base::Json((state & GDK_WINDOW_STATE_ABOVE) != 0));
    if (command == "is_on_all_workspaces") return json(base::Json((state & GDK_WINDOW_STATE_STICKY) != 0));
    if (command == "is_content_protected") return json(base::Json(false));
    if (command == "get_all_windows") return json(base::JsonArray{base::Json("main")});
    if (command == "theme") {
        // Must be a gboolean, not a bool: g_object_get writes a whole gboolean through the
        // pointer.
        gboolean dark = FALSE;
        g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &dark, nullptr);
        return json(base::Json(dark ? "dark" : "light"));
    }
    // Tests whether the command was recognised, not whether it succeeded, so an error reply is
    // returned as well.
    if (auto m = monitor_query(window, command, body)) return m;
    if (command == "inner_size") {
        return json(size_of(gtk_widget_get_allocated_width(widget), gtk_widget_get_allocated_height(widget), scale));
    }
    if (command == "outer_size" || command == "outer_position" || command == "inner_position") {
        // The command is known but there is nothing to measure yet, so the page gets JSON null
        // rather than an unhandled command.
        if (!gdk) return json(base::Json(nullptr));
        GdkRectangle frame;
        // The frame extents take in the window manager's decorations; the origin read further down
        // is that of the GdkWindow itself, which is why inner_position needs its own call.
        gdk_window_get_frame_extents(gdk, &frame);
        if (command == "outer_size") return json(size_of(frame.width, frame.height, scale));
        if (command == "outer_position") return json(position_of(frame.x, frame.y, scale));
        int x = 0, y = 0;
        gdk_window_get_origin(gdk, &x, &y);
        return json(position_of(x, y, scale));
    }
    if (command == "toggle_maximize") {
        if (gtk_window_is_maximized(window))
            gtk_window_unmaximize(window);
        else
            gtk_window_maximize(window);
        // A Reply holds JSON text, so this is the literal null. The window manager may apply the
        // change later, so no new state is reported.
        return std::string("null");
    }
    return std::nullopt;
}

std::optional<dispatch::Reply> webview_query(GtkWidget* view, std::string_view command, const dispatch::CallBody&) {
    if (!view) return std::nullopt;
    if (command == "get_all_webviews")
        return json(base::JsonArray{base::JsonObject{{"label", "main"}, {"windowLabel", "main"}}});
    // The page's place and size inside its window, in physical pixels.
    GtkAllocation area;
    gtk_widget_get_allocation(view, &area);
    const int scale = gtk_widget_get_scale_factor(view);
    if (command == "position") return json(position_of(area.x, area.y, scale));
    if (command == "size") return json(size_of(area.width, area.height, scale));
    // The web view is built without its developer extras (web_view.cpp), so
    // there are no tools to show.
    if (command == "toggle_devtools") return std::unexpected(std::string(kNoDevtools));
    return std::nullopt;
}

}  // namespace platform::gtk
