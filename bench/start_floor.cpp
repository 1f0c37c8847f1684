// The least a desktop start of a web-view program costs: a window the size of
// ours with one web view, an empty page served from a custom scheme, and its
// script posting one message through a script message handler. When the
// message arrives, the line "first call answered" is appended to the file
// named by the only argument; desktop_start_bench waits for that line.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <string_view>

namespace {

constexpr const char* kScheme = "floor";
constexpr std::string_view kPage =
    "<!DOCTYPE html><html><head><meta charset=\"utf-8\"></head><body><script>"
    "window.webkit.messageHandlers.floor.postMessage('app_version');"
    "</script></body></html>";

const char* g_mark_path = nullptr;

void serve_page(WebKitURISchemeRequest* request, gpointer) {
    GInputStream* stream = g_memory_input_stream_new_from_data(kPage.data(), static_cast<gssize>(kPage.size()), nullptr);
    webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(kPage.size()), "text/html");
    g_object_unref(stream);
}

void on_message(WebKitUserContentManager*, WebKitJavascriptResult*, gpointer) {
    static bool marked = false;
    if (marked) return;
    marked = true;
    if (FILE* mark = std::fopen(g_mark_path, "a")) {
        std::fputs("first call answered\n", mark);
        std::fclose(mark);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s MARK_FILE\n", argv[0]);
        return 2;
    }
    g_mark_path = argv[1];
    gtk_init(&argc, &argv);

    webkit_web_context_register_uri_scheme(webkit_web_context_get_default(), kScheme, serve_page, nullptr, nullptr);
    WebKitUserContentManager* content = webkit_user_content_manager_new();
    // Connected before the name is registered, so no message can come first.
    g_signal_connect(content, "script-message-received::floor", G_CALLBACK(on_message), nullptr);
    webkit_user_content_manager_register_script_message_handler(content, "floor");
    GtkWidget* view = webkit_web_view_new_with_user_content_manager(content);
    g_object_unref(content);

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), "start floor");
    gtk_window_set_default_size(GTK_WINDOW(window), 1280, 800);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    gtk_container_add(GTK_CONTAINER(window), view);
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "floor://localhost/");
    gtk_widget_show_all(window);
    gtk_main();
    return 0;
}
