#include "platform/gtk/tray.hpp"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>

#include <filesystem>

#include "shell/app_config.hpp"

namespace platform::gtk {

namespace {

AppIndicator* g_indicator = nullptr;
TrayActions* g_actions = nullptr;
std::string g_icon_path;  // the icon file write_icon made

// The icon's name in its folder, as the indicator's icon theme finds it.
constexpr const char* kIconName = "torvanel-tray";

GtkWidget* menu_item(const char* label, std::function<void()>* action) {
    GtkWidget* item = gtk_menu_item_new_with_label(label);
    g_signal_connect(item, "activate", G_CALLBACK(+[](GtkMenuItem*, gpointer data) {
                         auto* fn = static_cast<std::function<void()>*>(data);
                         if (*fn) (*fn)();
                     }),
                     action);
    return item;
}

// The default window icon written as a PNG, which the indicator loads by name.
std::string write_icon(const std::string& dir) {
    auto icon = shell::app_config().default_window_icon;
    if (icon.size() != 16 * 16 * 4) return "default_window_icon が無い";
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_data(icon.data(), GDK_COLORSPACE_RGB, TRUE, 8, 16, 16, 16 * 4, nullptr,
                                                 nullptr);
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    GError* error = nullptr;
    g_icon_path = (std::filesystem::path(dir) / (std::string(kIconName) + ".png")).string();
    gboolean ok = gdk_pixbuf_save(pixbuf, g_icon_path.c_str(), "png", &error, nullptr);
    g_object_unref(pixbuf);
    if (!ok) {
        std::string text = error ? error->message : "icon not written";
        if (error) g_error_free(error);
        return text;
    }
    return "";
}

// With no tray host on the session bus the indicator falls back to a
// GtkStatusIcon, which an XEmbed tray shows. The library's fallback names that
// icon (gtk_status_icon_set_name) right after making it; a GtkStatusIcon is
// shown as it is made, so the name has GTK destroy the icon's window and make
// another, and GTK counts the first window's unanswered resize against the
// second: its map in the tray then fails gdk_window_thaw_toplevel_updates (a
// Gdk-CRITICAL at every start). This fallback leaves the name alone, so the
// icon keeps its first window; the library's unfallback still removes it when
// a tray host appears.
G_GNUC_BEGIN_IGNORE_DEPRECATIONS
void popup_menu(GtkStatusIcon* icon, guint button, guint32 time) {
    if (GtkMenu* menu = app_indicator_get_menu(g_indicator))
        gtk_menu_popup(menu, nullptr, nullptr, gtk_status_icon_position_menu, icon, button, time);
}

GtkStatusIcon* fallback_icon(AppIndicator* indicator) {
    GtkStatusIcon* icon = gtk_status_icon_new_from_file(g_icon_path.c_str());
    if (const gchar* title = app_indicator_get_title(indicator)) gtk_status_icon_set_title(icon, title);
    g_signal_connect(icon, "activate", G_CALLBACK(+[](GtkStatusIcon* i, gpointer) {
                         popup_menu(i, 1, gtk_get_current_event_time());
                     }),
                     nullptr);
    g_signal_connect(icon, "popup-menu", G_CALLBACK(+[](GtkStatusIcon* i, guint button, guint time, gpointer) {
                         popup_menu(i, button, time);
                     }),
                     nullptr);
    auto follow_status = +[](AppIndicator* self, const gchar*, gpointer i) {
        gtk_status_icon_set_visible(GTK_STATUS_ICON(i), app_indicator_get_status(self) != APP_INDICATOR_STATUS_PASSIVE);
    };
    g_signal_connect_object(indicator, APP_INDICATOR_SIGNAL_NEW_STATUS, G_CALLBACK(follow_status), icon,
                            GConnectFlags{});
    follow_status(indicator, nullptr, icon);
    return icon;
}
G_GNUC_END_IGNORE_DEPRECATIONS

}  // namespace

std::string create_tray(const TrayActions& actions, const std::string& icon_dir) {
    if (auto error = write_icon(icon_dir); !error.empty()) return error;
    g_actions = new TrayActions(actions);
    // Set before the indicator is made, which may already fall back.
    static_cast<AppIndicatorClass*>(g_type_class_ref(APP_INDICATOR_TYPE))->fallback = fallback_icon;
    g_indicator = app_indicator_new("main-tray", kIconName, APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
    if (!g_indicator) return "tray icon not created";
    app_indicator_set_icon_theme_path(g_indicator, icon_dir.c_str());
    app_indicator_set_icon_full(g_indicator, kIconName, "トルヴァネル");
    GtkWidget* menu = gtk_menu_new();
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), menu_item("開く", &g_actions->open));
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), menu_item("今すぐ取得", &g_actions->fetch));
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), menu_item("終了", &g_actions->quit));
    gtk_widget_show_all(menu);
    app_indicator_set_menu(g_indicator, GTK_MENU(menu));
    app_indicator_set_title(g_indicator, "トルヴァネル");
    app_indicator_set_status(g_indicator, APP_INDICATOR_STATUS_ACTIVE);
    return "";
}

void set_tray_tooltip(const std::string& text) {
    // Indicators have no tooltip of their own: the title is what the panel shows on hover.
    if (g_indicator) app_indicator_set_title(g_indicator, text.c_str());
}

void set_tray_label(const std::string& text) {
    if (g_indicator) app_indicator_set_label(g_indicator, text.c_str(), text.c_str());
}

void set_tray_visible(bool visible) {
    if (g_indicator)
        app_indicator_set_status(g_indicator, visible ? APP_INDICATOR_STATUS_ACTIVE : APP_INDICATOR_STATUS_PASSIVE);
}

}  // namespace platform::gtk
