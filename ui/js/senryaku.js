// The strategy card of the settings screen: the CPF axis and the direction
// of the next moves, read with `stance_get` and set with `stance_set`; the
// back end keeps them, the card only paints the answer.
(function () {
  'use strict';

  const { $, whenScreenShown } = window.torvanel.dom;

  function errorText(e) { return typeof e === 'string' ? e : String((e && e.message) || e); }

  function paint(st) {
    const cpf = st ? st.cpf : null;
    const move = (st && st.move_mode) || 'auto';
    document.querySelectorAll('#sr-cpf [data-cpf]').forEach(function (b) { b.classList.toggle('on', b.dataset.cpf === cpf); });
    document.querySelectorAll('#sr-move [data-move]').forEach(function (b) { b.classList.toggle('on', b.dataset.move === move); });
    const line = $('sr-status');
    line.textContent = '';
    if (!st || st.move_label == null) {
      line.textContent = '打ち手の向きはまだ決まっていません。会計をつなぐと＠が出て、自動で決まります。';
      return;
    }
    const label = document.createElement('b');
    label.textContent = st.move_label;
    line.append('今は ', label);
    if (st.move_reason) line.append('　── ' + st.move_reason);
  }

  async function set(args) {
    try { paint(await window.__TORVANEL__.core.invoke('stance_set', args)); } catch (e) {
      $('sr-status').textContent = '保存できませんでした（' + errorText(e) + '）';
    }
  }


  async function wire() {
    if (!$('senryaku')) return;
    const bridge = window.__TORVANEL__;
    if (!bridge) { $('sr-status').textContent = 'アプリを起動すると、ここに今の向きが出ます。'; return; }
    document.querySelectorAll('#sr-cpf [data-cpf]').forEach(function (b) {
      b.addEventListener('click', function () { set({ cpf: b.dataset.cpf }); });
    });
    document.querySelectorAll('#sr-move [data-move]').forEach(function (b) {
      b.addEventListener('click', function () { set({ move: b.dataset.move }); });
    });
    whenScreenShown('settings', async function () {
      try { paint(await bridge.core.invoke('stance_get', {})); } catch (e) {
        $('sr-status').textContent = '読み込めませんでした（' + errorText(e) + '）';
      }
    });
  }

  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', wire);
  else wire();
})();
