/*
 * Answers the event plug-in's listen and unlisten keys and refuses other keys with a not-found
 * text.
 */
#include "lib/plugins.hpp"

#include "records/json.hpp"

namespace lib {

namespace {

dispatch::Reply event_listen(Plugins& plugins) {
    // The counter moves on after its value is taken, so successive listens get different ids.
    return records::write_json(records::Json(plugins.next_listener_id++));
}

}  // namespace

void call_plugin(Plugins& plugins, const config::Admitted& admitted, std::string_view key,
                 const dispatch::CallBody&, dispatch::ReplyFn reply) {
    if (key == config::plugin_keys::kEventListen) {
        reply(event_listen(plugins));
        return;
    }
    if (key == config::plugin_keys::kEventUnlisten) {
        // Succeeds whatever the body holds.
        reply(std::string("null"));
        return;
    }
    (void)admitted;
    reply(std::unexpected(config::plugin_not_found_text(key)));
}

}  // namespace lib
