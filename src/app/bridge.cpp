/*
 * Sends an admitted page call down one of three ways: the dispatcher, a plug-in on the calling
 * thread, or a plug-in on a worker. `reply` is moved into just one of them, or answered here when
 * the grant check refuses.
 */
#include "app/bridge.hpp"

#include <string>

namespace app {

void route_call(const Bridge& bridge, std::string_view key, const app::CallSite& site, dispatch::CallBody body,
                dispatch::ReplyFn reply) {
    auto admitted = app::check_call(key, site);
    if (!admitted) {
        reply(std::unexpected(admitted.error()));
        return;
    }
    if (admitted->route == app::Route::OwnCommand) {
        bridge.dispatcher->invoke(key, std::move(body), std::move(reply));
        return;
    }
    if (!plugin_may_wait(admitted->plugin)) {
        call_plugin(*bridge.plugins, *admitted, key, body, std::move(reply));
        return;
    }
    // The admitted names point into `key`, which the worker outlives.
    std::string owned_key(key);
    bridge.dispatcher->run_on_workers(
        owned_key,
        [plugins = bridge.plugins, route = admitted->route, owned_key, body = std::move(body)] {
            // Split afresh so that the views point into the worker's own copy; `check_call` has
            // already split this same key, so `parts` holds a value.
            auto parts = split_plugin_key(owned_key);
            app::Admitted again{route, parts->first, parts->second};
            dispatch::Reply answer;
            // The callback writes to a local, so it has to run before `call_plugin` returns.
            call_plugin(*plugins, again, owned_key, body, [&answer](dispatch::Reply r) { answer = std::move(r); });
            return answer;
        },
        std::move(reply));
}

}  // namespace app
