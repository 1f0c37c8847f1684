// Trend marks: `__trend(id, text, improved)` puts one small mark right after
// a painted figure: "ok" when it improved, "ng" when it got worse, "flat"
// otherwise; an empty text hides the mark.
(function () {
  'use strict';

  function trendClass(improved) {
    if (improved === true) return 'ok';
    if (improved === false) return 'ng';
    return 'flat';
  }

  function trend(id, text, improved) {
    const figure = document.getElementById(id);
    if (!figure) return;
    let mark = figure.nextElementSibling;
    if (!mark || !mark.classList.contains('trend-mark')) {
      mark = document.createElement('span');
      figure.after(mark);
    }
    mark.className = 'trend-mark ' + trendClass(improved);
    mark.textContent = text == null ? '' : String(text);
    mark.hidden = mark.textContent === '';
  }

  window.__trend = trend;
})();
