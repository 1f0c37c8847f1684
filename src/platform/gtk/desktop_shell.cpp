#include "platform/gtk/desktop_shell.hpp"

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <chrono>
#include <expected>
#include <filesystem>
#include <future>
#include <memory>
#include <thread>

#include "app/bridge.hpp"
#include "app/data_store_start.hpp"
#include "app/first_run_autostart.hpp"
#include "app/mf_fetch_tasks.hpp"
#include "app/quit.hpp"
#include "dispatch/context.hpp"
#include "shell/app_config.hpp"
#include "shell/openers.hpp"
#include "app/tray_tooltip.hpp"
#include "base/start_trace.hpp"
#include "net/http_client.hpp"
#include "shell/window_geometry.hpp"
#include "platform/gtk/main_thread.hpp"
#include "platform/gtk/plugin_hooks.hpp"
#include "platform/gtk/start_trace_view.hpp"
#include "platform/gtk/tray.hpp"
#include "platform/gtk/web_view.hpp"
#include "platform/linux/autostart.hpp"
#include "platform/linux/single_instance.hpp"

namespace platform::gtk {

namespace {

namespace fs = std::filesystem;

// Brings the window back: shown, unminimised, focused.
void bring_back(GtkWindow* window) {
    gtk_widget_show(GTK_WIDGET(window));
    gtk_window_deiconify(window);
    gtk_window_present(window);
}

std::string working_dir() {
    std::error_code ec;
    auto p = fs::current_path(ec);
    return ec ? std::string() : p.string();
}

shell::Monitor monitor_of(GdkMonitor* m) {
    GdkRectangle area;
    gdk_monitor_get_workarea(m, &area);
    double scale = gdk_monitor_get_scale_factor(m);
    // GDK gives application (logical) pixels; the placement works in physical ones.
    return {area.x * scale, area.y * scale, area.width * scale, area.height * scale, scale};
}

// What the window manager's frame adds to the window's own (client) size. A
// hidden window has no frame but gets the same one again when shown, so it
// counts with the frame it had when last shown: nothing before it was first
// framed, and nothing without a window manager.
struct FrameSize {
    int width = 0;
    int height = 0;
};

FrameSize frame_size(GtkWindow* window) {
    static FrameSize last_shown;  // of the one main window, on the GTK thread
    GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window));
    if (!gdk || !gtk_widget_get_mapped(GTK_WIDGET(window))) return last_shown;
    GdkRectangle frame;
    gdk_window_get_frame_extents(gdk, &frame);
    int width = 0, height = 0;
    gdk_window_get_geometry(gdk, nullptr, nullptr, &width, &height);
    last_shown = {std::max(0, frame.width - width), std::max(0, frame.height - height)};
    return last_shown;
}

// The outer frame in GDK's (application) pixels. A hidden window stands where
// its frame's corner was and will be again.
GdkRectangle outer_rect(GtkWindow* window, GdkWindow* gdk) {
    FrameSize frame = frame_size(window);
    GdkRectangle outer;
    if (gtk_widget_get_mapped(GTK_WIDGET(window))) {
        gdk_window_get_frame_extents(gdk, &outer);
        return outer;
    }
    gdk_window_get_origin(gdk, &outer.x, &outer.y);
    gdk_window_get_geometry(gdk, nullptr, nullptr, &outer.width, &outer.height);
    outer.width += frame.width;
    outer.height += frame.height;
    return outer;
}

// GTK sizes the client window but places the frame's corner (north-west
// gravity), so only the size needs the frame taken off.
void give_outer_geometry(GtkWindow* window, const shell::WindowGeometry& outer) {
    FrameSize frame = frame_size(window);
    gtk_window_resize(window, std::max(1, static_cast<int>(outer.w) - frame.width),
                      std::max(1, static_cast<int>(outer.h) - frame.height));
    gtk_window_move(window, static_cast<int>(outer.x), static_cast<int>(outer.y));
}

void restore_geometry(GtkWindow* window) {
    gtk_widget_realize(GTK_WIDGET(window));
    GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window));
    std::vector<shell::Monitor> monitors;
    for (int i = 0; i < gdk_display_get_n_monitors(display); ++i)
        monitors.push_back(monitor_of(gdk_display_get_monitor(display, i)));
    std::optional<shell::Monitor> own;
    if (GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window)))
        if (GdkMonitor* m = gdk_display_get_monitor_at_window(display, gdk)) own = monitor_of(m);
    auto path = shell::window_geometry_path();
    std::optional<shell::WindowGeometry> remembered = path ? shell::read_window_file(*path) : std::nullopt;
    auto place = shell::place_main_window(remembered, monitors, own);
    if (!place) return;
    give_outer_geometry(window, *place);
    // The frame's size is known only once the window manager has framed the
    // window, which it does when the window is first shown: then the size is
    // given again, less the frame.
    g_signal_connect_data(window, "map-event", G_CALLBACK(+[](GtkWidget* w, GdkEvent*, gpointer wanted) -> gboolean {
                              give_outer_geometry(GTK_WINDOW(w), *static_cast<shell::WindowGeometry*>(wanted));
                              g_signal_handlers_disconnect_by_data(w, wanted);
                              return FALSE;
                          }),
                          new shell::WindowGeometry(*place),
                          [](gpointer wanted, GClosure*) { delete static_cast<shell::WindowGeometry*>(wanted); },
                          GConnectFlags{});
}

