// Screen routing and the shell's small scripts: `goto` (also `__goto`), the
// one way from screen to screen, which fires `torvanel:screen` once per
// change; the start screen from the address fragment; the side bar's
// current item and its collapse; the top bar's date and clock. Loaded as
// the body's first script, so the stored collapse holds before the first
// paint.
(function () {
  'use strict';

  const SCREENS = ['bunseki', 'kokyaku', 'sanbo', 'getsuji', 'manabi', 'settings', 'jisha', 'src', 'aikoza', 'yobo', 'tenken'];
  const START_SCREEN = 'bunseki';
  // screens the help opener does not count as "where the user came from"
  const NOT_LAST = ['settings', 'src'];
  const SIDE_OFF_KEY = 'torvanel.sideOff';
  const CLOCK_MS = 30000;
  const GLOSSARY_DELAY_MS = 60;
  const LABEL_FIT_DELAY_MS = 40;
  const WEEKDAYS = '日月火水木金土';
  const { clockText } = window.torvanel.format;

  function read(key) {
    try { return localStorage.getItem(key); } catch (e) { return null; }
  }
  function write(key, value) {
    try { localStorage.setItem(key, value); } catch (e) { /* the choice holds in memory */ }
  }
  function guarded(step) {
    try { step(); } catch (e) { console.error(e); }
  }

  // ---- plain calculations ----

  function startScreenOf(hash) {
    const key = String(hash || '').replace(/^#/, '');
    return SCREENS.indexOf(key) >= 0 ? key : START_SCREEN;
  }
  function dateText(d) {
    return d.getFullYear() + '年' + (d.getMonth() + 1) + '月' + d.getDate() + '日（' + WEEKDAYS.charAt(d.getDay()) + '）';
  }

  // ---- start-up readings held until after the first paint ----

  // [screen, fn] pairs not run yet; null once the first screen is painted.
  let held = [];
  const shown = {};
  // The money painter's first figures, announced with `torvanel:money`;
  // they may come before this script's onReady.
  let figuresIn = false;

  function release(which) {
    if (held === null) return;
    const due = held.filter(function (h) { return which(h[0]); });
    held = held.filter(function (h) { return !which(h[0]); });
    due.forEach(function (h) { guarded(h[1]); });
  }

  // Runs `fn` once: at once when `screen` has been shown or the first
  // screen is painted, else at whichever of the two comes first.
  function whenShown(screen, fn) {
    if (held === null || shown[screen]) guarded(fn);
    else held.push([String(screen), fn]);
  }

  function releaseAll() {
    release(function () { return true; });
    held = null;
    window.torvanel.reads.settle();
  }

  // After the frame that shows what is on the page now. A hidden page draws
  // no frames, so it goes on at once.
  function afterNextPaint(fn) {
    if (document.visibilityState === 'hidden') { setTimeout(fn, 0); return; }
    requestAnimationFrame(function () { setTimeout(fn, 0); });
  }

  document.addEventListener('torvanel:screen', function (e) {
    shown[e.detail] = true;
    release(function (screen) { return screen === e.detail; });
  });

  // The first screen counts as painted in the frame after its money figures
  // are in, or, on a screen without them, in the frame after `load`.
  function awaitFirstPaint(startKey) {
    const card = document.getElementById('m-sales');
    const section = card && card.closest('.screen');
    if (section && section.dataset.screen === startKey) {
      if (figuresIn) afterNextPaint(releaseAll);
      else document.addEventListener('torvanel:money', function () { afterNextPaint(releaseAll); }, { once: true });
    } else if (document.readyState === 'complete') {
      afterNextPaint(releaseAll);
    } else {
      window.addEventListener('load', function () { afterNextPaint(releaseAll); }, { once: true });
    }
  }

  document.addEventListener('torvanel:money', function () { figuresIn = true; }, { once: true });

  // ---- routing ----

  let current = null;

  function sideItems() { return document.querySelectorAll('.side [data-goto]'); }

  function markSideItem(key) {
    sideItems().forEach(function (item) {
      item.classList.toggle('on', item.dataset.goto === key && !item.hasAttribute('data-snav'));
    });
  }

  function goto(key) {
    key = String(key);
    const leaving = current !== null;
    if (NOT_LAST.indexOf(key) < 0) window.__LAST_SCREEN = key;
    current = key;
    let active = null;
    document.querySelectorAll('.screen').forEach(function (s) {
      const on = s.dataset.screen === key;
      s.classList.toggle('active', on);
      if (on) active = s;
    });
    markSideItem(key);
    // Only a screen left behind can have scrolled the main column; setting it
    // on the first screen would only force a layout of the half-built page.
    guarded(function () {
      const main = leaving && document.querySelector('.main');
      if (main) main.scrollTop = 0;
    });
    guarded(function () {
      setTimeout(function () {
        guarded(function () { if (typeof window.markTerms === 'function' && active) window.markTerms(active); });
      }, GLOSSARY_DELAY_MS);
    });
    guarded(function () {
      const fit = window.__snavFit && window.__snavFit[key];
      if (typeof fit === 'function') fit();
    });
    guarded(function () {
      const nav = window.__pageNav && window.__pageNav[key];
      if (nav && typeof nav.reset === 'function') nav.reset();
    });
    guarded(function () { if (typeof window.__tmClose === 'function') window.__tmClose(); });
    guarded(function () {
      setTimeout(function () {
        guarded(function () { if (typeof window.__fitLabelsAll === 'function') window.__fitLabelsAll(); });
      }, LABEL_FIT_DELAY_MS);
    });
    guarded(function () { document.dispatchEvent(new CustomEvent('torvanel:screen', { detail: key })); });
  }

  // A side-bar item, or any element with data-goto inside a screen.
  function follow(el) {
    const key = el.dataset.goto;
    if (!key) return;
    if (el.closest('.side') && el.classList.contains('has-sub')) return;  // it only opens its sub-items
    goto(key);
    if (location.hash !== '#' + key) location.hash = key;
    const group = el.dataset.snav;
    if (group) {
      guarded(function () {
        const show = window.__snavShow && window.__snavShow[key];
        if (typeof show === 'function') show(group);
      });
    }
  }

  // ---- the start screen while the page is still being read ----

  // The start screen shows as soon as the parser has read its section, so
  // that the frames drawn while the scripts below load already show it and
  // its figures; `goto` then makes it the current screen at DOMContentLoaded.
  function showWhileReading(key) {
    function show() {
      const section = document.querySelector('.screen[data-screen="' + key + '"]');
      if (!section) return false;
      section.classList.add('active');
      markSideItem(key);
      return true;
    }
    if (show()) return;
    const watch = new MutationObserver(function () { if (show()) watch.disconnect(); });
    watch.observe(document.documentElement, { childList: true, subtree: true });
    document.addEventListener('DOMContentLoaded', function () { watch.disconnect(); }, { once: true });
  }

  if (document.readyState === 'loading') showWhileReading(startScreenOf(location.hash));

  // ---- side bar collapse ----

  let sideOff = read(SIDE_OFF_KEY) === '1';

  function paintSideToggle() {
    document.body.classList.toggle('side-off', sideOff);
    const button = document.getElementById('side-toggle');
    if (!button) return;
    button.setAttribute('aria-expanded', sideOff ? 'false' : 'true');
    button.title = sideOff ? 'メニューを開く' : 'メニューを畳む';
  }

  if (document.body) document.body.classList.toggle('side-off', sideOff);

  // ---- clock ----

  function tick() {
    const now = new Date();
    const clock = document.getElementById('shell-clock');
    const date = document.getElementById('shell-date');
    if (clock) clock.textContent = clockText(now);
    if (date) date.textContent = dateText(now);
  }

  function onReady() {
    if (sideOff) paintSideToggle();
    const toggle = document.getElementById('side-toggle');
    if (toggle) {
      toggle.addEventListener('click', function () {
        sideOff = !sideOff;
        write(SIDE_OFF_KEY, sideOff ? '1' : '0');
        paintSideToggle();
      });
    }
    document.addEventListener('click', function (e) {
      const el = e.target.closest && e.target.closest('[data-goto]');
      if (el && (el.closest('.side') || el.closest('.screen'))) follow(el);
    });
    // An address fragment set from outside (the auxiliary pages) opens its
    // screen; the one a click has just written is the screen already shown.
    window.addEventListener('hashchange', function () {
      const key = location.hash.replace(/^#/, '');
      if (SCREENS.indexOf(key) >= 0 && key !== current) goto(key);
    });
    const startKey = startScreenOf(location.hash);
    goto(startKey);
    awaitFirstPaint(startKey);
    tick();
    setInterval(tick, CLOCK_MS);
  }

  window.goto = goto;
  window.__goto = goto;
  window.__whenShown = whenShown;

  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', onReady);
  else onReady();
})();
