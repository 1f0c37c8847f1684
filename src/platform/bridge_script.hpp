// The page's bridge global `window.__TORVANEL__`, injected by both shells
// before any script of the page runs. The bridge itself is ui/bridge.js,
// built into the program; only the transport differs.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// The bridge over one transport: `transport_js` is a JS expression of an
// object with `send(cmd, args)`, returning a Promise of the result (rejected
// with the error text), and `subscribe(name, deliver)`, which makes
// `deliver({event, payload})` run for every event of that name. The plug-in
// objects come from the plug-in command rows.
std::string bridge_script(std::string_view transport_js);

// The bridge of the headless shell: calls over fetch to /ipc/NAME with the
// run's token, events over one EventSource on /events.
std::string headless_bridge_script(std::string_view token);

// The bridge of the desktop shell: calls through the web view's script
// message handler "torvanel" with reply, events delivered by the shell
// calling `window.__torvanelDeliver(name, payload)`.
std::string desktop_bridge_script();

}  // namespace platform
