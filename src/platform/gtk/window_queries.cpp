#include "platform/gtk/window_queries.hpp"

#include "records/json.hpp"

namespace platform::gtk {

namespace {

dispatch::Reply json(const records::Json& value) { return records::write_json(value); }

records::Json size_of(int w, int h, int scale) {
    return records::JsonObject{{"width", w * scale}, {"height", h * scale}};
}

records::Json position_of(int x, int y, int scale) { return records::JsonObject{{"x", x * scale}, {"y", y * scale}}; }

}  // namespace

std::optional<dispatch::Reply> window_query(GtkWindow* window, std::string_view command) {
    if (!window) return std::nullopt;
    GtkWidget* widget = GTK_WIDGET(window);
    GdkWindow* gdk = gtk_widget_get_window(widget);
    GdkWindowState state = gdk ? gdk_window_get_state(gdk) : GdkWindowState{};
    int scale = gtk_widget_get_scale_factor(widget);
    if (command == "title") return json(records::Json(gtk_window_get_title(window) ? gtk_window_get_title(window) : ""));
    if (command == "scale_factor") return json(records::Json(static_cast<double>(scale)));
    if (command == "is_visible") return json(records::Json(static_cast<bool>(gtk_widget_get_visible(widget))));
    if (command == "is_focused") return json(records::Json(static_cast<bool>(gtk_window_is_active(window))));
    if (command == "is_maximized") return json(records::Json(static_cast<bool>(gtk_window_is_maximized(window))));
    if (command == "is_minimized") return json(records::Json((state & GDK_WINDOW_STATE_ICONIFIED) != 0));
    if (command == "is_fullscreen") return json(records::Json((state & GDK_WINDOW_STATE_FULLSCREEN) != 0));
    if (command == "is_resizable") return json(records::Json(static_cast<bool>(gtk_window_get_resizable(window))));
    if (command == "is_decorated") return json(records::Json(static_cast<bool>(gtk_window_get_decorated(window))));
    if (command == "inner_size") {
        return json(size_of(gtk_widget_get_allocated_width(widget), gtk_widget_get_allocated_height(widget), scale));
    }
    if (command == "outer_size" || command == "outer_position" || command == "inner_position") {
        if (!gdk) return json(records::Json(nullptr));
        GdkRectangle frame;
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
        return std::string("null");
    }
    return std::nullopt;
}

}  // namespace platform::gtk
