#include "platform/gtk/start_trace_view.hpp"

#include <gtk/gtk.h>
#include <jsc/jsc.h>
#include <webkit2/webkit2.h>

#include "base/start_trace.hpp"

namespace platform::gtk {

namespace {

constexpr const char* kHandler = "torvanelStartTrace";

// The money painter writes the card three times at the start: the parser puts
// in its placeholder, the empty painting writes it again just before the
// money call is sent, and the answer is painted last. Only writes after the
// call was sent count, so the bridge's messages are watched for it.
constexpr const char* kScript = R"JS(
(function () {
  if (location.protocol !== 'torvanel:') return;
  const handlers = window.webkit.messageHandlers;
  const post = function (name) { handlers.torvanelStartTrace.postMessage(Date.now() + ' ' + name); };
  post('first script run');
  let asked = false;
  const card = new MutationObserver(function (changes) {
    if (!asked) return;
    if (!changes.some(function (c) { return c.target.id === 'm-sales' || (c.target.parentElement && c.target.parentElement.id === 'm-sales'); })) return;
    card.disconnect();
    requestAnimationFrame(function () { post('first screen painted'); });
  });
  card.observe(document, { subtree: true, childList: true, characterData: true });
  const handler = Object.getPrototypeOf(handlers.torvanel);
  const send = handler.postMessage;
  handler.postMessage = function (message) {
    if (!asked && typeof message === 'string' && message.startsWith('{"cmd":"metrics_money"')) {
      card.takeRecords();
      asked = true;
    }
    return send.apply(this, arguments);
  };
})();
)JS";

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
    g_signal_connect(content, "script-message-received::torvanelStartTrace", G_CALLBACK(on_trace_message), nullptr);
    webkit_user_content_manager_register_script_message_handler(content, kHandler);
}

}  // namespace platform::gtk
