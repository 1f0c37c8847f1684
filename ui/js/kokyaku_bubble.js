// The customer gauges screen's bubble chart, drawn by hand as SVG from the
// answer of `kokyaku_bubble`: one circle per class and active flag, placed by
// its average stay and average total, sized by its count; the axes end at the
// 95th percentile of the groups' values, never before the threshold lines.
// Labels stand where they cover no other text (`torvanel.charts.labels`); a label
// with no free place is left out, its class told by the circle's colour and
// outline in the legend. The frame and its texts take the scheme's colours.
// `torvanel.kokyaku.bubbleLoad()` asks the back end and paints the answer; its
// promise tells whether a chart was drawn from data.
(function () {
  'use strict';

  const { svg } = window.torvanel.dom;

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

  function grouped(v) { return window.torvanel.format.fmtInt(v); }

  // ---- drawing ----

  // Text sizes of the threshold labels, the groups' labels and their counts.
  const THRESHOLD_SIZE = 9.5, LABEL_SIZE = 9, COUNT_SIZE = 12;
  // Labels stand above the bottom axis and right of the left one.
  const LABEL_BOUNDS = { x: M.left + 2, y: 2, w: W - M.left - 4, h: M.top + PH - 4 };
  // A label further than this from its circle's edge gets a thin line to it.
  const LEADER_FROM = 8;

  function labels() { return window.torvanel.charts.labels; }

  // The two threshold labels, each beside its line, on the other side when
  // the first place is taken; answers the boxes they took.
  function drawThresholdLabels(chart, s, t) {
    const L = labels();
    const hi = xOf(num(t.stay_hi), s), amt = yOf(num(t.amount), s);
    const texts = ['優良の日数 ' + num(t.stay_hi) + '日', '累計 ' + grouped(num(t.amount)) + '円'];
    const sz = THRESHOLD_SIZE;
    const candidates = [
      [L.textBox(texts[0], sz, hi + 4, M.top + 10, 'start'), L.textBox(texts[0], sz, hi - 4, M.top + 10, 'end')],
      [L.textBox(texts[1], sz, M.left + PW, amt - 4, 'end'), L.textBox(texts[1], sz, M.left + PW, amt + 4 + sz, 'end')],
    ];
    const placed = L.place(candidates, { bounds: LABEL_BOUNDS, gap: 1 });
    placed.forEach(function (box, i) {
      if (!box) return;
      const at = L.anchorOf(box, sz, 'start');
      chart.appendChild(svg('text', { x: at.x, y: at.y, fill: LINE, 'font-size': sz, opacity: 0.85, class: 'kk-threshold-t' }, texts[i]));
    });
    return placed.filter(Boolean);
  }

  function drawFrame(chart, s, t) {
    const bottom = M.top + PH;
    chart.appendChild(svg('line', { x1: M.left, y1: M.top, x2: M.left, y2: bottom, class: 'kk-axis' }));
    chart.appendChild(svg('line', { x1: M.left, y1: bottom, x2: M.left + PW, y2: bottom, class: 'kk-axis' }));
    const low = xOf(num(t.stay_low), s), hi = xOf(num(t.stay_hi), s), amt = yOf(num(t.amount), s);
    const dashed = { stroke: LINE, 'stroke-dasharray': '4 4', class: 'kk-threshold' };
    chart.appendChild(svg('line', Object.assign({ x1: low, y1: M.top, x2: low, y2: bottom, 'stroke-opacity': 0.5 }, dashed)));
    chart.appendChild(svg('line', Object.assign({ x1: hi, y1: M.top, x2: hi, y2: bottom, 'stroke-opacity': 0.7 }, dashed)));
    chart.appendChild(svg('line', Object.assign({ x1: M.left, y1: amt, x2: M.left + PW, y2: amt, 'stroke-opacity': 0.5 }, dashed)));
    chart.appendChild(svg('text', { x: M.left + PW, y: H - 8, 'text-anchor': 'end', 'font-size': 11, class: 'kk-axis-t' },
      'お付き合いの長さ（日）→'));
    // the amount axis' title stands centred along the axis, clear of its ticks
    // and of the corner; the corner's 0 is the two axes' own first ticks
    const mid = M.top + PH / 2;
    chart.appendChild(svg('text', { x: 14, y: mid, transform: 'rotate(-90 14 ' + mid + ')', 'text-anchor': 'middle',
      'font-size': 11, class: 'kk-axis-t kk-amount-title' }, '1人あたり累計購入額（円）→'));
    [0, s.amountEnd / 2, s.amountEnd].forEach(function (a) {
      chart.appendChild(svg('text', { x: M.left - 4, y: yOf(a, s) + 3, 'text-anchor': 'end', 'font-size': 10,
        class: 'kk-amount-tick' }, amountTick(a)));
    });
    [0, s.dayEnd / 2, s.dayEnd].forEach(function (d) {
      chart.appendChild(svg('text', { x: xOf(d, s), y: H - 30, 'text-anchor': 'middle', 'font-size': 10,
        class: 'kk-day-tick' }, String(Math.round(d))));
    });
    return drawThresholdLabels(chart, s, t);
  }

  // The groups as the chart draws them: circle, count and label.
  function bubbles(groups, s) {
    const shown = groups.filter(function (g) { return num(g.count) > 0; });
    const largest = Math.max.apply(null, [1].concat(shown.map(function (g) { return num(g.count); })));
    return shown.map(function (g) {
      const active = g.active === true;
      return {
        group: g, active: active, colour: CLASS_COLOURS[g.class] || OTHER_COLOUR,
        circle: { cx: xOf(num(g.avg_stay_days), s), cy: yOf(num(g.avg_total), s), r: radius(num(g.count), largest) },
        count: String(num(g.count)), label: (LABELS[g.class] || '') + (active ? '・現役' : '・離脱'),
      };
    });
  }

  // Where each group's label stands: the larger groups choose first; no
  // label covers another, a count or a threshold label, nor leaves the plot.
  function placeGroupLabels(items, fixed) {
    const L = labels();
    const counts = items.map(function (b) { return L.textBox(b.count, COUNT_SIZE, b.circle.cx, b.circle.cy + 4, 'middle'); });
    const order = items.map(function (b, i) { return i; })
      .sort(function (a, b) { return num(items[b].group.count) - num(items[a].group.count) || a - b; });
    const h = L.textBox('', LABEL_SIZE, 0, 0, 'start').h;
    const placed = L.place(order.map(function (i) {
      return L.aroundCircle(items[i].circle, L.textWidth(items[i].label, LABEL_SIZE), h);
    }), { bounds: LABEL_BOUNDS, obstacles: counts.concat(fixed), soft: items.map(function (b) { return b.circle; }), gap: 1 });
    const boxes = [];
    order.forEach(function (i, k) { boxes[i] = placed[k]; });
    return boxes;
  }

  function leader(chart, c, box, colour) {
    const nx = Math.min(box.x + box.w, Math.max(box.x, c.cx)), ny = Math.min(box.y + box.h, Math.max(box.y, c.cy));
    const d = Math.hypot(nx - c.cx, ny - c.cy);
    if (d - c.r <= LEADER_FROM) return;
    const ux = (nx - c.cx) / d, uy = (ny - c.cy) / d;
    chart.appendChild(svg('line', { x1: c.cx + ux * c.r, y1: c.cy + uy * c.r, x2: nx, y2: ny, stroke: colour,
      'stroke-opacity': 0.5, class: 'kk-leader' }));
  }

  function drawGroups(chart, groups, s, fixed) {
    const items = bubbles(groups, s);
    const boxes = placeGroupLabels(items, fixed);
    items.forEach(function (b) {
      const c = b.circle;
      const circle = svg('circle', { cx: c.cx, cy: c.cy, r: c.r, fill: b.colour, 'fill-opacity': b.active ? 0.28 : 0.14,
        stroke: b.colour, 'stroke-width': 1.2, 'stroke-opacity': b.active ? 0.9 : 0.7,
        'data-class': b.group.class, 'data-active': b.active ? '1' : '0' });
      if (!b.active) circle.setAttribute('stroke-dasharray', '4 3');
      chart.appendChild(circle);
      chart.appendChild(svg('text', { x: c.cx, y: c.cy + 4, 'text-anchor': 'middle', 'font-size': COUNT_SIZE,
        'font-weight': 700, class: 'kk-count' }, b.count));
    });
    // the labels over every circle, so that no circle drawn later covers one
    items.forEach(function (b, i) {
      const box = boxes[i];
      if (!box) return;
      leader(chart, b.circle, box, b.colour);
      const at = labels().anchorOf(box, LABEL_SIZE, 'middle');
      chart.appendChild(svg('text', { x: at.x, y: at.y, 'text-anchor': 'middle', 'font-size': LABEL_SIZE,
        style: '--kk-c: ' + b.colour, class: 'kk-label' }, b.label));
    });
  }

  function paint(answer) {
    const chart = document.getElementById('kk-bubble');
    const note = document.getElementById('kk-bubble-note');
    if (!chart || !note) return;
    while (chart.firstChild) chart.removeChild(chart.firstChild);
    note.hidden = false;
    if (!answer || answer.has_data !== true) {
      note.textContent = NO_DATA;
      return false;
    }
    const groups = Array.isArray(answer.groups) ? answer.groups : [];
    const t = answer.thresholds || {};
    const s = scales(groups, t);
    drawGroups(chart, groups, s, drawFrame(chart, s, t));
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

  window.torvanel.kokyaku.bubbleLoad = load;
})();
