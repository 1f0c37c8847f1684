#include "run.hpp"

#include <pthread.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include "shell/app_config.hpp"
#include "shell/assets.hpp"
#include "shell/grants.hpp"
#include "app/command_table.hpp"
#include "app/bridge.hpp"
#include "base/files.hpp"
#include "base/json.hpp"
#include "base/logging.hpp"
#include "app/data_store_start.hpp"
#include "app/leftover_sweep.hpp"
#include "app/mf_fetch_tasks.hpp"
#include "app/plugin_commands.hpp"
#include "app/quit.hpp"
#include "launch_options.hpp"
#include "net/http_client.hpp"
#include "platform/gtk/desktop_shell.hpp"
#include "platform/gtk/image_reader.hpp"
#include "platform/gtk/main_thread.hpp"
#include "platform/gtk/web_view.hpp"
#include "platform/headless/event_hub.hpp"
#include "platform/headless/server.hpp"
#include "platform/linux/autostart_hooks.hpp"
#include "platform/linux/folder_lock.hpp"
#include "platform/linux/page_fonts.hpp"
#include "updater/previous_program.hpp"

namespace program {

namespace {

// The built-in configuration, the embedded page and the grant table are
// brought up once, on a short-lived thread with an 8 MiB stack.
bool build_context(std::string& error) {
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, 8u << 20);
    bool ok = false;
    pthread_t thread;
    int rc = pthread_create(
        &thread, &attr,
        [](void* result) -> void* {
            shell::app_config();
            app::grant_table();
            *static_cast<bool*>(result) = shell::asset_bytes("/index.html").has_value();
            return nullptr;
        },
        &ok);
    pthread_attr_destroy(&attr);
    if (rc != 0) {
        error = std::string("unable to create thread with 8MiB stack: ") + std::strerror(rc);
        return false;
    }
    pthread_join(thread, nullptr);
    if (!ok) error = "building the application context failed";
    return ok;
}

// Restart after an update: the executable that asked, kept until the shell
// has cleaned up and `run` has returned.
std::mutex g_restart_mutex;
std::optional<std::string> g_restart_into;
// The arguments a restart passes on, for an end that overran its bound.
char** g_argv = nullptr;

// The end of a quit that the shell did not finish in time: as main's own.
void end_overrun(int status) {
    std::fflush(nullptr);
    ::_exit(restart_if_asked(status, g_argv));
}

void ask_restart(const std::string& executable) {
    std::lock_guard lock(g_restart_mutex);
    g_restart_into = executable;
}

// Once this program is up, the one an update kept in case this one could
// not start is no longer needed.
void drop_previous_program() {
    if (auto exe = base::files::running_executable()) updater::drop_previous(*exe);
}

int serve_headless(const LaunchOptions& options, const store::AppState& state, app::Bridge& bridge,
                   shell::AppHandle& handle) {
    // Shared with the handle's hooks: a call still running when the server
    // has gone may still send an event.
    auto events = std::make_shared<platform::headless::EventHub>();
    handle.emit = [events](std::string_view name, const base::Json& payload) {
        events->publish(name, base::write_json(payload));
    };
    // The page's own events go out on its event stream like the program's.
    bridge.plugins->emit = handle.emit;
    handle.restart = [events](const std::string& executable) {
        ask_restart(executable);
        // The page hears the last event before the server goes.
        events->wait_delivered(2000);
        // The server ends the way SIGTERM ends it.
        std::raise(SIGTERM);
    };
    // The daily accounting fetch runs here as on the desktop; one that ended
    // the sample tells the open page. It stops before the server's events.
    app::MfFetchTasks fetches(state, [&handle](bool sample_ended) {
        if (sample_ended && handle.emit) handle.emit(app::kDataStateEvent, base::Json(nullptr));
    });
    fetches.start_daily();
    std::string error;
    // Nothing the program still does may hold its end back: not the
    // network (a fetch, a connection waiting for its callback), not a long
    // read or write.
    int status = platform::headless::serve(
        {options.port, [] { app::begin_quit(); }}, bridge, *events,
        [](const std::string& address) {
            // Scripts read the first line; the rest is for the person at
            // the terminal.
            std::printf("torvanel: serving %s\n"
                        "  上のアドレスをブラウザで開いてください。アドレスは起動のたびに変わります。\n"
                        "  終了するには Ctrl+C を押してください。\n",
                        address.c_str());
            std::fflush(stdout);
            drop_previous_program();
        },
        error);
    bridge.plugins->emit = nullptr;
    if (status != 0) std::fprintf(stderr, "torvanel: error while running the application: %s\n", error.c_str());
    return status;
}

}  // namespace

