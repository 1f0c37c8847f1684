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
    std::string path = (std::filesystem::path(dir) / "torvanel-tray.png").string();
    gboolean ok = gdk_pixbuf_save(pixbuf, path.c_str(), "png", &error, nullptr);
    g_object_unref(pixbuf);
    if (!ok) {
        std::string text = error ? error->message : "icon not written";
        if (error) g_error_free(error);
        return text;
    }
    return "";
}

}  // namespace

std::string create_tray(const TrayActions& actions, const std::string& icon_dir) {
    if (auto error = write_icon(icon_dir); !error.empty()) return error;
    g_actions = new TrayActions(actions);
    g_indicator = app_indicator_new("main-tray", "torvanel-tray", APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
    if (!g_indicator) return "tray icon not created";
    app_indicator_set_icon_theme_path(g_indicator, icon_dir.c_str());
    app_indicator_set_icon_full(g_indicator, "torvanel-tray", "トルヴァネル");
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
