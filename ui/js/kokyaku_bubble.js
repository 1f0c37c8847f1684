// The customer gauges screen's bubble chart, drawn by hand as SVG from the
// answer of `kokyaku_bubble`: one circle per class and active flag, placed by
// its average stay and average total, sized by its count; the axes end at the
// 95th percentile of the groups' values, never before the threshold lines.
// `__kokyakuBubbleLoad()` asks the back end and paints the answer; its
// promise tells whether a chart was drawn from data.
(function () {
  'use strict';

  const SVG_NS = 'http://www.w3.org/2000/svg';
  const W = 800, H = 380;
  const M = { left: 50, right: 20, top: 20, bottom: 50 };
  const PW = W - M.left - M.right;  // 730
  const PH = H - M.top - M.bottom;  // 310
  const CLASS_COLOURS = { 1: '#4cc38a', 2: '#9fb2c4', 3: '#a371f7', 4: '#e8b33e', 5: '#58a6ff' };
  const OTHER_COLOUR = '#8fa1b3';
  const LABELS = { 1: '1 優良', 2: '2 コツコツ', 3: '3 流行', 4: '4 ヨチヨチ', 5: '5 初回' };
  const LINE = '#e8b33e';
  const NO_DATA = 'お客さまの取引がまだ入っていません。自社データにする › UTAGE との連携 か、サンプルデータを入れると描かれます';

  // ---- plain calculations ----

  function num(v) { return typeof v === 'number' && Number.isFinite(v) ? v : 0; }

  // The element at min(n - 1, floor(0.95 n)) of the ascending list; 0 when empty.
  function percentile95(values) {
    if (!values.length) return 0;
    const sorted = values.slice().sort(function (a, b) { return a - b; });
    return sorted[Math.min(sorted.length - 1, Math.floor(0.95 * sorted.length))];
  }

  function scales(groups, thresholds) {
    const stays = groups.map(function (g) { return num(g.avg_stay_days); });
    const totals = groups.map(function (g) { return num(g.avg_total); });
    const t = thresholds || {};
    return {
      dayEnd: Math.max(percentile95(stays), num(t.stay_hi) + 60, 300),
      amountEnd: Math.max(percentile95(totals), 3 * num(t.amount), 100000),
    };
  }

  function clamp(v, lo, hi) { return Math.min(hi, Math.max(lo, v)); }
  function xOf(d, s) { return clamp(M.left + PW * d / s.dayEnd, M.left, M.left + PW); }
  function yOf(a, s) { return clamp(M.top + PH - PH * a / s.amountEnd, M.top, M.top + PH); }

  function radius(count, largest) { return 6 + 30 * Math.sqrt(count / Math.max(1, largest)); }

  function amountTick(a) { return a >= 10000 ? Math.round(a / 10000) + '万' : String(Math.round(a)); }

  function grouped(v) { return window.__fmtInt ? window.__fmtInt(v) : String(v); }

  // ---- drawing ----

  function el(name, attrs, text) {
    const node = document.createElementNS(SVG_NS, name);
    Object.keys(attrs).forEach(function (k) { node.setAttribute(k, String(attrs[k])); });
    if (text !== undefined) node.textContent = text;
    return node;
  }

  function drawFrame(svg, s, t) {
    const bottom = M.top + PH;
    svg.appendChild(el('line', { x1: M.left, y1: M.top, x2: M.left, y2: bottom, stroke: '#223041' }));
    svg.appendChild(el('line', { x1: M.left, y1: bottom, x2: M.left + PW, y2: bottom, stroke: '#223041' }));
    const low = xOf(num(t.stay_low), s), hi = xOf(num(t.stay_hi), s), amt = yOf(num(t.amount), s);
    const dashed = { stroke: LINE, 'stroke-dasharray': '4 4', class: 'kk-threshold' };
    svg.appendChild(el('line', Object.assign({ x1: low, y1: M.top, x2: low, y2: bottom, 'stroke-opacity': 0.5 }, dashed)));
    svg.appendChild(el('line', Object.assign({ x1: hi, y1: M.top, x2: hi, y2: bottom, 'stroke-opacity': 0.7 }, dashed)));
    svg.appendChild(el('line', Object.assign({ x1: M.left, y1: amt, x2: M.left + PW, y2: amt, 'stroke-opacity': 0.5 }, dashed)));
    const label = { fill: LINE, 'font-size': 9.5, opacity: 0.85 };
    svg.appendChild(el('text', Object.assign({ x: hi + 4, y: M.top + 10 }, label), '優良の日数 ' + num(t.stay_hi) + '日'));
    svg.appendChild(el('text', Object.assign({ x: M.left + PW, y: amt - 4, 'text-anchor': 'end' }, label),
      '累計 ' + grouped(num(t.amount)) + '円'));
    svg.appendChild(el('text', { x: M.left + PW, y: H - 8, 'text-anchor': 'end', 'font-size': 11, fill: '#8fa1b3' },
      'お付き合いの長さ（日）→'));
    svg.appendChild(el('text', { x: M.left, y: bottom + 14, 'font-size': 10, fill: '#5c6b7a' }, '0'));
    svg.appendChild(el('text', { x: 14, y: bottom, transform: 'rotate(-90 14 ' + bottom + ')', 'font-size': 11,
      fill: '#8fa1b3' }, '1人あたり累計粗利（円）→'));
    [0, s.amountEnd / 2, s.amountEnd].forEach(function (a) {
      svg.appendChild(el('text', { x: M.left - 4, y: yOf(a, s) + 3, 'text-anchor': 'end', 'font-size': 10,
        fill: '#5c6b7a', class: 'kk-amount-tick' }, amountTick(a)));
    });
    [0, s.dayEnd / 2, s.dayEnd].forEach(function (d) {
      svg.appendChild(el('text', { x: xOf(d, s), y: H - 30, 'text-anchor': 'middle', 'font-size': 10,
        fill: '#5c6b7a', class: 'kk-day-tick' }, String(Math.round(d))));
    });
  }

  function drawGroups(svg, groups, s) {
    const shown = groups.filter(function (g) { return num(g.count) > 0; });
    const largest = Math.max.apply(null, [1].concat(shown.map(function (g) { return num(g.count); })));
    shown.forEach(function (g) {
      const active = g.active === true;
      const colour = CLASS_COLOURS[g.class] || OTHER_COLOUR;
      const cx = xOf(num(g.avg_stay_days), s), cy = yOf(num(g.avg_total), s);
      const r = radius(num(g.count), largest);
      const circle = el('circle', { cx: cx, cy: cy, r: r, fill: colour, 'fill-opacity': active ? 0.28 : 0.14,
        stroke: colour, 'stroke-width': 1.2, 'stroke-opacity': active ? 0.9 : 0.7,
        'data-class': g.class, 'data-active': active ? '1' : '0' });
      if (!active) circle.setAttribute('stroke-dasharray', '4 3');
      svg.appendChild(circle);
      svg.appendChild(el('text', { x: cx, y: cy + 4, 'text-anchor': 'middle', fill: '#ffffff', 'font-size': 12,
        'font-weight': 700 }, String(num(g.count))));
      svg.appendChild(el('text', { x: cx, y: cy + r + 12, 'text-anchor': 'middle', fill: colour, 'font-size': 9 },
        (LABELS[g.class] || '') + (active ? '・現役' : '・離脱')));
    });
  }

  function paint(answer) {
    const svg = document.getElementById('kk-bubble');
    const note = document.getElementById('kk-bubble-note');
    if (!svg || !note) return;
    while (svg.firstChild) svg.removeChild(svg.firstChild);
    note.hidden = false;
    if (!answer || answer.has_data !== true) {
      note.textContent = NO_DATA;
      return false;
    }
    const groups = Array.isArray(answer.groups) ? answer.groups : [];
    const t = answer.thresholds || {};
    const s = scales(groups, t);
    drawFrame(svg, s, t);
    drawGroups(svg, groups, s);
    const n = Array.isArray(answer.customers) ? answer.customers.length : 0;
    let text = (answer.as_of || '') + ' 時点　顧客 ' + n + ' 人を円にしています';
    if (num(answer.unfilled) > 0) text += ' ／ 未取込 ' + answer.unfilled + ' 人（購入額または初回日が入っていない方）は含みません';
    note.textContent = text;
    return true;
  }

  function load() {
    const bridge = window.__TORVANEL__;
    if (!bridge) return Promise.resolve(false);
    return bridge.core.invoke('kokyaku_bubble', {}).then(paint, function (e) {
      console.warn('kokyaku_bubble', e);
      return false;
    });
  }

  window.__kokyakuBubbleLoad = load;
})();
