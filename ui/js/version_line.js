// The version line of the corner menu: version, build kind and build stamp,
// asked of the program once the page has loaded. A click on the version
// starts the update check.
(function () {
  'use strict';

  const { bridge } = window.torvanel.dom;

  function paint() {
    const ver = document.getElementById('app-ver');
    const kind = document.getElementById('app-kind');
    const stamp = document.getElementById('build-stamp');
    if (!ver || !kind || !stamp) return;

    ver.style.cursor = 'pointer';
    ver.title = '押すと、新しい版が出ていないか確かめます。';
    ver.addEventListener('click', function () {
      // the update notice owns the check (a user's check, not a silent one)
      window.checkUpdate(false);
    });

    const t = bridge();
    if (!t) {
      stamp.textContent = '（ブラウザ）';
      return;
    }
    // three calls, none waiting for another; a failed one leaves its slot as it was
    t.core.invoke('app_version').then(function (v) { ver.textContent = 'v' + v; }, function () {});
    window.torvanel.reads.ask('app_kind').then(function (k) {
      if (!k) return;
      kind.textContent = '（' + k + '）';
      kind.style.color = 'var(--amber)';
    }, function () {});
    t.core.invoke('build_stamp').then(function (s) {
      stamp.textContent = '組み立て ' + s;
      stamp.title = 'この実行ファイルを組み立てた時刻です。アプリを開き直しても変わりません。変わるのは組み立て直したときだけです。';
    }, function () {});
  }

  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', paint);
  else paint();
})();
