// The strip that says which way a box's figures should move: declared by a
// section box (class `bsec`) with `data-dir-good`, `data-dir-bad`, optional
// `data-dir-mark` ("up" or "left") and `data-dir-learn`; put once right after
// the box's header (its direct child of class `bh`) when the page is ready.
(function () {
  'use strict';

  function prefix(mark) { return mark === 'up' ? '▲ ' : '◀ '; }

  function span(cls, text) {
    const s = document.createElement('span');
    s.className = cls;
    if (text !== undefined) s.textContent = text;
    return s;
  }

  function buildStrip(box) {
    const good = box.getAttribute('data-dir-good');
    const bad = box.getAttribute('data-dir-bad');
    const header = Array.prototype.find.call(box.children, function (c) { return c.classList.contains('bh'); });
    if (!good || !bad || !header) return;
    if (box.querySelector(':scope > .dir-strip')) return;
    const strip = document.createElement('div');
    strip.className = 'dir-strip';
    strip.append(span('dir-label', '経営が良くなる向き'), span('dir-good', prefix(box.getAttribute('data-dir-mark')) + good),
      span('dir-line'), span('dir-bad', bad));
    if (box.hasAttribute('data-dir-learn')) {
      const learn = document.createElement('button');
      learn.type = 'button';
      learn.className = 'dir-learn lnk';
      learn.textContent = 'なぜ？ 学びで見る ›';
      learn.addEventListener('click', function () { window.goto('manabi'); });
      strip.appendChild(learn);
    }
    header.insertAdjacentElement('afterend', strip);
  }

  function buildAll() { document.querySelectorAll('.bsec[data-dir-good]').forEach(buildStrip); }

  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', buildAll);
  else buildAll();
})();
