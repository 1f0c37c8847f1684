// The monthly screen's 月次決算 face: last month's figures, its allocation
// against 4 : 2 : 2 : 2, the accounts that changed most and the needed
// gross profit. The arithmetic is `torvanel.getsuji.keisan`'s; account names from
// the service go in as text.
(function () {
  'use strict';

  const { bridge, $, figureValue, whenScreenShown } = window.torvanel.dom;

  const G = window.torvanel.getsuji.keisan;

  function setText(id, text) { const el = $(id); if (el) el.textContent = text; }
  function sample() { return !!(window.__DS && window.__DS.state === 'sample'); }
  function today() { const d = new Date(); return { y: d.getFullYear(), m: d.getMonth() + 1, d: d.getDate() }; }
  function show(id, on) { const el = $(id); if (el) el.hidden = !on; }
  function trend(id, t) {
    const el = $(id);
    if (!el) return;
    el.textContent = t ? t.text : '';
    el.className = 'bk-trend' + (t ? (t.good === true ? ' good' : t.good === false ? ' bad' : ' flat') : '');
  }
  function num(arr, i) { return Array.isArray(arr) && typeof arr[i] === 'number' ? arr[i] : undefined; }

  function paintPrev(f, p) {
    show('gj-prev-card', p.iPrev >= 0);
    if (p.iPrev < 0) return;
    const i = p.iPrev, s = num(f.sales, i), pre = num(f.pretax, i);
    const label = G.monthLabel(f.months[i]);
    setText('gj-prev-label', label);
    setText('gj-prev-label-s', label);
    setText('gj-p-sales', G.yen(s, sample()));
    setText('gj-p-gross', G.yen(num(f.gross, i), sample()));
    setText('gj-p-exp', G.yen(num(f.exp, i), sample()));
    setText('gj-p-pretax', G.yen(pre, sample()));
    setText('gj-p-100', G.hyakuen(s, pre));
    setText('gj-p-sekido', G.yen(pre, sample()));
    setText('gj-p-sekido-note', '（' + label + '末）');
  }

  function paintAllocation(f, p) {
    if (p.iPrev < 0) return;
    const a = G.allocation(f, p.iPrev, sample());
    show('gj-haibun-card', a.face !== 'hidden');
    show('gj-haibun-hint', a.face === 'hint');
    show('gj-haibun-body', a.face === 'parts');
    if (a.face !== 'parts') { trend('gj-h-trend', null); return; }
    setText('gj-h-gross', a.gross);
    ['jin', 'kot', 'mir', 'rie'].forEach(function (k, j) {
      setText('gj-h-' + k, a.parts[j].amount);
      setText('gj-hr-' + k, a.parts[j].ratio);
      const seg = $('gj-hb' + (j + 1));
      if (seg) seg.style.width = a.parts[j].width + '%';
    });
    show('gj-h-mis-row', a.unsorted !== null);
    setText('gj-h-mis', a.unsorted ? a.unsorted.amount : G.EMPTY);
    const mis = $('gj-hb-mis');
    if (mis) mis.style.width = (a.unsorted ? a.unsorted.width : 0) + '%';
    show('gj-unsorted-note', a.unsortedAccounts > 0);
    setText('gj-unsorted-n', String(a.unsortedAccounts));
    trend('gj-h-trend', a.trend);
  }

  function diffRow(r) {
    const tr = document.createElement('tr');
    const diff = typeof r.diff === 'number' ? (r.diff >= 0 ? '＋' : '') + G.yen(r.diff, sample()) : G.EMPTY;
    [String(r.account === undefined || r.account === null ? '' : r.account), G.yen(r.cur, sample()), G.yen(r.avg, sample()), diff].forEach(function (t) {
      const td = document.createElement('td');
      td.textContent = t;
      tr.appendChild(td);
    });
    return tr;
  }

  function paintDiff(f, p) {
    if (!bridge() || p.iPrev < 0) { show('gj-diff-card', false); return Promise.resolve(); }
    const month = f.months[p.iPrev];
    return window.torvanel.reads.ask('divuv_account_diff', { month: month }).then(function (res) {
      const rows = res && Array.isArray(res.rows) ? res.rows : [];
      show('gj-diff-card', rows.length > 0);
      if (!rows.length) return;
      setText('gj-diff-month', Number(month.slice(5, 7)) + '月');
      setText('gj-diff-n', String(res.months_avg));
      setText('gj-diff-n2', String(res.months_avg));
      const body = $('gj-diff-body');
      body.replaceChildren.apply(body, rows.slice(0, 5).map(diffRow));
    }, function () { show('gj-diff-card', false); });
  }

  // The two monthly goals of the needed gross profit. The page has no field
  // for the necessary expenses (0: the average of the expense window
  // counts); the officer pay is the officer-equivalent amount of the setup
  // record, which the classification page's officer box saves.
  let goals = { keihi: 0, yakuin: 0 };

  let renders = 0;

  function readGoals() {
    if (!bridge()) return Promise.resolve();
    return window.torvanel.reads.ask('setup_get').then(function (r) {
      goals = { keihi: 0, yakuin: r ? G.goalValue(r.yakuin_hoshu_monthly) : 0 };
    }, function () { /* the goals read last time hold */ });
  }

  function paintNeed(f, p) {
    const n = G.neededGross(f, p, goals, sample());
    setText('gj-yakuin-note', n.memo);
    setText('gj-k-now', n.now);
    setText('gj-g-now', n.now);
    setText('gj-k-need', n.needText);
    setText('gj-g-need', n.needText);
    setText('gj-k-rest', n.rest);
    [['gj-k-now', n.gross], ['gj-k-need', n.need], ['gj-k-rest', n.left]].forEach(function (f) { figureValue($(f[0]), f[1]); });
    setText('gj-k-pct', n.pctText);
    setText('gj-gauge-pct', n.pctText);
    setText('gj-g-perday', n.perDay);
    const arc = $('gj-gauge-arc');
    if (arc) arc.setAttribute('stroke-dasharray', n.dash + ' ' + n.gaugeLength);
    const fill = $('gj-bar-fill');
    if (fill) fill.style.width = n.pct + '%';
    setText('gj-bar-txt', n.barText);
    trend('gj-k-trend', n.landing ? { text: n.landing, good: null } : null);
  }

  function sekidoDays(f) { return G.sekidoDays(f, today()); }

  function renderGetsuji() {
    const f = window.__TORVANEL_MONTHLY__;
    if (!f || !Array.isArray(f.months) || f.months.length === 0) return;
    const p = G.place(f, today());
    paintPrev(f, p);
    paintAllocation(f, p);
    paintDiff(f, p).catch(function (e) { console.error(e); });
    const d = new Date();
    setText('gj-cur-label', (d.getMonth() + 1) + '月');
    setText('gj-cur-asof', d.getFullYear() + '年' + (d.getMonth() + 1) + '月' + d.getDate() + '日まで／決済が通った分');
    paintNeed(f, p);
    // The latest render repaints the box once the stored goals are read.
    const run = ++renders;
    readGoals().then(function () {
      if (run === renders) paintNeed(f, G.place(f, today()));
    }).catch(function (e) { console.error(e); });
    setText('m-sekido-topbar', sekidoDays(f));
  }

  // The 今月 face's equator strip and daily bars stand as a fixed pattern
  // marked 見本 until payments by the day feed them.
  const IMA_PAID = [2, 8, 14, 20, 26], IMA_SUB = [5, 17, 29], IMA_BARS_PAID = [3, 7];

  function paintImaPlaceholders() {
    const strip = $('gj-ima-strip'), bars = $('gj-ima-bars');
    if (strip && !strip.firstChild) {
      for (let day = 1; day <= 30; day++) {
        const cell = document.createElement('span');
        cell.className = 'gj-ima-cell' + (IMA_PAID.includes(day) ? ' paid' : IMA_SUB.includes(day) ? ' sub' : '');
        cell.textContent = String(day);
        strip.appendChild(cell);
      }
    }
    if (bars && !bars.firstChild) {
      for (let day = 1; day <= 10; day++) {
        const bar = document.createElement('span');
        bar.className = 'gj-ima-bar' + (IMA_BARS_PAID.includes(day) ? ' paid' : '');
        bar.title = day + '日';
        bars.appendChild(bar);
      }
    }
  }


  // The screen is painted (and its goals read) from its start on; a render
  // asked for before that is the start's own.
  let started = false;

  function renderOnceStarted() {
    if (started) renderGetsuji();
  }

  function onReady() {
    whenScreenShown('getsuji', function () {
      started = true;
      paintImaPlaceholders();
      try { renderGetsuji(); } catch (e) { console.error(e); }
    });
  }

  window.__renderGetsuji = renderOnceStarted;
  window.__sekidoDays = sekidoDays;

  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', onReady);
  else onReady();
})();
