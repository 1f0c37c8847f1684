// The money figures several screens share, kept in step with the back end:
// the top bar's standing figures, the four-leaf figure and its cash core,
// the money card, the source labels, the sample banner and the account-name
// note; the period's figures go to the calculators as page globals, and the
// monthly series to the analysis and monthly screens. A head script: its
// first calls go out before the body is read. The first figures go into the
// money card's elements as soon as the parser has read the card, while the
// page's scripts are still loading; the whole painting (the globals, the
// calculators, every mark on the page) follows once the document has been
// parsed (after every other script's start), then every 60 s inside the
// application. The first figures painted (or found missing) are announced
// with `torvanel:money`, after which the routing lets the other screens
// start. `__TORVANEL_TEST_METRICS__`, when set, stands in for `metrics_money`.
(function () {
  'use strict';

  const { bridge, figureValue } = window.torvanel.dom;
  const reads = window.torvanel.reads;
  const { fmtInt, fmtFixed } = window.torvanel.format;

  const REPAINT_MS = 60000;
  const CASH_LINE = 50000000;  // the bar is full at this much cash
  const NOTE_NAMES = 12;
  const EMPTY = '—';
  const OWN_LABEL = '自社データ可';
  const SAMPLE_LABEL = '見本';

  // every element the empty painting writes "—" into
  const FIGURE_IDS = [
    'm-atmark-topbar', 'm-yoyudo-topbar', 'm-sekido-topbar',
    'm-atmark-yotsuba', 'm-gross-yotsuba-man', 'm-yoyudo-yotsuba', 'm-cash-core',
    'm-sales', 'm-gross-okane', 'm-expense-okane', 'm-pretax', 'm-cash-okane', 'm-yoyudo-okane',
    'm-months', 'm-cash-name', 'm-cash-breakdown',
  ];
  const GLOBALS = {
    __TORVANEL_MF_GROSS__: 'gross_profit',
    __TORVANEL_MF_EXPENSE__: 'expense',
    __TORVANEL_MF_SALES__: 'sales',
    __TORVANEL_MF_CASH__: 'cash',
    __TORVANEL_MF_MONTHS__: 'period_months',
    __TORVANEL_MF_YOYUDO__: 'yoyudo_months',
    __TORVANEL_MF_BOOKED_OFFICER__: 'booked_officer_pay_monthly',
  };

  // ---- plain formats ----

  function absent(v) { return v === null || v === undefined || typeof v !== 'number' || !Number.isFinite(v); }
  // Whole numbers need no Intl formatter (number_format.js), so that the
  // first figures go in before any is made; a figure that rounds to nothing
  // from below is 0, never "-0".
  function man(v) { return absent(v) ? EMPTY : fmtInt(Math.round(v / 10000)); }
  // Sample figures are shown to the thousand, so that nobody reads them as
  // a real business's numbers to the yen.
  function yen(v, sample) {
    if (absent(v)) return EMPTY;
    return fmtInt(sample ? Math.floor(Math.round(v) / 1000) * 1000 : v);
  }
  function oneDecimal(v) { return absent(v) ? EMPTY : fmtFixed(Math.round(v * 10) / 10, 1); }
  function cashBarPercent(cash) {
    return (Math.min(100, Math.max(0, cash / CASH_LINE * 100))).toFixed(1) + '%';
  }
  function globalValue(v) { return absent(v) || v === 0 ? null : v; }
  function reportNames(record) {
    const names = Array.isArray(record.pl_row_names) ? record.pl_row_names : [];
    return names.filter(function (n) { return typeof n === 'string' && n !== ''; });
  }

  // ---- the page's state ----

  function dataState() { return window.__DS && window.__DS.state ? window.__DS.state : 'browser'; }
  function sampleState() { return dataState() === 'sample'; }
  function sampleMode() { return window.__SAMPLE_MODE === true; }
  // Without money figures, the screen's boxes show the sample's figures only
  // outside the program (its built-in ones) and with the sample installed;
  // an empty database folds them away, and own data shows its own months.
  function sampleFiguresShown() { const s = dataState(); return s === 'browser' || s === 'sample'; }

  // ---- painting ----

  let painted = null;

  function each(selector, fn) { document.querySelectorAll(selector).forEach(fn); }

  // `value`: the figure's own number behind the text, for elements that
  // name their figure; none for a dash.
  function put(id, text, value) {
    const el = document.getElementById(id);
    if (!el) return;
    el.textContent = text;
    el.classList.toggle('is-empty', text === EMPTY);
    if (el.dataset.figure) figureValue(el, value);
  }

  function markBadge(el, live) {
    el.textContent = live ? OWN_LABEL : SAMPLE_LABEL;
    el.classList.toggle('live', live);
    el.classList.toggle('sample', !live);
  }

  function showSampleMarks(on) {
    const banner = document.getElementById('mf-sample-banner');
    if (banner) banner.hidden = !on;
    each('.dummy-bar[data-mf="1"]', function (el) { el.hidden = !on; });
  }

  function recalc() {
    ['__mokuhyoRecalc', '__simuRecalc'].forEach(function (name) {
      if (typeof window[name] !== 'function') return;
      try { window[name](); } catch (e) { console.error(e); }
    });
  }

  // The marks that say whose figures are shown, for the record painted last
  // (null: none); painted again when the data state is decided.
  function paintMarks(record) {
    const figures = !!record && record.has_data === true;
    const sample = figures ? sampleMode() : sampleFiguresShown();
    const own = figures && !sample;
    each('.mf-src-badge', function (el) {
      el.hidden = !figures && !sample;
      markBadge(el, own);
    });
    each('.mf-src-inline', function (el) { el.textContent = own ? OWN_LABEL : SAMPLE_LABEL; });
    showSampleMarks(!figures && sample);
  }

  function paintEmptyFigures() {
    FIGURE_IDS.forEach(function (id) { put(id, EMPTY); });
    each('.src-label', function (el) { el.textContent = 'MF ' + EMPTY; });
    paintMarks(null);
    const bar = document.getElementById('m-cash-bar');
    if (bar) bar.style.width = '0%';
  }

  function paintEmpty() {
    painted = null;
    paintEmptyFigures();
    Object.keys(GLOBALS).forEach(function (name) { window[name] = null; });
    recalc();
  }

  // The note on report rows whose names the figures did not find.
  function paintNameNote(record) {
    const note = document.getElementById('m-kamoku-note');
    if (!note) return;
    const names = reportNames(record);
    if (!((record.expense == null || record.pretax_income == null) && names.length > 0)) {
      note.hidden = true;
      return;
    }
    // outside text: set as text, never as markup
    note.replaceChildren(
      document.createTextNode('経費合計と控除前所得が空になっています。お使いの決算書では、そこが別の名前になっているためです。'),
      document.createElement('br'),
      document.createTextNode('いま入っている名前：' + names.slice(0, NOTE_NAMES).join(' ／ ')),
      document.createElement('br'),
      document.createTextNode('この画面をそのまま写して、左下の「機能要望」から送ってください。すぐ合わせます。'));
    note.hidden = false;
  }

  function breakdownText(pairs, sample) {
    if (!Array.isArray(pairs) || pairs.length === 0) return EMPTY;
    return pairs.map(function (p) {
      return String(p && p[0] != null ? p[0] : '') + ' ' + yen(p && p[1], sample) + '円';
    }).join(' ／ ');
  }

  function sourceLabel(record) { return record.source_label ? String(record.source_label) : OWN_LABEL; }

  // The figures into the page's elements; the globals and calculators are
  // paint()'s.
  function paintFigures(record) {
    const sample = sampleState();
    each('.src-label', function (el) { el.textContent = sourceLabel(record); });
    paintMarks(record);
    paintNameNote(record);

    put('m-atmark-topbar', man(record.atmark) === EMPTY ? EMPTY : man(record.atmark) + '万', record.atmark);
    put('m-yoyudo-topbar', oneDecimal(record.yoyudo_months) === EMPTY ? EMPTY : oneDecimal(record.yoyudo_months) + 'ヶ月',
      record.yoyudo_months);

    put('m-atmark-yotsuba', man(record.atmark), record.atmark);
    put('m-gross-yotsuba-man', man(record.gross_profit), record.gross_profit);
    put('m-yoyudo-yotsuba', oneDecimal(record.yoyudo_months), record.yoyudo_months);
    put('m-cash-core', man(record.cash), record.cash);
    const bar = document.getElementById('m-cash-bar');
    if (bar && !absent(record.cash)) bar.style.width = cashBarPercent(record.cash);

    put('m-sales', yen(record.sales, sample), record.sales);
    put('m-gross-okane', yen(record.gross_profit, sample), record.gross_profit);
    put('m-expense-okane', yen(record.expense, sample), record.expense);
    put('m-pretax', yen(record.pretax_income, sample), record.pretax_income);
    put('m-cash-okane', yen(record.cash, sample), record.cash);
    put('m-yoyudo-okane', oneDecimal(record.yoyudo_months), record.yoyudo_months);
    put('m-months', absent(record.period_months) ? EMPTY : String(record.period_months), record.period_months);
    put('m-cash-name', record.cash_account_name ? String(record.cash_account_name) : EMPTY);
    put('m-cash-breakdown', breakdownText(record.cash_breakdown, sample));
  }

  function paint(record) {
    if (!record || record.has_data !== true) return paintEmpty();
    painted = record;
    paintFigures(record);
    Object.keys(GLOBALS).forEach(function (name) { window[name] = globalValue(record[GLOBALS[name]]); });
    window.__TORVANEL_MF_LABEL__ = sourceLabel(record);
    recalc();
  }

  // ---- loading ----

  function loadMetrics() {
    if (window.__TORVANEL_TEST_METRICS__ !== undefined) return Promise.resolve(window.__TORVANEL_TEST_METRICS__);
    if (!bridge()) return Promise.resolve(undefined);
    return reads.ask('metrics_money').then(null, function (err) {
      console.error('metrics_money:', err);
      return undefined;
    });
  }

  function paintMetrics(reading) {
    return reading.then(function (record) {
      if (record !== undefined) paint(record);
    });
  }

  // DIVUV first: the plain accounting series lacks the four cost classes.
  function loadMonthly() {
    if (!bridge()) return Promise.resolve(null);
    const plain = function () {
      return reads.ask('mf_monthly_series').then(null, function (err) {
        console.error('mf_monthly_series:', err);
        return null;
      });
    };
    return reads.ask('divuv_series').then(function (divuv) {
      const months = divuv && Array.isArray(divuv.months) ? divuv.months.length : 0;
      return divuv && divuv.has_data === true && months >= 2 ? divuv : plain();
    }, plain);
  }

  function paintMonthly(reading) {
    return reading.then(function (series) {
      if (!series) return;
      window.__TORVANEL_MONTHLY__ = series;
      [['__bunsekiRefresh', [series]], ['__renderGetsuji', []]].forEach(function (call) {
        if (typeof window[call[0]] !== 'function') return;
        try { window[call[0]].apply(null, call[1]); } catch (e) { console.error(e); }
      });
    });
  }

  function painting(metrics, monthly) {
    const figures = paintMetrics(metrics).catch(function (e) { console.error(e); });
    paintMonthly(monthly).catch(function (e) { console.error(e); });
    return figures;
  }

  function refresh() { painting(loadMetrics(), loadMonthly()); }

  let announced = false;
  function announce() {
    if (announced) return;
    announced = true;
    try { document.dispatchEvent(new CustomEvent('torvanel:money')); } catch (e) { console.error(e); }
  }

  // The first readings, sent as this script runs.
  const firstMetrics = loadMetrics();
  const firstMonthly = loadMonthly();

  // The card's last figure: once the parser has read it, the card is there.
  const CARD_END_ID = 'm-cash-breakdown';

  function whenCardRead(fn) {
    const read = function () { return document.readyState !== 'loading' || !!document.getElementById(CARD_END_ID); };
    if (read()) { fn(); return; }
    const watch = new MutationObserver(function () {
      if (!read()) return;
      watch.disconnect();
      fn();
    });
    watch.observe(document.documentElement, { childList: true, subtree: true });
  }

  // The first figures while the page is still being read; after that the
  // whole painting below has them.
  firstMetrics.then(function (record) {
    if (record === undefined) return;
    whenCardRead(function () {
      if (document.readyState !== 'loading') return;
      if (record && record.has_data === true) paintFigures(record);
      else paintEmptyFigures();
      announce();
    });
  }).catch(function (e) { console.error(e); });

  function onReady() {
    paintEmpty();
    // The sample's figures are rounded by the data state, which may be
    // decided after the figures came.
    document.addEventListener('torvanel:ds', function (e) {
      if (painted) paint(painted);
      else paintMarks(null);
      // The owner's data took the sample's place: his figures, read anew.
      if (e.detail && e.detail.redecided && bridge()) refresh();
    });
    painting(firstMetrics, firstMonthly).then(announce);
    // Every reading the page shares is taken anew with the timed reload, so
    // that the screens repainting after it read what the back end holds now.
    if (bridge()) setInterval(function () { reads.forget(); refresh(); }, REPAINT_MS);
  }

  // On the window, the document's own listeners of the event run first: the
  // other scripts have started when the figures go in.
  if (document.readyState === 'loading') window.addEventListener('DOMContentLoaded', onReady);
  else onReady();
})();
