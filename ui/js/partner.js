// The partner-program boxes of the settings screen: the referral link's
// copy button, which says beside itself whether the link went to the
// clipboard.
(function () {
  'use strict';

  const { $ } = window.torvanel.dom;

  // ---- calculations ----

  // The line for a copy of `text`: `copied` is true, false (refused) or
  // null (not tried, as there was nothing to copy).
  function copyNote(text, copied) {
    if (!text) return 'コピーするものがありません';
    return copied ? 'コピーしました' : 'コピーできませんでした（クリップボードが使えません）';
  }

  // ---- DOM ----

  function copyLink() {
    const text = $('sk-url-set').value.trim();
    const say = function (copied) { $('sk-copy-note').textContent = copyNote(text, copied); };
    if (!text) return say(null);
    const board = navigator.clipboard;
    if (!board || typeof board.writeText !== 'function') return say(false);
    board.writeText(text).then(function () { say(true); }, function () { say(false); });
  }

  function wire() {
    const button = $('sk-copy-set');
    if (button) button.addEventListener('click', copyLink);
  }

  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', wire);
  else wire();
})();
