// Appearance settings, all inside the page: type family and size, colour
// scheme, the send key of the advisor's input, and the widths of the side
// bar and the sub-menu columns (dragged by their grips). Each choice applies
// at once and is kept in local storage; when storage refuses, the choice
// still holds for as long as the page runs. Loaded in the head, so that the
// stored look is there before the first paint.
(function () {
  'use strict';

  const root = document.documentElement;

  const FONTS = {
    sys: '-apple-system, "Hiragino Sans", "Yu Gothic UI", sans-serif',
    hira: '"Hiragino Sans", "Hiragino Kaku Gothic ProN", sans-serif',
    yu: '"Yu Gothic UI", "Yu Gothic", "YuGothic", sans-serif',
    noto: '"Noto Sans JP", "Hiragino Kaku Gothic ProN", sans-serif',
    mincho: '"Hiragino Mincho ProN", "Yu Mincho", "YuMincho", serif',
  };
  const SIZES = [15, 17, 19, 21];
  const DEFAULT_MOJI = { font: 'sys', size: 17 };
  const SCHEMES = ['dark', 'light', 'auto'];
  const WIDTHS = {
    side: { key: 'torvanel_side_w', token: '--side-w', min: 140, max: 380, initial: 172 },
    snav: { key: 'torvanel_snav_w', token: '--snav-w', min: 150, max: 420, initial: 196 },
  };
  const KEYS = { moji: 'torvanel_moji', scheme: 'torvanel_haishoku', enter: 'torvanel_enter_sends' };
  const SNAV_SCAN_MS = 2000;
  const DARK_QUERY = '(prefers-color-scheme: dark)';

  function read(key) {
    try { return localStorage.getItem(key); } catch (e) { return null; }
  }
  function write(key, value) {
    try { localStorage.setItem(key, value); } catch (e) { /* the choice holds in memory */ }
  }

  // ---- plain readers ----

  // The stored type choice; the standard one when the text is not JSON, and
  // each part on its own when it is not one of the choices.
  function mojiFrom(text) {
    let stored = null;
    try { stored = JSON.parse(text); } catch (e) { stored = null; }
    if (!stored || typeof stored !== 'object') return { font: DEFAULT_MOJI.font, size: DEFAULT_MOJI.size };
    const size = Number(stored.size);
    return {
      font: Object.prototype.hasOwnProperty.call(FONTS, stored.font) ? stored.font : DEFAULT_MOJI.font,
      size: SIZES.indexOf(size) >= 0 ? size : DEFAULT_MOJI.size,
    };
  }
  function schemeModeFrom(text) { return SCHEMES.indexOf(text) >= 0 ? text : 'light'; }
  function schemeOf(mode, prefersDark) {
    if (mode === 'auto') return prefersDark ? 'dark' : 'light';
    return mode;
  }
  function clampWidth(sizing, px) { return Math.min(sizing.max, Math.max(sizing.min, Math.round(px))); }

  // ---- state, applied to the root ----

  const state = {
    moji: mojiFrom(read(KEYS.moji)),
    scheme: schemeModeFrom(read(KEYS.scheme)),
    enterSends: read(KEYS.enter) === '1',
  };
  const darkQuery = window.matchMedia ? window.matchMedia(DARK_QUERY) : null;

  function applyMoji() {
    root.style.setProperty('--app-font', FONTS[state.moji.font]);
    root.style.setProperty('--app-size', state.moji.size + 'px');
    paintMojiControls();
  }

  function applyScheme() {
    root.setAttribute('data-theme', schemeOf(state.scheme, !!(darkQuery && darkQuery.matches)));
    root.dataset.themePref = state.scheme;
    // the analysis chart has its colours drawn in
    if (typeof window.__renderBunseki === 'function') {
      try { window.__renderBunseki(); } catch (e) { console.error(e); }
    }
  }

  function applyStoredWidth(sizing) {
    const px = parseInt(read(sizing.key), 10);
    if (Number.isFinite(px)) root.style.setProperty(sizing.token, clampWidth(sizing, px) + 'px');
  }

  function currentWidth(sizing) {
    const px = parseInt(getComputedStyle(root).getPropertyValue(sizing.token), 10);
    return Number.isFinite(px) ? px : sizing.initial;
  }

  applyMoji();
  applyScheme();
  applyStoredWidth(WIDTHS.side);
  applyStoredWidth(WIDTHS.snav);
  if (darkQuery) {
    darkQuery.addEventListener('change', function () { if (state.scheme === 'auto') applyScheme(); });
  }

  window.__ENTER_SENDS = function () { return state.enterSends; };

  // ---- the settings screen's controls ----

  function paintMojiControls() {
    document.querySelectorAll('.moji-font').forEach(function (b) {
      b.classList.toggle('on', b.dataset.font === state.moji.font);
    });
    document.querySelectorAll('.moji-size').forEach(function (b) {
      b.classList.toggle('on', Number(b.dataset.size) === state.moji.size);
    });
    const now = document.getElementById('moji-size-now');
    if (now) now.textContent = state.moji.size + 'px';
  }

  function paintEnterControls() {
    const box = document.getElementById('enter-sends');
    const note = document.getElementById('enter-sends-note');
    if (box) box.checked = state.enterSends;
    if (note) note.textContent = state.enterSends ? 'Enter で送信 ／ 改行は Shift＋Enter' : 'Shift＋Enter で送信 ／ 改行は Enter';
  }

  function wireSettings() {
    document.addEventListener('click', function (e) {
      const font = e.target.closest && e.target.closest('.moji-font');
      const size = e.target.closest && e.target.closest('.moji-size');
      if (!font && !size) return;
      if (font && FONTS[font.dataset.font]) state.moji.font = font.dataset.font;
      if (size && SIZES.indexOf(Number(size.dataset.size)) >= 0) state.moji.size = Number(size.dataset.size);
      write(KEYS.moji, JSON.stringify(state.moji));
      applyMoji();
    });
    document.querySelectorAll('input[name="haishoku"]').forEach(function (radio) {
      radio.checked = radio.value === state.scheme;
      radio.addEventListener('change', function () {
        if (!radio.checked) return;
        state.scheme = schemeModeFrom(radio.value);
        write(KEYS.scheme, state.scheme);
        applyScheme();
      });
    });
    const box = document.getElementById('enter-sends');
    if (box) {
      box.addEventListener('change', function () {
        state.enterSends = box.checked;
        write(KEYS.enter, state.enterSends ? '1' : '0');
        paintEnterControls();
      });
    }
    paintMojiControls();
    paintEnterControls();
  }

  // ---- grips ----

  function wireGrip(grip, column, sizing) {
    grip.addEventListener('pointerdown', function (e) {
      if (e.button !== 0) return;
      e.preventDefault();
      const left = column.getBoundingClientRect().left;
      grip.classList.add('dragging');
      document.body.classList.add('side-resizing');
      function move(ev) { root.style.setProperty(sizing.token, clampWidth(sizing, ev.clientX - left) + 'px'); }
      function release() {
        document.removeEventListener('pointermove', move);
        document.removeEventListener('pointerup', release);
        document.removeEventListener('pointercancel', release);
        grip.classList.remove('dragging');
        document.body.classList.remove('side-resizing');
        write(sizing.key, String(currentWidth(sizing)));
      }
      document.addEventListener('pointermove', move);
      document.addEventListener('pointerup', release);
      document.addEventListener('pointercancel', release);
    });
    grip.addEventListener('dblclick', function () {
      root.style.setProperty(sizing.token, sizing.initial + 'px');
      write(sizing.key, String(sizing.initial));
    });
  }

  // Screens build their indexes after load: each column without a grip
  // gets one.
  function addSnavGrips() {
    document.querySelectorAll('.snav, .sb-nav').forEach(function (column) {
      if (column.querySelector(':scope > .snav-grip')) return;
      if (getComputedStyle(column).position === 'static') column.style.position = 'relative';
      const grip = document.createElement('div');
      grip.className = 'snav-grip';
      grip.title = 'つまんで幅を変える（2回押すと元に戻る）';
      column.appendChild(grip);
      wireGrip(grip, column, WIDTHS.snav);
    });
  }

  function onReady() {
    wireSettings();
    const sideGrip = document.getElementById('side-grip');
    const side = document.querySelector('.side');
    if (sideGrip && side) wireGrip(sideGrip, side, WIDTHS.side);
    addSnavGrips();
    setInterval(addSnavGrips, SNAV_SCAN_MS);
  }

  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', onReady);
  else onReady();
})();
