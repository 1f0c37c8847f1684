/*
 * Takes the program from its command line to a running headless server. run reads the options,
 * blocks the stop signals and prepares the data store before it builds the dispatcher and the
 * plug-ins, which the server reaches through the bridge. Bad options and a failed setup end with
 * 101; after that the exit status is the server's own.
 */
#include "lib/run.hpp"

#include <charconv>
#include <cstdio>

#include "dispatch/command_table.hpp"
#include "lib/bridge.hpp"
#include "lib/setup_app.hpp"
#include "platform/headless/server.hpp"

namespace lib {

std::optional<LaunchOptions> read_launch_options(const std::vector<std::string>& args, std::string& error) {
    LaunchOptions options;
    // The walk for "--hidden" starts with the program's own path.
    for (const std::string& a : args)
        if (a == "--hidden") options.hidden = true;
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--headless") {
            options.headless = true;
        } else if (a == "--port") {
            int port = -1;
            // A "--port" at the very end gets an empty text, which from_chars refuses, so it is an
            // error and not port 0.
            const std::string next = i + 1 < args.size() ? args[++i] : "";
            auto r = std::from_chars(next.data(), next.data() + next.size(), port);
            // The end pointer catches trailing characters: "80x" reads as 80 but stops before the
            // "x".
            if (r.ec != std::errc() || r.ptr != next.data() + next.size() || port < 0 || port > 65535) {
                error = "--port needs a number from 0 to 65535";
                return std::nullopt;
            }
            options.port = port;
        }
        // Anything else is left alone: a start at login or a hand-over may
        // bring arguments of their own.
    }
    return options;
}

int run(int argc, char** argv) {
    std::string error;
    auto options = read_launch_options(std::vector<std::string>(argv, argv + argc), error);
    if (!options) {
        std::fprintf(stderr, "torvanel: %s\n", error.c_str());
        return 101;
    }

    platform::headless::block_stop_signals();
    auto prepared = prepare_data_store();
    if (!prepared) {
        std::fprintf(stderr, "Failed to setup app: %s\n", prepared.error().c_str());
        return 101;
    }
    dispatch::AppState state = std::move(*prepared);
    dispatch::AppHandle app;
    // The dispatcher is given pointers to `state` and `app`, so both are declared first and
    // outlive it.
    dispatch::Dispatcher dispatcher(dispatch::command_table(), {&state, &app});
    Plugins plugins;
    Bridge bridge{&dispatcher, &plugins};
    platform::headless::EventHub events;

    // The desktop window is not built yet: every start serves the page
    // headless.
    int status = platform::headless::serve(
        {options->port}, bridge, events,
        [](const std::string& address) {
            std::printf("torvanel: serving %s\n", address.c_str());
            std::fflush(stdout);
        },
        error);
    if (status != 0) std::fprintf(stderr, "torvanel: error while running the application: %s\n", error.c_str());
    return status;
}

}  // namespace lib
