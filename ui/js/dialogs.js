// The page's own confirm and notice, since the web view shows no native
// dialogs: __kakunin (a two-press confirmation on a button) and __shirase
// (the notice strip at the bottom right). Loaded in the head, before any
// screen script.
(function () {
  'use strict';

  const ARMED_MS = 5000;
  const NOTICE_MS = 4000;
  const ERROR_MS = 8000;

  // button -> { saved: its child nodes, timer }
  const armed = new WeakMap();

  function disarm(button) {
    const state = armed.get(button);
    if (!state) return;
    clearTimeout(state.timer);
    armed.delete(button);
    button.replaceChildren.apply(button, state.saved);
    button.classList.remove('kakunin-armed');
  }

  // The first press shows `ask` on the button; a second one within 5 s runs
  // `action`. Without a button the action runs at once.
  function kakunin(button, ask, action) {
    const run = typeof action === 'function' ? action : function () {};
    if (!button) return run();
    if (armed.has(button)) {
      disarm(button);
      return run();
    }
    armed.set(button, {
      saved: Array.from(button.childNodes),
      timer: setTimeout(function () { disarm(button); }, ARMED_MS),
    });
    button.textContent = String(ask);
    button.classList.add('kakunin-armed');
  }

  let strip = null;
  let stripTimer = 0;

  // One box, made on first use; a new message replaces the old one.
  function shirase(message, kind) {
    if (!strip) {
      strip = document.createElement('div');
      strip.className = 'shirase';
      strip.setAttribute('role', 'status');
      document.body.appendChild(strip);
    }
    const isError = kind === 'err';
    strip.textContent = message == null ? '' : String(message);
    strip.classList.toggle('err', isError);
    strip.hidden = false;
    clearTimeout(stripTimer);
    stripTimer = setTimeout(function () { strip.hidden = true; }, isError ? ERROR_MS : NOTICE_MS);
  }

  window.__kakunin = kakunin;
  window.__shirase = shirase;
})();