int run(int argc, char** argv) {
    base::init_logging();
    g_argv = argv;
    app::set_quit_end(end_overrun);
    std::vector<std::string> args(argv, argv + argc);
    std::string error;
    auto options = read_launch_options(args, error);
    if (!options) {
        std::fprintf(stderr, "torvanel: %s\n", error.c_str());
        return 101;
    }
    // Before any thread: it sets the environment the web view's processes
    // start with.
    if (!options->headless) platform::linux_desktop::use_page_fonts(std::getenv("XDG_RUNTIME_DIR"));
    // The data store is made ready beside everything below; the calls wait
    // for it, nothing else does.
    auto data_store = app::DataStoreStart::begin();
    if (!data_store) {
        std::fprintf(stderr, "Failed to setup app: %s\n", data_store.error().c_str());
        return 101;
    }
    const store::AppState& state = (*data_store)->state();
    if (!build_context(error)) {
        std::fprintf(stderr, "torvanel: %s\n", error.c_str());
        return 101;
    }
    // Beside the start, never in its way; it is asked to stop (and waited
    // for) when `run` returns.
    std::jthread sweep(app::sweep_leftovers);
    bool desktop = !options->headless && platform::gtk::display_available();
    if (!desktop) platform::headless::install_stop_handler();

    // A store that could not be made ready ends the start with its reason,
    // before anything else that went wrong meanwhile.
    auto store_failed = [&data_store] {
        const auto& outcome = (*data_store)->outcome();
        if (!outcome) std::fprintf(stderr, "Failed to setup app: %s\n", outcome.error().c_str());
        return !outcome;
    };
    // The configuration folder is this program's for as long as it runs: a
    // start on a folder that a running program holds ends here, before it
    // serves anything. The lock goes last, after everything that works on
    // the folder has stopped.
    std::optional<base::files::FileLock> folder_lock;
    auto hold_folder = [&folder_lock, &store_failed,
                        folder = std::filesystem::path(state.db_path).parent_path().string()] {
        auto lock = platform::linux_desktop::hold_config_folder(folder);
        if (!lock) {
            if (!store_failed()) std::fprintf(stderr, "torvanel: %s\n", lock.error().c_str());
            return false;
        }
        folder_lock = std::move(*lock);
        return true;
    };
    shell::AppHandle handle;
    dispatch::Dispatcher dispatcher(app::command_table(), {&state, &handle});
    dispatcher.hold_until((*data_store)->ready());
    app::Plugins plugins;
    plugins.autostart = platform::linux_desktop::autostart_hooks();
    // Reading images needs no display: both shells have it.
    plugins.read_image = platform::gtk::read_image;
    app::Bridge bridge{&dispatcher, &plugins};

    // Without a display the program still serves its page, headless, once
    // the store is ready.
    if (!desktop) {
        if (store_failed()) return 101;
        return hold_folder() ? serve_headless(*options, state, bridge, handle) : 101;
    }

    handle.emit = [](std::string_view name, const base::Json& payload) {
        platform::gtk::emit_to_every_page(name, payload);
    };
    handle.restart = [](const std::string& executable) {
        ask_restart(executable);
        platform::gtk::quit_main_loop();
    };
    // The desktop holds the folder once it is the running copy: a second
    // desktop start hands over to the first instead.
    // Runs once the main loop runs, that is once the window is up.
    platform::gtk::post_to_main(drop_previous_program);
    auto dir = shell::config_dir();
    platform::gtk::DesktopStart start{options->hidden, args, dir ? *dir : std::string(), hold_folder};
    int status = platform::gtk::run_desktop(start, **data_store, bridge, error);
    if (status != 0 && !error.empty()) std::fprintf(stderr, "Failed to setup app: %s\n", error.c_str());
    return status;
}

int restart_if_asked(int status, char** argv) {
    // Held through the restart and taken once: the end of a quit that overran
    // its bound and main's own end may both come here. The second waits, and
    // is gone with the process when the first one's exec succeeds; were both
    // to restart, the one that found the previous program already put back
    // would end the process that the other was bringing it back in.
    std::lock_guard lock(g_restart_mutex);
    if (!g_restart_into) return status;
    const std::string executable = *std::exchange(g_restart_into, std::nullopt);
    std::fprintf(stderr, "torvanel: %s\n", updater::restart_into(executable, argv).c_str());
    return 1;
}

}  // namespace program
