// Figure cells (class `bn` or `real` inside a `bv`) whose text is a dash or
// nothing turn grey (`karappo`), and lose it once a figure is painted in:
// once at start, then every 1,200 ms.
(function () {
  'use strict';

  const EVERY_MS = 1200;
  const EMPTY_TEXTS = ['—', '─', ''];

  function refresh() {
    document.querySelectorAll('.bv .bn, .bv .real').forEach(function (cell) {
      cell.classList.toggle('karappo', EMPTY_TEXTS.indexOf(cell.textContent.trim()) >= 0);
    });
  }

  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', refresh);
  else refresh();
  setInterval(refresh, EVERY_MS);
})();
