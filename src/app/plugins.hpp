// The shell's plug-ins as far as the page reaches them. Every granted key is
// answered; what needs the platform goes through the hooks below, which the
// shell fills, and where a shell has no such thing (a window, a tray icon, a
// menu) the answer is a text that says so. The SQL bridge alone is granted
// but deliberately not built, so the page can never run raw SQL: its keys
// fail with the not-found text.
#pragma once

#include <atomic>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "app/autostart_hooks.hpp"
#include "app/grant_check.hpp"
#include "app/plugin_resources.hpp"
#include "dispatch/dispatcher.hpp"

namespace app {

// The answers of a shell that lacks the thing asked for.
namespace plugin_texts {
// The headless shell has no window: its page is a tab of someone else's
// browser, whose size, place and state the back end cannot know. So every
// window and webview command answers this one text there, the harmless
// queries included, rather than values that would be made up.
inline constexpr std::string_view kNoWindow = "このシェルにはウィンドウがないため、ウィンドウとウェブビューのことには答えられません";
inline constexpr std::string_view kNoTray = "このシェルにはトレイアイコンがないため、トレイのことには答えられません";
inline constexpr std::string_view kNoMenu = "このアプリでは、ページからメニューを作ったり操作したりはできません";
inline constexpr std::string_view kNoEventRoute = "このシェルにはページへイベントを届ける道がありません";
inline constexpr std::string_view kNoImageReader = "このシェルでは画像を読み込めません";
inline constexpr std::string_view kNoAutostart = "このシェルには自動起動の仕組みがありません";
}  // namespace plugin_texts

// Delivers one event to every listener of the page, the way the shell
// reaches its page; callable from any thread.
using EmitHook = std::function<void(std::string_view event, const base::Json& payload)>;

// The window (or webview) commands of a shell that has a window, by command
// name and with the page's arguments; nothing when it lacks the command.
using WindowHook =
    std::function<std::optional<dispatch::Reply>(std::string_view command, const dispatch::CallBody& body)>;

// Encoded image bytes (PNG, JPEG, ICO, ...) to RGBA pixels, or the reader's
// error text.
using ImageReader = std::function<std::expected<Image, std::string>(std::span<const std::uint8_t> encoded)>;

// The shell's one tray icon ("main-tray"); empty in a shell without one.
struct TrayHooks {
    std::function<void(const std::string& text)> set_tooltip;
    std::function<void(const std::string& text)> set_title;  // the text beside the icon
    std::function<void(bool visible)> set_visible;
};

struct Plugins {
    // Ids handed out by "plugin:event|listen"; the page's bridge keeps the
    // handlers and the shell delivers to it through `emit`.
    std::atomic<std::uint64_t> next_listener_id{1};
    EmitHook emit;
    WindowHook window_query;
    WindowHook webview_query;
    TrayHooks tray;
    ImageReader read_image;
    AutostartHooks autostart;
    // Images and tray handles the page holds by number.
    ResourceTable resources;
};

// Plug-ins whose calls may wait on the system (start at login writes files;
// the opener starts programs and asks the file manager over D-Bus): the
// bridge runs them on the worker pool, never on the calling thread.
bool plugin_may_wait(std::string_view plugin);

// Replies once, before it returns.
void call_plugin(Plugins& plugins, const app::Admitted& admitted, std::string_view key,
                 const dispatch::CallBody& body, dispatch::ReplyFn reply);

}  // namespace app
