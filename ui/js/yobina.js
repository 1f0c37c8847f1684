// The call-name field of the settings screen: the name the advisor uses for
// the user, kept by the back end (`auth_call_name_get` / `_set`), loaded
// whenever the card that holds it comes into view.
(function () {
  'use strict';

  const { $ } = window.torvanel.dom;

  function errorText(e) { return typeof e === 'string' ? e : String((e && e.message) || e); }

  async function fill() {
    const bridge = window.__TORVANEL__;
    if (!bridge) return;
    try {
      const name = await bridge.core.invoke('auth_call_name_get', {});
      $('acct-call-name').value = name == null ? '' : String(name);
    } catch (e) { console.warn('auth_call_name_get', e); }
  }

  async function save() {
    const bridge = window.__TORVANEL__;
    if (!bridge) return;
    const button = $('acct-call-name-save');
    const msg = $('acct-call-name-msg');
    const name = $('acct-call-name').value.trim();
    const caption = button.textContent;
    button.disabled = true;
    button.textContent = '保存中…';
    msg.textContent = '';
    msg.hidden = true;
    try {
      await bridge.core.invoke('auth_call_name_set', { name: name });
      msg.className = 'yb-msg good';
      msg.textContent = name ? '保存しました。次に話しかけたときから「' + name + '」で呼ばれます。' : '呼び名を空にしました。';
    } catch (e) {
      msg.className = 'yb-msg bad';
      msg.textContent = errorText(e);
    }
    msg.hidden = false;
    button.disabled = false;
    button.textContent = caption;
  }

  function wire() {
    const card = $('yobina');
    if (!card) return;
    $('acct-call-name-save').addEventListener('click', save);
    // The card is shown again whenever its panel opens.
    new IntersectionObserver(function (entries) {
      if (entries.some(function (e) { return e.isIntersecting; })) fill();
    }).observe(card);
  }

  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', wire);
  else wire();
})();
