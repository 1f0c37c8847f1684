// The page's bridge global `window.__TORVANEL__`, put into the document by
// both shells before any script of the page runs; only the transport
// differs. A shell does not serve this file: it wraps the text in a function
// of its own and calls `installBridge` there, so nothing of it but the
// global reaches `window`.
//
// transport.send(cmd, args)           a Promise of the result, rejected with the error text
// transport.subscribe(name, deliver)  makes deliver({event, payload}) run for every event of that name
// pluginMethods                       {plugin: {method: command, …}, …}: the plug-in objects on the
//                                     global, from the program's plug-in command rows
//
// Plug-in calls go through invoke like every other call, so the shell's
// grant check sees each of them.
/* exported installBridge */
function installBridge(transport, pluginMethods) {
  'use strict';
  if (window.__TORVANEL__) return;

  function invoke(cmd, args) {
    return transport.send(String(cmd), args === undefined ? {} : args);
  }

  const handlers = new Map();
  function listen(name, handler) {
    return invoke('plugin:event|listen', { event: name }).then(function (id) {
      if (!handlers.has(name)) {
        handlers.set(name, new Set());
        transport.subscribe(name, function (evt) {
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

  const global = {
    core: Object.freeze({ invoke: invoke }),
    invoke: invoke,
    event: Object.freeze({ listen: listen }),
  };
  Object.keys(pluginMethods).forEach(function (name) { global[name] = plugin(name, pluginMethods[name]); });
  Object.defineProperty(window, '__TORVANEL__', {
    value: Object.freeze(global),
    enumerable: false, configurable: false, writable: false,
  });
}
