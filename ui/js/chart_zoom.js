// Zoom of a chart: a wrapper of class `chart-zoom` (the moving-average
// chart's on the analysis screen) holds a chart (its SVG) and, optionally,
// its legend (class `chart-legend`). A click opens a full-window overlay
// with copies of both in a card as wide as the window allows; a click
// outside the card or Escape closes it and drops the key listener.
(function () {
  'use strict';

  const TOOLTIP = '押すと大きく表示します';
  const HINT = '外側を押すか Esc で閉じます';

  // A copy that leaves the page's ids to the original.
  function copyOf(el) {
    const copy = el.cloneNode(true);
    copy.removeAttribute('id');
    copy.querySelectorAll('[id]').forEach(function (n) { n.removeAttribute('id'); });
    return copy;
  }

  // The chart's copy loses its own size too, so that the card sizes it.
  function chartCopy(svg) {
    const copy = copyOf(svg);
    copy.removeAttribute('width');
    copy.removeAttribute('height');
    return copy;
  }

  function div(cls, text) {
    const el = document.createElement('div');
    el.className = cls;
    if (text !== undefined) el.textContent = text;
    return el;
  }

  let shown = null;

  function close() {
    if (!shown) return;
    document.removeEventListener('keydown', shown.onKey);
    shown.overlay.remove();
    shown = null;
  }

  function zoom(wrap) {
    const chart = wrap.querySelector('svg');
    if (!chart) return;
    close();
    const overlay = div('cz-overlay');
    const card = div('cz-card');
    card.appendChild(chartCopy(chart));
    const legend = wrap.querySelector('.chart-legend');
    if (legend) card.appendChild(copyOf(legend));
    card.appendChild(div('cz-hint', HINT));
    overlay.appendChild(card);
    overlay.addEventListener('click', function (e) { if (!card.contains(e.target)) close(); });
    const onKey = function (e) { if (e.key === 'Escape') close(); };
    document.addEventListener('keydown', onKey);
    document.body.appendChild(overlay);
    shown = { overlay: overlay, onKey: onKey };
  }

  function bind(wrap) {
    if (wrap.dataset.zoomBound) return;
    wrap.dataset.zoomBound = '1';
    wrap.title = TOOLTIP;
    wrap.addEventListener('click', function () { zoom(wrap); });
  }

  function bindAll() { document.querySelectorAll('.chart-zoom').forEach(bind); }

  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', bindAll);
  else bindAll();
})();
