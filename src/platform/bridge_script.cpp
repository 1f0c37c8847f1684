#include "platform/bridge_script.hpp"

#include "app/plugin_commands.hpp"
#include "base/json.hpp"
#include "bridge_js.hpp"  // generated from ui/bridge.js

namespace platform {

namespace {

// A call is one XMLHttpRequest rather than a fetch: its answer is in hand at
// the request's load event, while a fetch's body is read in further tasks
// that wait behind the parser and the first frame. The first readings of
// the page go out from its head, and their answers are then painted in the
// first frame instead of the second.
constexpr std::string_view kHeadlessTransport = R"JS({
  send: function (cmd, args) {
    const bytes = args instanceof ArrayBuffer || ArrayBuffer.isView(args);
    return new Promise(function (resolve, reject) {
      const request = new XMLHttpRequest();
      request.open('POST', '/ipc/' + encodeURIComponent(cmd));
      request.setRequestHeader('X-Torvanel-Token', TOKEN);
      request.setRequestHeader('Content-Type', bytes ? 'application/octet-stream' : 'application/json');
      request.onload = function () {
        const text = request.responseText;
        let value = text;
        try { value = JSON.parse(text); } catch (e) { /* not JSON: keep the text */ }
        if (request.status >= 200 && request.status < 300) resolve(value);
        else reject(typeof value === 'string' ? value : text);
      };
      // the text a failed fetch gave
      request.onerror = function () { reject('Failed to fetch'); };
      request.send(bytes ? args : JSON.stringify(args));
    });
  },
  subscribe: function (name, deliver) {
    if (!window.__torvanelEvents) window.__torvanelEvents = new EventSource('/events?token=' + TOKEN);
    window.__torvanelEvents.addEventListener(name, function (e) {
      let payload = null;
      try { payload = JSON.parse(e.data); } catch (err) { payload = e.data; }
      deliver({ event: name, payload: payload });
    });
  },
})JS";

// The handler answers {"ok": value} or {"err": text} as JSON text, so that a
// failure reaches the page as the plain error string.
constexpr std::string_view kDesktopTransport = R"JS({
  send: function (cmd, args) {
    const bytes = args instanceof ArrayBuffer || ArrayBuffer.isView(args);
    const message = bytes
      ? { cmd: cmd, bytes: Array.from(args instanceof ArrayBuffer ? new Uint8Array(args)
                                          : new Uint8Array(args.buffer, args.byteOffset, args.byteLength)) }
      : { cmd: cmd, args: args };
    return window.webkit.messageHandlers.torvanel.postMessage(JSON.stringify(message)).then(function (text) {
      const answer = JSON.parse(text);
      if ('err' in answer) throw answer.err;
      return answer.ok;
    }, function (e) { throw String(e && e.message || e); });
  },
  subscribe: function (name, deliver) {
    const subs = window.__torvanelSubs || (window.__torvanelSubs = {});
    (subs[name] || (subs[name] = [])).push(deliver);
    if (!window.__torvanelDeliver) {
      Object.defineProperty(window, '__torvanelDeliver', {
        value: function (event, payload) {
          (subs[event] || []).forEach(function (d) { d({ event: event, payload: payload }); });
        },
      });
    }
  },
})JS";

}  // namespace

std::string bridge_script(std::string_view transport_js) {
    return "(function () {\n" + std::string(kBridgeJs) + "installBridge(" + std::string(transport_js) + ", " +
           base::write_json(app::bridge_plugin_objects()) + ");\n})();\n";
}

std::string desktop_bridge_script() { return bridge_script(kDesktopTransport); }

std::string headless_bridge_script(std::string_view token) {
    // The token is hex only, so it can stand in a JS string as it is.
    return "(function () {\nconst TOKEN = '" + std::string(token) + "';\n" + bridge_script(kHeadlessTransport) +
           "})();\n";
}

}  // namespace platform
