// The least a desktop start of a web-view program costs: a window the size of
// ours with one web view, an empty page served from a custom scheme, and its
// script posting one message through a script message handler. When the
// message arrives, the line "first call answered" is appended to the file
// named by the only argument; desktop_start_bench waits for that line.
//
// With TORVANEL_START_TRACE set, it marks the points of the start that it
// shares with the program, as the program does (base/start_trace.hpp): set-up
// done (before the web view and window are made), window shown, first byte
// (the page served) and first script run (a script at document start posts
// it). It has no figures to paint.
#include <gtk/gtk.h>
#include <jsc/jsc.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <string_view>

#include "base/start_trace.hpp"

namespace {

constexpr const char* kScheme = "floor";
constexpr std::string_view kPage =
    "<!DOCTYPE html><html><head><meta charset=\"utf-8\"></head><body><script>"
    "window.webkit.messageHandlers.floor.postMessage('app_version');"
    "</script></body></html>";
constexpr const char* kTraceScript = "window.webkit.messageHandlers.floor.postMessage(Date.now() + ' first script run');";

const char* g_mark_path = nullptr;

void serve_page(WebKitURISchemeRequest* request, gpointer) {
    GInputStream* stream = g_memory_input_stream_new_from_data(kPage.data(), static_cast<gssize>(kPage.size()), nullptr);
    webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(kPage.size()), "text/html");
    g_object_unref(stream);
    base::start_trace::mark("first byte");
}

void on_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer) {
    char* text = jsc_value_to_string(webkit_javascript_result_get_js_value(result));
    bool page_call = text && std::string_view(text) == "app_version";
    if (!page_call && text) base::start_trace::mark_page(text);
    g_free(text);
    if (!page_call) return;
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
    base::start_trace::mark("set-up done");

    webkit_web_context_register_uri_scheme(webkit_web_context_get_default(), kScheme, serve_page, nullptr, nullptr);
    WebKitUserContentManager* content = webkit_user_content_manager_new();
    // Connected before the name is registered, so no message can come first.
    g_signal_connect(content, "script-message-received::floor", G_CALLBACK(on_message), nullptr);
    webkit_user_content_manager_register_script_message_handler(content, "floor");
    if (base::start_trace::on()) {
        WebKitUserScript* script = webkit_user_script_new(kTraceScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                          WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
        webkit_user_content_manager_add_script(content, script);
        webkit_user_script_unref(script);
    }
    GtkWidget* view = webkit_web_view_new_with_user_content_manager(content);
    g_object_unref(content);

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), "start floor");
    gtk_window_set_default_size(GTK_WINDOW(window), 1280, 800);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    g_signal_connect(window, "map-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer) -> gboolean {
                         base::start_trace::mark("window shown");
                         return FALSE;
                     }),
                     nullptr);
    gtk_container_add(GTK_CONTAINER(window), view);
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "floor://localhost/");
    gtk_widget_show_all(window);
    gtk_main();
    return 0;
}
