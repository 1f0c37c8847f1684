// The corner menu at the foot of the side bar: the circular mark opens and
// closes it, a click elsewhere closes it, and each entry acts by its
// data-act (help of the screen the user came from, two screens, and the
// update entry, which presses the update notice's badge).
(function () {
  'use strict';

  function onReady() {
    const button = document.getElementById('acct-btn');
    const menu = document.getElementById('acct-pop');
    if (!button || !menu) return;
    const corner = button.closest('.acctline') || button.parentNode;

    button.addEventListener('click', function (e) {
      e.stopPropagation();
      menu.hidden = !menu.hidden;
    });
    document.addEventListener('click', function (e) {
      if (!menu.hidden && !corner.contains(e.target)) menu.hidden = true;
    });
    menu.addEventListener('click', function (e) {
      const entry = e.target.closest('.ap-i[data-act]');
      if (!entry) return;
      menu.hidden = true;
      act(entry.dataset.act);
    });
  }

  function act(what) {
    const bridge = window.__TORVANEL__;
    if (what === 'help') {
      if (bridge) bridge.core.invoke('open_help', { screen: window.__LAST_SCREEN || 'top' }).catch(function () {});
    } else if (what === 'manabi' || what === 'yobo') {
      window.__goto(what);
    } else if (what === 'update') {
      const badge = document.getElementById('app-upd');
      if (badge) badge.click();
    }
  }

  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', onReady);
  else onReady();
})();
