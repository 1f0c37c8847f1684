#include "app/bridge.hpp"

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
    call_plugin(*bridge.plugins, *admitted, key, body, std::move(reply));
}

}  // namespace app
