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
  function two(n) { return (n < 10 ? '0' : '') + n; }
  function clockText(d) { return two(d.getHours()) + ':' + two(d.getMinutes()); }
  function dateText(d) {
    return d.getFullYear() + '年' + (d.getMonth() + 1) + '月' + d.getDate() + '日（' + WEEKDAYS.charAt(d.getDay()) + '）';
  }

  // ---- routing ----

  let current = null;

  function sideItems() { return document.querySelectorAll('.side [data-goto]'); }

  function goto(key) {
    key = String(key);
    if (NOT_LAST.indexOf(key) < 0) window.__LAST_SCREEN = key;
    current = key;
    let active = null;
    document.querySelectorAll('.screen').forEach(function (s) {
      const on = s.dataset.screen === key;
      s.classList.toggle('active', on);
      if (on) active = s;
    });
    sideItems().forEach(function (item) {
      item.classList.toggle('on', item.dataset.goto === key && !item.hasAttribute('data-snav'));
    });
    guarded(function () {
      const main = document.querySelector('.main');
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
    goto(startScreenOf(location.hash));
    tick();
    setInterval(tick, CLOCK_MS);
  }

  window.goto = goto;
  window.__goto = goto;

  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', onReady);
  else onReady();
})();
