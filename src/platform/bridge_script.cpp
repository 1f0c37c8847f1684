#include "platform/bridge_script.hpp"

namespace platform {

namespace {

// Shared part: the global, its invoke and event interfaces, and the plug-in
// objects. Plug-in calls go through invoke like every other call, so the
// shell's grant check sees each of them.
constexpr std::string_view kCommon = R"JS(
(function () {
  if (window.__TORVANEL__) return;
  function send(cmd, args) { __SEND__ }
  function subscribe(name, deliver) { __LISTEN__ }
  function invoke(cmd, args) {
    return send(String(cmd), args === undefined ? {} : args);
  }
  const handlers = new Map();
  function listen(name, handler) {
    return invoke('plugin:event|listen', { event: name }).then(function (id) {
      if (!handlers.has(name)) {
        handlers.set(name, new Set());
        subscribe(name, function (evt) {
          handlers.get(name).forEach(function (h) { try { h(evt); } catch (e) { console.error(e); } });
        });
      }
      handlers.get(name).add(handler);
      return function unlisten() {
        handlers.get(name).delete(handler);
        return invoke('plugin:event|unlisten', { event: name, eventId: id });
      };
    });
  }
  function plugin(name, commands) {
    const obj = {};
    Object.keys(commands).forEach(function (method) {
      obj[method] = function (args) { return invoke('plugin:' + name + '|' + commands[method], args); };
    });
    return obj;
  }
  Object.defineProperty(window, '__TORVANEL__', {
    value: Object.freeze({
      core: Object.freeze({ invoke: invoke }),
      invoke: invoke,
      event: Object.freeze({ listen: listen }),
      autostart: plugin('autostart', { enable: 'enable', disable: 'disable', isEnabled: 'is_enabled' }),
      log: plugin('log', { log: 'log' }),
      opener: plugin('opener', { openUrl: 'open_url', openPath: 'open_path', revealItemInDir: 'reveal_item_in_dir' }),
      sql: plugin('sql', { load: 'load', execute: 'execute', select: 'select', close: 'close' }),
      updater: plugin('updater', { check: 'check', downloadAndInstall: 'download_and_install' }),
    }),
    enumerable: false, configurable: false, writable: false,
  });
})();
)JS";

constexpr std::string_view kHeadlessSend = R"JS(
    const bytes = args instanceof ArrayBuffer || ArrayBuffer.isView(args);
    return fetch('/ipc/' + encodeURIComponent(cmd), {
      method: 'POST',
      headers: { 'X-Torvanel-Token': TOKEN,
                 'Content-Type': bytes ? 'application/octet-stream' : 'application/json' },
      body: bytes ? args : JSON.stringify(args),
    }).then(function (r) {
      return r.text().then(function (text) {
        let value = text;
        try { value = JSON.parse(text); } catch (e) { /* not JSON: keep the text */ }
        if (r.ok) return value;
        throw (typeof value === 'string' ? value : text);
      });
    }, function (e) { throw String(e && e.message || e); });
)JS";

constexpr std::string_view kHeadlessListen = R"JS(
    if (!window.__torvanelEvents) window.__torvanelEvents = new EventSource('/events?token=' + TOKEN);
    window.__torvanelEvents.addEventListener(name, function (e) {
      let payload = null;
      try { payload = JSON.parse(e.data); } catch (err) { payload = e.data; }
      deliver({ event: name, payload: payload });
    });
)JS";

// The handler answers {"ok": value} or {"err": text} as JSON text, so that a
// failure reaches the page as the plain error string.
constexpr std::string_view kDesktopSend = R"JS(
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
)JS";

constexpr std::string_view kDesktopListen = R"JS(
    const subs = window.__torvanelSubs || (window.__torvanelSubs = {});
    (subs[name] || (subs[name] = [])).push(deliver);
    if (!window.__torvanelDeliver) {
      Object.defineProperty(window, '__torvanelDeliver', {
        value: function (event, payload) {
          (subs[event] || []).forEach(function (d) { d({ event: event, payload: payload }); });
        },
      });
    }
)JS";

void replace_all(std::string& s, std::string_view what, std::string_view with) {
    for (auto pos = s.find(what); pos != std::string::npos; pos = s.find(what, pos + with.size()))
        s.replace(pos, what.size(), with);
}

}  // namespace

std::string desktop_bridge_script() { return bridge_script(kDesktopSend, kDesktopListen); }

std::string bridge_script(std::string_view send_js, std::string_view listen_js) {
    std::string out(kCommon);
    replace_all(out, "__SEND__", send_js);
    replace_all(out, "__LISTEN__", listen_js);
    return out;
}

std::string headless_bridge_script(std::string_view token) {
    // The token is hex only, so it can stand in a JS string as it is.
    std::string out = "const TOKEN = '" + std::string(token) + "';\n";
    return "(function () {\n" + out + bridge_script(kHeadlessSend, kHeadlessListen) + "})();\n";
}

}  // namespace platform
