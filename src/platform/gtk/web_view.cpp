#include "platform/gtk/web_view.hpp"

#include <gtk/gtk.h>
#include <jsc/jsc.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/assets.hpp"
#include "app/grant_check.hpp"
#include "platform/bridge_script.hpp"
#include "platform/gtk/main_thread.hpp"
#include "platform/gtk/start_trace_view.hpp"
#include "platform/linux/memory_release.hpp"
#include "base/json_read.hpp"
#include "base/start_trace.hpp"
#include "base/value_read.hpp"

namespace platform::gtk {

namespace {

struct ViewState {
    app::Bridge bridge;
    WebViewOptions options;
    WebKitWebView* view = nullptr;
};

// The web views alive now; touched on the GTK thread only.
std::vector<WebKitWebView*>& live_views() {
    static std::vector<WebKitWebView*> views;
    return views;
}

bool is_own_page(const char* uri) { return uri && g_str_has_prefix(uri, "torvanel://"); }

void serve_asset(WebKitURISchemeRequest* request, gpointer) {
    const char* path = webkit_uri_scheme_request_get_path(request);
    std::string key = shell::resolve_asset_key(path ? path : "");
    auto bytes = shell::asset_bytes(key);
    if (!bytes) {
        GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "asset unreadable");
        webkit_uri_scheme_request_finish_error(request, error);
        g_error_free(error);
        return;
    }
    // The view reads the decompressed bytes where they are; they go with the stream.
    auto* kept = new std::string(std::move(*bytes));
    auto size = static_cast<gint64>(kept->size());
    GBytes* data = g_bytes_new_with_free_func(kept->data(), kept->size(),
                                              [](gpointer p) { delete static_cast<std::string*>(p); }, kept);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(data);
    std::string type(shell::content_type_for(key));
    webkit_uri_scheme_request_finish(request, stream, size, type.c_str());
    g_object_unref(stream);
    g_bytes_unref(data);
    base::start_trace::mark("first byte");
}

// The reply envelope the page's bridge unpacks: {"ok": value} or {"err": text}.
std::string envelope(const dispatch::Reply& reply) {
    if (reply) return "{\"ok\":" + *reply + "}";
    std::string out = "{\"err\":";
    base::write_string(out, reply.error());
    return out + "}";
}

using platform::linux_desktop::kLargeCallBytes;

// The page's message, {"cmd": NAME, "args": VALUE} or {"cmd": NAME,
// "bytes": [...]} for a raw body, as JSON text.
struct BridgeMessage {
    std::string cmd;
    dispatch::CallBody body;
};

// The message checked whole without building it; the arguments go on as
// their own text, a body like the headless shell's, which the command reads
// straight into its fields. Nothing when the message is no JSON, has no
// command name or has a raw body that is no byte array.
std::optional<BridgeMessage> read_message(std::string_view text) {
    base::JsonTextReader reader(text);
    if (reader.peek() != '{') return std::nullopt;
    std::optional<std::string> cmd;
    std::string_view args, bytes;  // a later copy of a key replaces the earlier
    auto walked = reader.object([&](std::string key) -> base::JsonTextReader::Step {
        if (key == "cmd") {
            auto v = reader.value();
            if (!v) return std::unexpected(std::move(v.error()));
            cmd = v->is_string() ? std::optional(v->as_string()) : std::nullopt;
            return {};
        }
        auto span = reader.skip();
        if (!span) return std::unexpected(std::move(span.error()));
        if (key == "args") args = *span;
        if (key == "bytes") bytes = *span;
        return {};
    });
    if (!walked || !reader.finish() || !cmd) return std::nullopt;
    if (bytes.starts_with('[')) {
        base::JsonTextReader element_reader(bytes);
        auto raw = base::read_bytes_text(element_reader);
        if (!raw) return std::nullopt;
        return BridgeMessage{std::move(*cmd), dispatch::RawBytes{std::move(raw->data)}};
    }
    if (args.empty()) return BridgeMessage{std::move(*cmd), base::Json(base::JsonObject{})};
    auto body = dispatch::json_text_body(std::string(args));
    if (!body) return std::nullopt;
    return BridgeMessage{std::move(*cmd), std::move(*body)};
}

gboolean on_page_call(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer data) {
    auto* state = static_cast<ViewState*>(data);
    JSCContext* context = jsc_value_get_context(value);
    auto answer = [reply, context](const dispatch::Reply& r) {
        std::string text = envelope(r);
        JSCValue* out = jsc_value_new_string(context, text.c_str());
        webkit_script_message_reply_return_value(reply, out);
        g_object_unref(out);
        webkit_script_message_reply_unref(reply);
        g_object_unref(context);
    };
    webkit_script_message_reply_ref(reply);
    g_object_ref(context);

    char* raw = jsc_value_to_string(value);
    std::string_view text = raw ? raw : "";
    auto message = read_message(text);
    const bool large = text.size() >= kLargeCallBytes;
    g_free(raw);
    if (!message) {
        answer(std::unexpected(std::string("invalid bridge message")));
        return TRUE;
    }
    // Only the page the program serves itself is its own origin.
    app::CallSite site{"main", "main", is_own_page(webkit_web_view_get_uri(state->view))};
    app::route_call(state->bridge, message->cmd, site, std::move(message->body), [answer, large](dispatch::Reply r) {
        // The memory of a large call is kept for the next one; it goes back
        // to the system once the large calls are over.
        if (large || (r ? *r : r.error()).size() >= kLargeCallBytes)
            platform::linux_desktop::release_memory_when_quiet();
        post_to_main([answer, r = std::move(r)] { answer(r); });
    });
    return TRUE;
}

bool is_external_link(const char* uri) {
    return g_str_has_prefix(uri, "http://") || g_str_has_prefix(uri, "https://") ||
           g_str_has_prefix(uri, "mailto:") || g_str_has_prefix(uri, "tel:");
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer data) {
    auto* state = static_cast<ViewState*>(data);
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
        return FALSE;
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    WebKitURIRequest* request = webkit_navigation_action_get_request(action);
    const char* uri = webkit_uri_request_get_uri(request);
    bool new_window = type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION;
    guint modifiers = webkit_navigation_action_get_modifiers(action);
    bool ctrl_or_shift = (modifiers & (GDK_CONTROL_MASK | GDK_SHIFT_MASK)) != 0;
    if (!new_window && !ctrl_or_shift && (is_own_page(uri) || g_str_has_prefix(uri, "about:"))) return FALSE;
    // A link meant for a new window (or clicked with Ctrl or Shift) goes to
    // the system browser, within the opener's scope; anything else that would
    // leave the program's origin is not followed.
    if ((new_window || ctrl_or_shift) && is_external_link(uri) && webkit_navigation_action_get_mouse_button(action) <= 1 &&
        shell::check_opener_url(uri) && state->options.open_externally)
        state->options.open_externally(uri);
    webkit_policy_decision_ignore(decision);
    return TRUE;
}

}  // namespace

