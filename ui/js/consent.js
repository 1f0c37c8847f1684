// The consent dialog of the first start: shown until the five points are
// confirmed, the confirmation kept in local storage. "noagreement=1" in the
// query leaves it away for one load without recording anything. The second
// button confirms and installs the sample data at once.
(function () {
  'use strict';

  const KEY = 'torvanel_doui_20260827';
  const SAMPLE_TEXT = 'サンプルデータを入れてはじめる';

  function consented() {
    try { return !!localStorage.getItem(KEY); } catch (e) { return false; }
  }
  function record() {
    try { localStorage.setItem(KEY, String(Date.now())); } catch (e) { /* confirmed for this load only */ }
  }

  function onReady() {
    const back = document.getElementById('doui-back');
    if (!back) return;
    if (String(location.search).indexOf('noagreement=1') >= 0 || consented()) return;
    const close = function () { back.classList.remove('on'); };
    back.classList.add('on');

    const ok = document.getElementById('doui-ok');
    if (ok) ok.addEventListener('click', function () { record(); close(); });

    const sample = document.getElementById('doui-sample');
    if (!sample) return;
    sample.addEventListener('click', function () {
      record();
      const t = window.__TORVANEL__;
      if (!t) return close();
      sample.disabled = true;
      sample.textContent = '入れています…';
      t.core.invoke('sample_data_install').then(function () {
        location.reload();
      }, function (err) {
        window.__shirase('サンプルデータを入れられませんでした：' + err, 'err');
        sample.disabled = false;
        sample.textContent = SAMPLE_TEXT;
        close();
      });
    });
  }

  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', onReady);
  else onReady();
})();
