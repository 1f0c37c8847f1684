/*
 * Marks moments of the start: one from the window's map-event, the others from a script injected
 * into the page, which posts text back through a WebKit message handler. With tracing off both
 * entry points return at once, so no signal, script or handler is added.
 */
#include "platform/gtk/start_trace_view.hpp"

#include <gtk/gtk.h>
#include <jsc/jsc.h>
#include <webkit2/webkit2.h>

#include "base/start_trace.hpp"

namespace platform::gtk {

namespace {

// The script and the signal detail below spell this name out again; all three must match, or the
// page's marks never arrive.
constexpr const char* kHandler = "torvanelStartTrace";

// The money painter announces the first figures it wrote into the card with
// `torvanel:money` (its placeholder and empty painting come before them);
// the screen is painted with them on the next animation frame.
constexpr const char* kScript = R"JS(
(function () {
  if (location.protocol !== 'torvanel:') return;
  const post = function (name) { window.webkit.messageHandlers.torvanelStartTrace.postMessage(Date.now() + ' ' + name); };
  post('first script run');
  document.addEventListener('torvanel:money', function () {
    requestAnimationFrame(function () { post('first screen painted'); });
  }, { once: true });
})();
)JS";

// The text is the page's own clock in milliseconds and the mark's name, as in "1000 first script
// run", so the message's travel time does not count.
void on_trace_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer) {
    char* text = jsc_value_to_string(webkit_javascript_result_get_js_value(result));
    if (text) base::start_trace::mark_page(text);
    g_free(text);
}

}  // namespace

void trace_window_shown(GtkWidget* window) {
    if (!base::start_trace::on()) return;
    g_signal_connect(window, "map-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer) -> gboolean {
                         base::start_trace::mark("window shown");
                         // FALSE lets later map-event handlers run too, such as the one that
                         // corrects the window's size for its frame.
                         return FALSE;
                     }),
                     nullptr);
}

void trace_page_start(WebKitUserContentManager* content) {
    if (!base::start_trace::on()) return;
    WebKitUserScript* script = webkit_user_script_new(kScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
    // Connected before the handler is registered, so no message can arrive unheard.
    g_signal_connect(content, "script-message-received::torvanelStartTrace", G_CALLBACK(on_trace_message), nullptr);
    webkit_user_content_manager_register_script_message_handler(content, kHandler);
}

}  // namespace platform::gtk
