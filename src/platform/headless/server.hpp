// The headless shell: the page and the bridge on 127.0.0.1 only.
#pragma once

#include <functional>
#include <string>
#include <string_view>

// Taken by reference only: their headers stay with the callers.
namespace app {
struct Bridge;
}

namespace platform::headless {

class EventHub;

struct Options {
    int port = 0;  // 0 picks a free one
    // Runs once a stop is asked for, before the server waits for the calls
    // under way: it tells them to end (a call that waits on the network
    // would otherwise hold the stop back).
    std::function<void()> on_stopping;
};

// SIGINT and SIGTERM end the server; safe to call more than once.
void install_stop_handler();

// Serves until SIGINT or SIGTERM. `started` gets the address line once the
// port is bound. The exit status: 0 on a normal end; on failure the message
// goes to `error` and the result is 101.
int serve(const Options& options, const app::Bridge& bridge, EventHub& events,
          const std::function<void(const std::string& address)>& started, std::string& error);

// "<script>BRIDGE</script>" put before the page's first script: right after
// the opening head tag, or at the very start when there is none.
std::string inject_bridge(std::string html, std::string_view script);

}  // namespace platform::headless
