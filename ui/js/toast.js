// `__torvanelToast` (message, kind): the small toast that tells whether an
// outside page was opened. One element at the foot of the body, made on
// first use; each call replaces the text and the look ("ok" green, any
// other kind red) and restarts the 4.2 s after which the element goes.
(function () {
  'use strict';

  if (typeof window.__torvanelToast === 'function') return;

  const ID = '__torvanel_toast';
  const SHOW_MS = 4200;
  const LOOKS = {
    ok: { background: '#264a35', color: '#a3d9b6', border: '1px solid #39795d' },
    err: { background: '#4a2a2a', color: '#f0c7c7', border: '1px solid #8a3a3a' },
  };

  let timer = 0;

  function element() {
    let el = document.getElementById(ID);
    if (el) return el;
    el = document.createElement('div');
    el.id = ID;
    el.setAttribute('role', 'status');
    Object.assign(el.style, {
      position: 'fixed', left: '50%', bottom: '24px', transform: 'translateX(-50%)', zIndex: '99999',
      maxWidth: '560px', padding: '10px 16px', borderRadius: '8px',
      fontSize: 'var(--f-note)', lineHeight: 'var(--lh-note)',
      boxShadow: '0 6px 20px rgba(0,0,0,.45)', fontFamily: '-apple-system, BlinkMacSystemFont, sans-serif',
    });
    document.body.appendChild(el);
    return el;
  }

  function toast(message, kind) {
    const el = element();
    el.textContent = message == null ? '' : String(message);
    Object.assign(el.style, kind === 'ok' ? LOOKS.ok : LOOKS.err);
    clearTimeout(timer);
    timer = setTimeout(function () { el.remove(); }, SHOW_MS);
  }

  window.__torvanelToast = toast;
})();
