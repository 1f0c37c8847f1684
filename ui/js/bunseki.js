// The analysis screen: the moving-average chart and table, the records
// bars, the 100-yen strip, the DIVUV area chart, and the equator-day box
// that stands on the monthly screen. The figures come from
// `torvanel.bunseki.keisan`; this file only paints them. Every drawing empties its
// figure first, and every outside text goes in as text.
(function () {
  'use strict';

  const { $, svg, figureValue } = window.torvanel.dom;

  const K = window.torvanel.bunseki.keisan;
  const MV = { w: 800, h: 270, l: 54, r: 14, t: 14, b: 34, labelSize: 11 };
  const L = window.torvanel.charts.labels;
  let held = null;
  let tabsBound = false;

  function setText(id, text) { const el = $(id); if (el) el.textContent = text; }
  function state() { return window.__DS && window.__DS.state ? window.__DS.state : 'browser'; }
  function sample() { return state() === 'sample'; }
  function thisMonth() {
    const d = new Date();
    return d.getFullYear() + '-' + String(d.getMonth() + 1).padStart(2, '0');
  }
  function shown(v) { return K.yen(sample() ? K.cut1000(v) : v); }
  function trend(id, t) {
    const el = $(id);
    if (!el) return;
    el.textContent = t ? t.text : '';
    el.className = 'bk-trend' + (t ? ' ' + t.mark : '');
  }

  function node(parent, name, attrs, text) { return parent.appendChild(svg(name, attrs, text)); }
  function emptied(id) { const svg = $(id); if (svg) svg.replaceChildren(); return svg; }
  function series() { return K.chosenSeries(held); }

  // ---- moving average ----

  function mvRange(mv, from) {
    let lo = Infinity, hi = -Infinity;
    for (let i = from; i < mv.n; i++) {
      [mv.gross[i], mv.ma3[i], mv.ma6[i], mv.ma12[i]].forEach(function (v) {
        if (v === null) return;
        lo = Math.min(lo, v); hi = Math.max(hi, v);
      });
    }
    if (!Number.isFinite(lo)) { lo = 0; hi = 1; }
    const pad = Math.max(10000, (hi - lo) * 0.08);
    return [lo - pad, hi + pad];
  }

  // The empty band's label, wider than a narrow band, reaches over the axis
  // labels' column: it stands at the band's top or as little lower as frees
  // it from them, and is left out when nothing does.
  function noDataLabel(svg, text, cx, axisLabels) {
    const box = L.textBox(text, MV.labelSize, cx, MV.t + 18, 'middle');
    const lower = L.alongY(box, MV.h - MV.b - MV.t).filter(function (b) { return b.y >= box.y; });
    const placed = L.place([lower],
      { bounds: { x: 0, y: 0, w: MV.w, h: MV.h - MV.b }, obstacles: axisLabels, gap: 1 })[0];
    if (!placed) return;
    const at = L.anchorOf(placed, MV.labelSize, 'middle');
    node(svg, 'text', { class: 'mv-nodata-t', x: at.x, y: at.y, 'text-anchor': 'middle' }, text);
  }

  function drawMvChart() {
    const svg = emptied('mv-chart');
    if (!svg) return;
    const mv = K.movingAverages(series(), thisMonth());
    const slots = K.rangeSlots(window.__mvRangeKey || '24', mv.n);
    const from = Math.max(0, mv.n - slots);
    const missing = Math.max(0, slots - mv.n);
    const cw = (MV.w - MV.l - MV.r) / slots;
    const x = function (i) { return MV.l + (missing + i - from + 0.5) * cw; };
    const range = mvRange(mv, from);
    const y = function (v) { return MV.t + (range[1] - v) / (range[1] - range[0]) * (MV.h - MV.t - MV.b); };
    const axisLabels = K.axisTicks(range[0], range[1]).map(function (v) {
      node(svg, 'line', { class: 'mv-grid', x1: MV.l, x2: MV.w - MV.r, y1: y(v), y2: y(v) });
      node(svg, 'text', { class: 'mv-axis', x: MV.l - 6, y: y(v) + 4, 'text-anchor': 'end' }, K.man(v));
      return L.textBox(K.man(v), MV.labelSize, MV.l - 6, y(v) + 4, 'end');
    });
    if (missing > 0) {
      node(svg, 'rect', { class: 'mv-nodata', x: MV.l, y: MV.t, width: missing * cw, height: MV.h - MV.t - MV.b });
      noDataLabel(svg, 'データがまだ無い期間（' + missing + 'ヶ月ぶん）', MV.l + missing * cw / 2, axisLabels);
    }
    const zeroInside = range[0] < 0 && range[1] > 0;
    if (zeroInside) node(svg, 'line', { class: 'mv-zero', x1: MV.l, x2: MV.w - MV.r, y1: y(0), y2: y(0) });
    const base = zeroInside ? y(0) : (range[0] >= 0 ? MV.h - MV.b : MV.t);
    const every = K.labelEvery(slots);
    for (let i = from; i < mv.n; i++) {
      const top = y(mv.gross[i]);
      node(svg, 'rect', { class: 'mv-bar', x: x(i) - Math.max(1, cw * 0.15), width: Math.max(2, cw * 0.3),
        y: Math.min(top, base), height: Math.abs(base - top) });
      if ((mv.n - 1 - i) % every === 0) {
        node(svg, 'text', { class: 'mv-axis', x: x(i), y: MV.h - MV.b + 16, 'text-anchor': 'middle' }, K.shortMonth(mv.months[i]));
      }
    }
    [['ma3', 'mv-ma3'], ['ma6', 'mv-ma6'], ['ma12', 'mv-ma12']].forEach(function (line) {
      const pts = [];
      for (let i = from; i < mv.n; i++) if (mv[line[0]][i] !== null) pts.push(x(i).toFixed(1) + ',' + y(mv[line[0]][i]).toFixed(1));
      if (pts.length >= 2) node(svg, 'polyline', { class: line[1], points: pts.join(' '), fill: 'none' });
    });
    const last = mv.n - 1;
    if (last >= from && last >= 0 && mv.ma12[last] !== null) {
      node(svg, 'circle', { class: 'mv-dot', cx: x(last), cy: y(mv.ma12[last]), r: 4 });
      node(svg, 'text', { class: 'mv-dot-t', x: x(last) - 6, y: y(mv.ma12[last]) - 8, 'text-anchor': 'end' }, K.man(mv.ma12[last], 1) + '万');
    }
  }

  function paintMv() {
    const mv = K.movingAverages(series(), thisMonth());
    setText('mv-main', mv.mainLabel);
    setText('mv-use', mv.useText);
    trend('mv-main-trend', mv.trend);
    const body = $('mv-table');
    if (body) {
      body.replaceChildren();
      K.movingTable(mv, sample()).reverse().forEach(function (r) {
        const tr = document.createElement('tr');
        [r.month, r.gross, r.ma3, r.ma6, r.ma12].forEach(function (t) { const td = document.createElement('td'); td.textContent = t; tr.appendChild(td); });
        body.appendChild(tr);
      });
    }
    drawMvChart();
    const tabs = $('mv-tabs');
    if (tabs) tabs.querySelectorAll('[data-mv-range]').forEach(function (b) { b.classList.toggle('on', b.dataset.mvRange === (window.__mvRangeKey || '24')); });
  }

  function bindTabs() {
    const tabs = $('mv-tabs');
    if (!tabs || tabsBound) return;
    tabsBound = true;
    tabs.addEventListener('click', function (ev) {
      const b = ev.target.closest('[data-mv-range]');
      if (!b) return;
      window.__mvRangeKey = b.dataset.mvRange;
      tabs.querySelectorAll('[data-mv-range]').forEach(function (t) { t.classList.toggle('on', t === b); });
      drawMvChart();
    });
  }

  // ---- equator day (on the monthly screen) ----

  // The amount to recover this month, for the monthly screen's 今月 face: the
  // expense figure of the accounting months, none while the built-in months
  // stand in for them (their expenses are nobody's).
  function announceNeed(q) {
    window.__eqNeed = held !== null ? q.e : null;
    try { document.dispatchEvent(new CustomEvent('torvanel:eq-need')); } catch (e) { console.error(e); }
  }

  function paintEquator() {
    const q = K.equatorDay(series());
    window.__eqGross = q.g;
    announceNeed(q);
    setText('eq-period', q.period);
    setText('eq-gross', K.yen(q.g));
    setText('eq-exp', K.yen(q.e));
    figureValue($('eq-exp'), q.e);
    setText('eq-day', q.dayText);
    setText('eq-rate', q.ratePct);
    setText('eq-perday', K.yen(q.perDay));
    setText('eq-diff', q.diffText);
    const word = $('eq-diff-word');
    if (word) { word.textContent = q.diffWord; word.className = 'bk-trend' + (q.diffMark ? ' ' + q.diffMark : ''); }
    trend('eq-trend', q.trend);
    const svg = emptied('eq-strip');
    if (!svg) return;
    const cw = 800 / q.days;
    for (let d = 1; d <= q.days; d++) {
      const kind = q.day === null ? 'eq-none' : d < q.day ? 'eq-before' : d === q.day ? 'eq-on' : 'eq-after';
      node(svg, 'rect', { class: 'eq-cell ' + kind, x: (d - 1) * cw + 1, y: 30, width: cw - 2, height: 30, 'data-day': d });
      if (d === 1 || d % 5 === 0 || d === q.days) node(svg, 'text', { class: 'mv-axis', x: (d - 0.5) * cw, y: 22, 'text-anchor': 'middle' }, String(d));
    }
    if (q.day !== null && q.day <= q.days) {
      node(svg, 'circle', { class: 'eq-dot', cx: (q.day - 0.5) * cw, cy: 45, r: 5 });
      node(svg, 'text', { class: 'eq-label', x: (q.day - 0.5) * cw, y: 80, 'text-anchor': 'middle' }, '赤道日 ' + q.day + '日目');
    }
  }

  // ---- records ----

  function paintRecords() {
    const r = K.records(series(), thisMonth());
    setText('gi-max', shown(r.max));
    setText('gi-max-month', r.maxMonth + ' が最高月');
    setText('gi-avg', shown(r.avg));
    setText('gi-avg-note', r.avgNote);
    setText('gi-top10', shown(r.top10Avg));
    setText('gi-latest', shown(r.latest.value));
    setText('gi-latest-month', r.latest.month);
    setText('gi-rank', String(r.latest.rank));
    setText('gi-next', r.next.label + ' ' + shown(r.next.value));
    trend('gi-latest-trend', r.trend);
    const svg = emptied('gi-bars');
    if (!svg) return;
    r.bars.forEach(function (b, j) {
      const h = Math.max(0, b.ratio) * (GI.foot - GI.top);
      const isMax = j === 0, isLatest = !isMax && b.month === r.latest.month;
      const cls = 'gi-bar' + (isMax ? ' gi-max' : isLatest ? ' gi-latest' : '');
      const mid = j * GI.place + GI.place / 2;
      node(svg, 'rect', { class: cls, x: j * GI.place + GI.barGap, y: GI.foot - h, width: GI.place - 2 * GI.barGap, height: h });
      node(svg, 'text', { class: 'mv-axis', x: mid, y: GI.foot + 14, 'text-anchor': 'middle' }, K.shortMonth(b.month));
      node(svg, 'text', { class: 'gi-val', x: mid, y: GI.foot - h - 4, 'text-anchor': 'middle' },
        (isMax ? 'ギネス ' : isLatest ? '直近月 ' : '') + K.man(b.value));
    });
    paintRecordLines(svg, r);
  }

  // The records' bars stand in ten places from the left; the two dashed
  // lines end where the places do, and their labels stand in the free strip
  // on the right, each at its line's height or, when the lines lie close,
  // moved apart just enough.
  const GI = { place: 66, barGap: 9, top: 18, foot: 128, labelsFrom: 662, width: 800, height: 150, labelSize: 11 };

  function paintRecordLines(svg, r) {
    const lines = [['ベスト10平均 ' + K.man(r.top10Avg) + '万', r.top10Avg], ['平均 ' + K.man(r.avg) + '万', r.avg]].map(function (l) {
      return { text: l[0], y: GI.foot - (r.max > 0 ? l[1] / r.max : 0) * (GI.foot - GI.top) };
    });
    const boxes = lines.map(function (l) {
      const box = L.textBox(l.text, GI.labelSize, GI.labelsFrom, l.y, 'start');
      return L.alongY({ x: box.x, y: l.y - box.h / 2, w: box.w, h: box.h }, GI.height);
    });
    const bounds = { x: GI.labelsFrom - 1, y: 0, w: GI.width - GI.labelsFrom + 1, h: GI.height };
    const placed = L.place(boxes, { bounds: bounds, gap: 1 });
    lines.forEach(function (l, i) {
      node(svg, 'line', { class: 'gi-line', x1: 0, x2: GI.labelsFrom - 6, y1: l.y, y2: l.y });
      if (!placed[i]) return;
      const at = L.anchorOf(placed[i], GI.labelSize, 'start');
      node(svg, 'text', { class: 'gi-line-t', x: at.x, y: at.y }, l.text);
    });
  }

  // ---- 100-yen P&L ----

  function paintHyakuen() {
    const h = K.hyakuen(series(), thisMonth());
    setText('hy-month', h.heading);
    setText('hy-value', h.text);
    const v = $('hy-value');
    if (v) v.classList.toggle('bad', h.loss);
    setText('hy-detail', '売上 ' + shown(h.sales) + ' 円 に対し、費用は ' + shown(h.cost) + ' 円');
    trend('hy-trend', h.trend);
    const strip = $('hy-strip');
    if (!strip) return;
    strip.replaceChildren();
    h.strip.forEach(function (c) {
      const cell = document.createElement('div');
      cell.className = 'bk-hycell ' + (c.good ? 'good' : 'bad');
      const m = document.createElement('span'); m.textContent = c.month;
      const b = document.createElement('b'); b.textContent = c.text;
      cell.append(m, b);
      strip.appendChild(cell);
    });
  }

  // ---- DIVUV ----

  const COLUMNS = [[8, 197], [217, 229], [458, 153], [623, 153]];
  const TOP = 20, HEIGHT = 340;

  function slice(svg, col, y, h, cls, name, amount) {
    const [x, w] = COLUMNS[col];
    node(svg, 'rect', { class: 'dv-slice ' + cls, x: x, y: y, width: w, height: Math.max(0, h) });
    const label = name + ' ' + amount;
    if (h >= 22) {
      node(svg, 'text', { class: 'dv-t', x: x + w / 2, y: y + h / 2 - 3, 'text-anchor': 'middle' }, name);
      node(svg, 'text', { class: 'dv-t', x: x + w / 2, y: y + h / 2 + 13, 'text-anchor': 'middle' }, amount);
    } else if (h >= 12) {
      node(svg, 'text', { class: 'dv-t', x: x + w / 2, y: y + h / 2 + 4, 'text-anchor': 'middle' }, label);
    } else {
      node(svg, 'text', { class: 'dv-t dv-beside', x: x + w + 2, y: y + Math.max(h, 0) / 2 + 4, 'text-anchor': 'start' }, label);
    }
  }

  function drawDivuv(t) {
    const svg = emptied('dv-chart');
    if (!svg) return;
    const yen = function (v) { return K.yen(v) + ' 円'; };
    node(svg, 'rect', { class: 'dv-slice dv-sales', x: COLUMNS[0][0], y: TOP, width: COLUMNS[0][1], height: HEIGHT });
    node(svg, 'text', { class: 'dv-t', x: COLUMNS[0][0] + COLUMNS[0][1] / 2, y: TOP + 24, 'text-anchor': 'middle' }, '売上 ' + yen(t.sales));
    node(svg, 'ellipse', { class: 'dv-rate', cx: COLUMNS[0][0] + COLUMNS[0][1] / 2, cy: TOP + HEIGHT / 2, rx: 70, ry: 34 });
    node(svg, 'text', { class: 'dv-t', x: COLUMNS[0][0] + COLUMNS[0][1] / 2, y: TOP + HEIGHT / 2 + 5, 'text-anchor': 'middle' }, '粗利率 ' + t.grossRate);
    const share = t.sales > 0 ? Math.min(1, Math.max(0, t.variable / t.sales)) : 0;
    let vh = HEIGHT * share;
    if (vh < 6) {
      vh = 22;
      slice(svg, 1, TOP, vh, 'dv-variable', '変動費 0 円', '（この期間は変動費なし）');
    } else {
      slice(svg, 1, TOP, vh, 'dv-variable', '変動費', yen(t.variable));
    }
    const gh = HEIGHT - vh, gy = TOP + vh;
    slice(svg, 1, gy, gh, 'dv-gross', '粗利', yen(t.gross));
    node(svg, 'text', { class: 'dv-head', x: COLUMNS[2][0] + COLUMNS[2][1] / 2, y: gy - 6, 'text-anchor': 'middle' }, '目安 4：2：2：2');
    let y = gy;
    [['人件費 目安 4', 0.4, 'dv-human'], ['固定費 目安 2', 0.2, 'dv-fixed'], ['未来費 目安 2', 0.2, 'dv-future'], ['利益 目安 2', 0.2, 'dv-profit']].forEach(function (p) {
      slice(svg, 2, y, gh * p[1], p[2], p[0], yen(t.gross * p[1]));
      y += gh * p[1];
    });
    const parts = t.kinds
      ? [['人件費', t.human, 'dv-human'], ['固定費', t.fixed, 'dv-fixed'], ['未来費', t.future, 'dv-future']]
        .concat(t.unsorted !== 0 ? [['未仕分け', t.unsorted, 'dv-unsorted']] : [], [['利益', t.profit, 'dv-profit']])
      : [['経費一括', t.expense, 'dv-fixed'], ['利益', t.profit, 'dv-profit']];
    node(svg, 'text', { class: 'dv-head', x: COLUMNS[3][0] + COLUMNS[3][1] / 2, y: gy - 6, 'text-anchor': 'middle' },
      t.kinds ? '実配分（設定の振り分けそのまま）' : '実配分（経費一括のまま）');
    y = gy;
    parts.forEach(function (p) {
      const h = t.gross > 0 ? gh * Math.max(0, p[1] / t.gross) : 0;
      slice(svg, 3, y, h, p[2], p[0], yen(p[1]));
      y += h;
    });
  }

  // The months the DIVUV subtitle names: the built-in ones stand in for
  // nothing on a screen without accounting figures of its own.
  function paintPeriod(t) {
    const standIn = held === null && document.documentElement.classList.contains('ds-no-bunseki');
    setText('divuv-period', standIn ? '\u2014' : t.period);
  }

  // Accounts not sorted yet: their own line in the expense, and the note
  // with the way to the sorting page.
  function paintUnsorted(t) {
    const shown = t.unsorted !== 0;
    [['dv-unsorted-item', shown], ['dv-expense-unsorted', shown], ['dv-unsorted-note', t.unsortedAccounts > 0]].forEach(function (p) {
      const el = $(p[0]);
      if (el) el.hidden = !p[1];
    });
    setText('dv-unsorted', K.yen(t.unsorted) + ' 円');
    setText('dv-unsorted-n', String(t.unsortedAccounts));
  }

  function paintDivuv() {
    const t = K.divuvTotals(series());
    paintPeriod(t);
    setText('dv-sales', K.yen(t.sales) + ' 円');
    setText('dv-variable', K.yen(t.variable) + ' 円');
    setText('dv-gross', K.yen(t.gross) + ' 円');
    setText('dv-rate', t.grossRate);
    setText('dv-expense', K.yen(t.expense) + ' 円');
    setText('dv-profit', K.yen(t.profit) + ' 円');
    const f = $('dv-future');
    if (f) f.hidden = t.futureShown === null;
    setText('divuv-mirai-value', t.futureShown || '');
    paintUnsorted(t);
    drawDivuv(t);
  }

  // The charts' 見本 marks: on the sample's months and on the built-in ones.
  function markCharts() {
    document.querySelectorAll('.bk-sample').forEach(function (m) { m.hidden = held !== null && state() !== 'sample'; });
    setText('mv-source', sourceNote());
  }

  function renderBunseki() {
    markCharts();
    paintMv();
    paintEquator();
    paintRecords();
    paintHyakuen();
    paintDivuv();
  }

  // Says whose months are drawn: the built-in sample stands in for own data
  // until two months of it are held.
  function sourceNote() {
    const s = state();
    return s === 'sample' ? '見本の会社の月ごとの数字です。' : s === 'own' && held !== null ? '取り込んだ自社の月ごとの数字です。'
      : '会計を連携すると、ここがあなたの月ごとの数字に入れ替わります。';
  }

  // This year's sums stand apart from the money figures of the period, which
  // are the accounting record's alone (the money painter's); no box shows them.
  function setYearSums(s) {
    const sums = K.yearSums(s, thisMonth());
    window.__TORVANEL_YEAR_SUMS__ = sums.months > 0 ? sums : null;
  }

  // Takes a new series; a refused one leaves the held series (and the
  // page-wide copy the monthly screen reads) as they were.
  // The held months drawn anew, the charts from empty.
  function redraw() {
    ['mv-chart', 'eq-strip', 'gi-bars', 'dv-chart'].forEach(emptied);
    renderBunseki();
  }

  function bunsekiRefresh(incoming) {
    const taken = K.takeSeries(held, incoming);
    if (!taken) {
      if (held) window.__TORVANEL_MONTHLY__ = held;
      return false;
    }
    held = taken;
    window.__TORVANEL_MONTHLY__ = taken;
    try {
      redraw();
    } catch (e) {
      console.error(e);
      return false;
    }
    try { setYearSums(taken); } catch (e) { console.error(e); }
    return true;
  }

  // ---- this period's boxes: their words by the data state ----

  const IMA_TITLE = { sample: '今期の見本の数字', empty: '今期のまとめ' };
  const IMA_WHERE = { sample: '見本の会社の今期の数字から自動で出しています', empty: 'まだ数字が入っていません' };

  function paintImaWords() {
    const s = state();
    setText('ima-title', IMA_TITLE[s] || '今期の実データ');
    setText('mk_ima_sub', IMA_WHERE[s] || 'マネーフォワードの今期実績から自動で出す');
  }

  // The staff count the money snapshot divides by: the first-run setup's,
  // when it lies within 0.1 to 10,000, else 1; in every data state, and in
  // the ＠'s legend too.
  function paintHeadcount() {
    const t = window.__TORVANEL__;
    if (!t || !t.core || typeof t.core.invoke !== 'function') return;
    window.torvanel.reads.ask('setup_get').then(function (r) {
      const h = r && typeof r.headcount === 'number' && r.headcount >= 0.1 && r.headcount <= 10000 ? r.headcount : 1;
      setText('m-headcount', String(h));
      figureValue($('m-headcount'), h);
      setText('m-headcount-legend', String(h));
    }, function () { /* the dash stays */ });
  }

  // The months may have come before the state: the sample's are drawn cut.
  function onDataState() {
    if (held) {
      try { redraw(); } catch (e) { console.error(e); }
    } else {
      markCharts();
    }
    paintPeriod(K.divuvTotals(series()));
    paintImaWords();
    paintHeadcount();
  }

  function fixSettings() {
    if (typeof window.goto === 'function') window.goto('settings');
    const show = window.__snavShow && window.__snavShow.settings;
    if (typeof show === 'function') show('p1');
  }

  function onReady() {
    bindTabs();
    document.querySelectorAll('.bk-fix').forEach(function (b) { b.addEventListener('click', fixSettings); });
    try { renderBunseki(); } catch (e) { console.error(e); }
    // The data state may be decided before or after this point.
    onDataState();
    document.addEventListener('torvanel:ds', onDataState);
    const t = window.__TORVANEL__;
    if (t && t.core && typeof t.core.invoke === 'function') {
      window.torvanel.reads.ask('divuv_series').then(function (s) {
        if (s && s.has_data === true && Array.isArray(s.months) && s.months.length >= 2 && bunsekiRefresh(s)
          && typeof window.__renderGetsuji === 'function') window.__renderGetsuji();
      }, function () { /* the page frame's reload tries again */ });
    }
  }

  window.__renderBunseki = renderBunseki;
  window.__bunsekiRefresh = bunsekiRefresh;
  window.__drawMvChart = drawMvChart;

  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', onReady);
  else onReady();
})();
