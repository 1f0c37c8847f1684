// The document reader: the terms, the privacy policy and the five points
// before starting are hidden blocks of the page; a press on any element of
// class `kiyaku-open` copies the block its `data-doc` names into the reader
// and shows it over the page (and over the consent dialog). It closes on
// its button, on a press on its backdrop and on Escape.
(function () {
  'use strict';

  const { $ } = window.torvanel.dom;

  const TITLES = { terms: '利用規約', privacy: 'プライバシーポリシー', consent: 'はじめる前に' };

  function titleOf(key) { return Object.prototype.hasOwnProperty.call(TITLES, key) ? TITLES[key] : ''; }

  function openDoc(key) {
    const source = $('doc-src-' + key);
    const back = $('doc-back');
    const body = $('doc-body');
    if (!source || !back || !body) return;
    // copies of the page's own markup: the nodes themselves, not text
    body.replaceChildren.apply(body, Array.from(source.childNodes).map(function (n) { return n.cloneNode(true); }));
    $('doc-title').textContent = titleOf(key);
    back.hidden = false;
    body.scrollTop = 0;
  }

  function closeDoc() {
    const back = $('doc-back');
    if (back) back.hidden = true;
  }

  function onReady() {
    document.addEventListener('click', function (e) {
      const opener = e.target && e.target.closest && e.target.closest('.kiyaku-open');
      if (!opener) return;
      e.preventDefault();
      openDoc(opener.dataset.doc);
    });
    const back = $('doc-back');
    if (!back) return;
    back.addEventListener('click', function (e) { if (e.target === back) closeDoc(); });
    const close = $('doc-close');
    if (close) close.addEventListener('click', closeDoc);
    document.addEventListener('keydown', function (e) {
      if (e.key === 'Escape' && !back.hidden) closeDoc();
    });
  }

  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', onReady);
  else onReady();
})();