WebKitWebView* create_web_view(const app::Bridge& bridge, const WebViewOptions& options) {
    auto* state = new ViewState{bridge, options};

    WebKitWebsiteDataManager* data = webkit_website_data_manager_new(
        "base-data-directory", options.data_dir.c_str(), "base-cache-directory", options.cache_dir.c_str(), nullptr);
    WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(data);
    g_object_unref(data);
    // One page served from memory, with no history to go back through:
    // nothing is worth keeping in WebKit's caches beside the page itself.
    webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    webkit_web_context_register_uri_scheme(context, kScheme, serve_asset, nullptr, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, kScheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kScheme);

    WebKitUserContentManager* content = webkit_user_content_manager_new();
    // The bridge exists only in the program's own pages.
    std::string script = "if (location.protocol === 'torvanel:') {\n" + desktop_bridge_script() + "}\n";
    WebKitUserScript* user_script = webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                           WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, user_script);
    webkit_user_script_unref(user_script);
    g_signal_connect(content, "script-message-with-reply-received::torvanel", G_CALLBACK(on_page_call), state);
    webkit_user_content_manager_register_script_message_handler_with_reply(content, "torvanel", nullptr);
    trace_page_start(content);

    auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager",
                                              content, nullptr));
    g_object_unref(context);
    g_object_unref(content);
    WebKitSettings* settings = webkit_web_view_get_settings(view);
    webkit_settings_set_enable_developer_extras(settings, FALSE);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    // The page is flat (styles, SVG charts; no 3-D, canvas, video or WebGL):
    // painted without compositing layers, its web process sets up no GL and
    // keeps no layer textures, which were more than half its memory.
    webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    state->view = view;
    g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), state);
    g_object_set_data_full(G_OBJECT(view), "torvanel-state", state, [](gpointer p) { delete static_cast<ViewState*>(p); });
    live_views().push_back(view);
    g_object_weak_ref(
        G_OBJECT(view),
        [](gpointer, GObject* gone) { std::erase(live_views(), reinterpret_cast<WebKitWebView*>(gone)); }, nullptr);
    return view;
}

void load_start_page(WebKitWebView* view) { webkit_web_view_load_uri(view, kStartUrl); }

void emit_to_page(WebKitWebView* view, std::string_view event, const base::Json& payload) {
    std::string js = "window.__torvanelDeliver && window.__torvanelDeliver(";
    base::write_string(js, event);
    js += "," + base::write_json(payload) + ");";
    webkit_web_view_evaluate_javascript(view, js.c_str(), static_cast<gssize>(js.size()), nullptr, nullptr, nullptr,
                                        nullptr, nullptr);
}

void emit_to_every_page(std::string_view event, const base::Json& payload) {
    post_to_main([event = std::string(event), payload] {
        for (WebKitWebView* view : live_views()) emit_to_page(view, event, payload);
    });
}

}  // namespace platform::gtk
