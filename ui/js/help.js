// Help in the page: the usage guide of a screen opens in the outside
// browser through `open_help`; the settings screen's "ヘルプを表示" opens the
// guide of the screen the user came from; `help_screens` names the screens
// that have a guide, and each gets its help button; an ask-the-advisor
// button hands its genre to the advisor screen.
(function () {
  'use strict';

  const { bridge } = window.torvanel.dom;

  const GENRE_KEY = 'torvanel_sanbo_genre';
  const FOCUS_MS = 80;

  function activeScreen() {
    const s = document.querySelector('.screen.active');
    return s ? s.dataset.screen : 'top';
  }

  function openHelp(screen) {
    const t = bridge();
    if (!t) return;
    t.core.invoke('open_help', { screen: screen || activeScreen() }).catch(function () {});
  }

  function helpButton(key) {
    const b = document.createElement('button');
    b.type = 'button';
    b.className = 'helpbtn';
    b.dataset.help = key;
    b.textContent = 'この画面の使い方';
    b.title = 'この画面の使い方をブラウザで開きます。';
    b.addEventListener('click', function () { openHelp(key); });
    return b;
  }

  function linkRow() {
    const row = document.createElement('div');
    row.className = 'scr-links';
    return row;
  }

  // Where a screen without an ask button gets its help button.
  function placeHelp(screen, key) {
    const snav = screen.querySelector('.snav');
    if (snav && !screen.classList.contains('nav-in-side')) return snav.appendChild(helpButton(key));
    const links = screen.querySelector('.msk-main');
    if (links) return links.appendChild(helpButton(key));
    const row = linkRow();
    row.appendChild(helpButton(key));
    screen.insertBefore(row, screen.firstChild);
  }

  function addHelpButtons(keys) {
    if (!Array.isArray(keys)) return;
    document.querySelectorAll('.askbtn').forEach(function (ask) {
      const screen = ask.closest('.screen');
      if (!screen || keys.indexOf(screen.dataset.screen) < 0 || ask.closest('.scr-links')) return;
      const row = linkRow();
      ask.parentNode.insertBefore(row, ask);
      row.append(ask, helpButton(screen.dataset.screen));
    });
    keys.forEach(function (key) {
      const screen = document.querySelector('.screen[data-screen="' + key + '"]');
      if (!screen || screen.querySelector('.askbtn, .helpbtn')) return;
      placeHelp(screen, key);
    });
  }

  function wireSettingsHelp() {
    const link = document.getElementById('help-open');
    if (!link) return;
    link.title = '外のブラウザで、いま見ている画面の使い方を開きます。';
    link.addEventListener('click', function (e) {
      e.preventDefault();
      openHelp(window.__LAST_SCREEN || activeScreen());
    });
  }

  function wirePlugin() {
    const link = document.getElementById('stp-plugin');
    if (!link) return;
    link.addEventListener('click', function (e) {
      e.preventDefault();
      const t = bridge();
      if (t) t.core.invoke('open_settei_plugin').catch(function () {});
    });
  }

  function onClick(e) {
    const target = e.target;
    if (!target || !target.closest) return;
    const help = target.closest('.lnk[data-help]');
    if (help) {
      e.preventDefault();
      return openHelp(help.dataset.help);
    }
    const ask = target.closest('.askbtn');
    if (!ask) return;
    if (ask.dataset.ask) {
      try { localStorage.setItem(GENRE_KEY, ask.dataset.ask); } catch (err) { /* the advisor starts on its own genre */ }
    }
    window.__goto('sanbo');
    setTimeout(function () {
      const input = document.getElementById('sb-input');
      if (input) input.focus();
    }, FOCUS_MS);
  }

  function onReady() {
    wireSettingsHelp();
    wirePlugin();
    document.addEventListener('click', onClick);
    const t = bridge();
    if (t) t.core.invoke('help_screens').then(addHelpButtons, function () { /* no help buttons */ });
  }

  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', onReady);
  else onReady();
})();