void save_geometry(GtkWindow* window, shell::WindowEvent event) {
    GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window));
    auto path = shell::window_geometry_path();
    if (!gdk || !path) return;
    GdkRectangle frame = outer_rect(window, gdk);
    double scale = gdk_window_get_scale_factor(gdk);
    shell::PhysicalRect outer{frame.x * scale, frame.y * scale, frame.width * scale, frame.height * scale};
    if (auto g = shell::geometry_to_save(event, scale, outer)) (void)shell::write_window_file(*path, *g);
}

struct Shell {
    GtkWindow* window = nullptr;
    WebKitWebView* view = nullptr;
};

// The installed icon of the program's name when the icon theme has one; the
// program's own picture otherwise (a copy started from its build folder).
void set_window_icon(GtkWindow* window, const std::string& name) {
    if (gtk_icon_theme_has_icon(gtk_icon_theme_get_default(), name.c_str())) {
        gtk_window_set_icon_name(window, name.c_str());
        return;
    }
    auto& icon = shell::app_config().default_window_icon;
    if (icon.size() != 16 * 16 * 4) return;
    GdkPixbuf* pixbuf =
        gdk_pixbuf_new_from_data(icon.data(), GDK_COLORSPACE_RGB, TRUE, 8, 16, 16, 16 * 4, nullptr, nullptr);
    gtk_window_set_icon(window, pixbuf);
    g_object_unref(pixbuf);
}

// The tray's "終了", SIGTERM and SIGINT: the work under way is stopped, not
// waited for, and the main loop ends.
void quit() {
    app::begin_quit();
    gtk_main_quit();
}

// The signals reach the main loop as its own events, so that nothing runs
// inside a signal handler.
void quit_on_signals() {
    for (int signal : {SIGTERM, SIGINT})
        g_unix_signal_add(signal, [](gpointer) -> gboolean {
            quit();
            return G_SOURCE_REMOVE;
        }, nullptr);
}

std::expected<void, std::string> enable_autostart() {
    auto exe = linux_desktop::running_executable();
    if (!exe) return std::unexpected(exe.error());
    return linux_desktop::autostart::enable(*exe);
}

}  // namespace

bool display_available() {
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) return false;
    gdk_set_allowed_backends("x11");
    // Both parts of the window's class (and a Wayland app id) name the
    // program as its menu entry does, so a dock groups the window with it.
    std::string id(shell::app_config().identifier);
    g_set_prgname(id.c_str());
    gdk_set_program_class(id.c_str());
    if (!gtk_init_check(nullptr, nullptr)) return false;
    // The toolkit's start sets the class again from the program's name, with
    // its first letter in upper case; the class is the name as it is.
    gdk_set_program_class(id.c_str());
    return true;
}

