/*
 * Sends an admitted page call along one of two routes; a refused call is answered at once and
 * reaches neither, and `reply` is handed on along a single path.
 */
#include "lib/bridge.hpp"

namespace lib {

void route_call(const Bridge& bridge, std::string_view key, const config::CallSite& site, dispatch::CallBody body,
                dispatch::ReplyFn reply) {
    auto admitted = config::check_call(key, site);
    if (!admitted) {
        reply(std::unexpected(admitted.error()));
        return;
    }
    if (admitted->route == config::Route::OwnCommand) {
        bridge.dispatcher->invoke(key, std::move(body), std::move(reply));
        return;
    }
    call_plugin(*bridge.plugins, *admitted, key, body, std::move(reply));
}

}  // namespace lib
