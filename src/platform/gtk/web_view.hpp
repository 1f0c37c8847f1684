// The main window's web view: the embedded page on torvanel://localhost/,
// the bridge injected at document start, page calls through a script
// message handler with reply, and navigation kept on the program's origin.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "app/bridge.hpp"
#include "base/json.hpp"

// WebKit's own handle, declared as WebKit does; its header stays with the
// files that call WebKit.
typedef struct _WebKitWebView WebKitWebView;

namespace platform::gtk {

inline constexpr const char* kScheme = "torvanel";
inline constexpr const char* kStartUrl = "torvanel://localhost/";

struct WebViewOptions {
    std::string data_dir;   // local storage and the rest of the web view's data, kept between runs
    std::string cache_dir;
    std::function<void(const std::string& url)> open_externally;  // links handed to the system browser
};

// Builds the web view (not yet loaded). Calls go to `bridge` with the
// window label "main"; replies come back on the GTK thread.
WebKitWebView* create_web_view(const app::Bridge& bridge, const WebViewOptions& options);

// Loads the embedded page at kStartUrl.
void load_start_page(WebKitWebView* view);

// Sends an event to the page's listeners; call on the GTK thread.
void emit_to_page(WebKitWebView* view, std::string_view event, const base::Json& payload);

// Sends an event to the page of every web view that exists when the GTK
// thread takes it; callable from any thread.
void emit_to_every_page(std::string_view event, const base::Json& payload);

}  // namespace platform::gtk