int run_desktop(const DesktopStart& start, const app::DataStoreStart& data_store, app::Bridge& bridge,
                std::string& error) {
    const auto& cfg = shell::app_config();
    const store::AppState& state = data_store.state();
    auto shell = std::make_shared<Shell>();
    // A store that cannot be made ready is why the start failed, whatever
    // else went wrong meanwhile.
    auto failed = [&data_store, &error](std::string why) {
        if (const auto& prepared = data_store.outcome(); !prepared) why = prepared.error();
        error = std::move(why);
        return 101;
    };

    // One running copy: a second launch hands over to the first and ends,
    // waiting for as long as the first lives and has not answered.
    linux_desktop::InstanceOutcome outcome = linux_desktop::InstanceOutcome::First;
    auto guard = linux_desktop::SingleInstance::start(
        linux_desktop::instance_folder(start.config_dir), cfg.identifier, working_dir(), start.args,
        [shell](std::string, std::vector<std::string>) {
            // The first process answers the hand-over once its main thread has
            // taken it, so the second one ends only after the window came back.
            auto done = std::make_shared<std::promise<void>>();
            auto taken = done->get_future();
            post_to_main([shell, done] {
                if (shell->window) bring_back(shell->window);
                done->set_value();
            });
            taken.wait_for(std::chrono::seconds(1));
        },
        outcome);
    if (!guard) return failed(guard.error());
    if (outcome == linux_desktop::InstanceOutcome::HandedOver) return 0;
    if (start.hold_folder && !start.hold_folder()) return 101;
    // From here on the main loop will run; a signal before it does is taken
    // once it runs.
    quit_on_signals();

    // The main window and its page.
    base::start_trace::mark("set-up done");
    shell->window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
    trace_window_shown(GTK_WIDGET(shell->window));
    std::string title(cfg.main_window_title);
    gtk_window_set_title(shell->window, title.c_str());
    gtk_window_set_default_size(shell->window, static_cast<int>(cfg.main_window.width),
                                static_cast<int>(cfg.main_window.height));
    gtk_window_set_position(shell->window, GTK_WIN_POS_CENTER);
    gtk_window_set_resizable(shell->window, TRUE);
    gtk_widget_set_name(GTK_WIDGET(shell->window), std::string(cfg.main_window_label).c_str());
    set_window_icon(shell->window, std::string(cfg.identifier));

    fs::path data_home = std::getenv("XDG_DATA_HOME") && *std::getenv("XDG_DATA_HOME")
                             ? fs::path(std::getenv("XDG_DATA_HOME"))
                             : fs::path(std::getenv("HOME") ? std::getenv("HOME") : "/tmp") / ".local/share";
    fs::path cache_home = std::getenv("XDG_CACHE_HOME") && *std::getenv("XDG_CACHE_HOME")
                              ? fs::path(std::getenv("XDG_CACHE_HOME"))
                              : fs::path(std::getenv("HOME") ? std::getenv("HOME") : "/tmp") / ".cache";
    std::string app_id(cfg.identifier);
    WebViewOptions view_options{(data_home / app_id / "webview").string(), (cache_home / app_id / "webview").string(),
                                [](const std::string& url) { (void)shell::open_in_browser(url); }};
    shell->view = create_web_view(bridge, view_options);
    gtk_container_add(GTK_CONTAINER(shell->window), GTK_WIDGET(shell->view));
    fill_desktop_hooks(*bridge.plugins, shell->window, shell->view);

    // Close to tray: a close request hides the window and is refused; the
    // work under way goes on.
    g_signal_connect(shell->window, "delete-event", G_CALLBACK(+[](GtkWidget* w, GdkEvent*, gpointer) -> gboolean {
                         save_geometry(GTK_WINDOW(w), shell::WindowEvent::close_requested);
                         gtk_widget_hide(w);
                         return TRUE;
                     }),
                     nullptr);

    // The calls wait for the store and for start at login's first switch,
    // which the page's switch shows.
    std::promise<bool> set_up;
    std::shared_future<bool> set_up_done = set_up.get_future().share();
    bridge.dispatcher->hold_until(set_up_done);

    // The accounting fetches run beside the window; each refreshes the
    // tray's text from its own thread, the change itself made on this one.
    app::MfFetchTasks fetches(state, [state](bool sample_ended) {
        auto text = app::read_tray_tooltip(state, sample_ended);
        post_to_main([text] { set_tray_tooltip(text); });
        if (sample_ended) emit_to_every_page(app::kDataStateEvent, base::Json(nullptr));
    });
    // A fetch asked for before the store is ready (the menu is there first)
    // waits for it here, as the whole start once did.
    TrayActions actions{[shell] { bring_back(shell->window); },
                        [&fetches, set_up_done] {
                            if (set_up_done.get()) fetches.fetch_now();
                        },
                        quit};
    fs::path runtime_dir = linux_desktop::instance_folder(start.config_dir);
    if (auto tray_error = create_tray(actions, runtime_dir.string()); !tray_error.empty()) return failed(tray_error);
    // Once the store is ready: the first run's start at login, then the
    // tray's text and the daily fetch. A store that cannot be made ready
    // ends the main loop. The promise outlives the main loop, so the tray's
    // fetch above always finds it.
    std::jthread setting_up([&data_store, &set_up, &fetches, state] {
        bool ready = data_store.outcome().has_value();
        if (ready) app::first_run_autostart(enable_autostart);
        set_up.set_value(ready);
        if (!ready) {
            quit_main_loop();
            return;
        }
        auto text = app::read_tray_tooltip(state);
        post_to_main([text] { set_tray_tooltip(text); });
        fetches.start_daily();
    });

    restore_geometry(shell->window);
    // Moves and resizes come in bursts while the user drags: the file is
    // written once the window has been still for a moment.
    g_signal_connect(shell->window, "configure-event", G_CALLBACK(+[](GtkWidget* w, GdkEvent*, gpointer) -> gboolean {
                         static guint pending = 0;
                         if (pending) g_source_remove(pending);
                         pending = g_timeout_add(
                             300,
                             [](gpointer window) -> gboolean {
                                 pending = 0;
                                 save_geometry(GTK_WINDOW(window), shell::WindowEvent::moved);
                                 return G_SOURCE_REMOVE;
                             },
                             w);
                         return FALSE;
                     }),
                     nullptr);

    load_start_page(shell->view);
    gtk_widget_show(GTK_WIDGET(shell->view));
    if (!start.hidden) gtk_widget_show(GTK_WIDGET(shell->window));

    gtk_main();
    // Nothing the program still does may hold its end back on the network
    // (a fetch, a connection waiting for its callback), also when the loop
    // ended for another reason than a quit (a store that failed, a restart).
    net::abort_requests(true);
    setting_up.join();
    clear_desktop_hooks(*bridge.plugins);
    if (!data_store.outcome()) return failed({});
    return 0;
}

}  // namespace platform::gtk
