// The sample data card of the own-data screen: whether the sample is in,
// install from the program's resources or from a picked file, and a removal
// that takes two presses.
(function () {
  'use strict';

  const { whenScreenShown } = window.torvanel.dom;

  function byId(id) { return document.getElementById(id); }


  function start() {
    const state = byId('sample-data-state');
    if (!state) return;
    const install = byId('sample-data-install');
    const remove = byId('sample-data-remove');
    const fileRow = byId('sample-data-file-row');
    const file = byId('sample-data-file');
    const fromFile = byId('sample-data-install-file');
    const msg = byId('sample-data-msg');
    const say = function (text) { if (msg) msg.textContent = text; };
    const core = window.__TORVANEL__ && window.__TORVANEL__.core;
    if (!core) {
      state.textContent = 'この箱は、AI-Kavo＆経営アプリのアプリの中でだけ動きます（いまはブラウザで開いています）。';
      install.disabled = true;
      fromFile.disabled = true;
      return;
    }

    whenScreenShown('jisha', function () {
      window.torvanel.reads.ask('sample_data_status').then(function (s) {
        if (s.installed) {
          state.textContent = 'サンプルデータが入っています（' + (s.installed_at || '') + '）。印は「見本」のまま出ます。';
          install.hidden = true;
          fileRow.hidden = true;
          remove.hidden = false;
        } else if (s.has_data) {
          state.textContent = 'ご自身のデータが入っています（' + s.rows + ' 行）。サンプルは入れません。';
          install.hidden = true;
          remove.hidden = true;
          fileRow.hidden = true;
        } else {
          state.textContent = '何も入っていません。';
          install.hidden = false;
          remove.hidden = true;
        }
      }, function (err) { state.textContent = '状態を読めませんでした：' + err; });
    });

    // One install, whichever the source; a success reloads the page.
    function installWith(button, call) {
      button.disabled = true;
      say('入れています…');
      call().then(function () { location.reload(); }, function (err) {
        say('入れられませんでした：' + err);
        button.disabled = false;
      });
    }
    install.addEventListener('click', function () {
      installWith(install, function () { return core.invoke('sample_data_install'); });
    });
    fromFile.addEventListener('click', function () {
      const picked = file.files && file.files[0];
      if (!picked) {
        say('先にファイルを選んでください（sample.db）');
        return;
      }
      installWith(fromFile, function () {
        return picked.arrayBuffer().then(function (buf) {
          return core.invoke('sample_data_install_bytes', { bytes: Array.from(new Uint8Array(buf)) });
        });
      });
    });
    remove.addEventListener('click', function () {
      window.__kakunin(remove, 'もう一度押すと消します', function () {
        remove.disabled = true;
        say('消しています…');
        core.invoke('sample_data_remove').then(function () { location.reload(); }, function (err) {
          say('消せませんでした：' + err);
          remove.disabled = false;
        });
      });
    });
  }

  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', start);
  else start();
})();
