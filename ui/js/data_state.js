// The page's data state: empty, sample, own or browser, decided at load
// from the sample status and the row counts, and again when an import or a
// fetch of the owner's data has ended the sample (its reply says
// `demo_data_removed`, or a background fetch sends "data://state"). It goes on the root as a
// ds-* class, marks the side bar and the header dot, words the marks of the
// sample data, dashes out numbers in the empty state, and tells the other
// screens through the `torvanel:ds` event. It also returns to the side-bar
// item that asked for the sample data, once the page has reloaded.
(function () {
  'use strict';

  const dom = window.torvanel.dom;

  const STATES = ['empty', 'sample', 'own', 'browser'];
  const SCREENS_WITH_DATA = ['bunseki', 'getsuji', 'kokyaku'];
  const GOTO_KEY = 'torvanel.after_sample_goto';
  const SNAV_KEY = 'torvanel.after_sample_snav';
  const KIMERU_KEY = 'torvanel_kimeru';
  const DASH = '\u2014';
  // The money screens' figures that the empty state dashes out, by the ids
  // their boxes give them. The staff count is no figure of the data: the
  // first-run setup's stands in every state.
  const RESET_IDS = [
    'm-sales', 'm-gross-okane', 'm-expense-okane', 'm-pretax', 'm-cash-okane', 'm-yoyudo-okane', 'm-cash-name',
    'm-cash-breakdown', 'm-months', 'mk_mf_gp', 'mk_now_at', 'mk_ima_now', 'mk_ima_goal', 'mk_ima_gap',
    'mk_ima_pct', 'mk_ach_now', 'mk_ach_pct', 'mk_ach_goal', 'mk_gap', 'mk_road_now_at', 'mk_road_now_cash',
    // DIVUV: sales, variable cost, gross profit, its rate, expenses, profit, the period, the future cost
    'dv-sales', 'dv-variable', 'dv-gross', 'dv-rate', 'dv-expense', 'dv-profit', 'divuv-period', 'divuv-mirai-value',
    // 100-yen P&L: the latest month's value, the strip
    'hy-value', 'hy-strip',
    // gross-profit records: max and its month, mean, top-10 mean, bars, latest month, its rank, next target
    'gi-max', 'gi-max-month', 'gi-avg', 'gi-top10', 'gi-bars', 'gi-latest', 'gi-rank', 'gi-next',
  ];

  // ---- calculations ----

  function decideState(sample, counts) {
    if (sample && sample.installed === true) return 'sample';
    if (sample && sample.has_data === true) return 'own';
    return 'empty';
  }

  function count(counts, table) {
    const n = counts && Number(counts[table]);
    return n > 0 ? n : 0;
  }

  // Which of the three gauge screens have rows of their own.
  function screensWithData(counts) {
    const accounting = count(counts, 'import_accounting') > 0 || count(counts, 'divuv') > 0;
    return { bunseki: accounting, getsuji: accounting, kokyaku: count(counts, 'customer') > 0 };
  }

  // Whether the stored goal inputs hold any text.
  function kimeruFilled(text) {
    try {
      const v = JSON.parse(text);
      if (!v || typeof v !== 'object' || Array.isArray(v)) return false;
      return Object.keys(v).some(function (k) { return String(v[k] == null ? '' : v[k]).trim() !== ''; });
    } catch (e) {
      return false;
    }
  }

  // ---- state ----

  const root = document.documentElement;
  // A state handed in before the page's scripts ran is kept as it is (the
  // browser tests of other screens choose theirs this way).
  const given = window.__DS && STATES.indexOf(window.__DS.state) >= 0 ? window.__DS : null;
  window.__DS = given || { state: 'browser', counts: {} };
  window.__SAMPLE_MODE = given ? window.__SAMPLE_MODE === true : false;
  root.setAttribute('data-app-kind', 'prod');

  function markLive(el) {
    if (!el) return;
    const sample = window.__SAMPLE_MODE === true;
    el.textContent = sample ? '見本' : '自社データ可';
    el.classList.toggle('sample', sample);
    el.classList.toggle('live', !sample);
  }
  window.markLive = markLive;

  function setState(state) {
    STATES.forEach(function (s) { root.classList.remove('ds-' + s); });
    root.classList.add('ds-' + state);
  }

  function onParsed(fn) {
    if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', fn);
    else fn();
  }

  function paint() {
    const ds = window.__DS;
    const has = screensWithData(ds.counts);
    document.querySelectorAll('.side .sitem[data-goto]').forEach(function (item) {
      const key = item.dataset.goto;
      item.dataset.status = SCREENS_WITH_DATA.indexOf(key) < 0 ? 'none' : (has[key] ? 'live' : 'todo');
    });
    document.querySelectorAll('.topbar .stat .dot').forEach(function (dot) {
      dot.classList.remove('g', 'a', 'r', 'off');
      dot.classList.add(has.bunseki ? 'g' : 'off');
    });
    // The marks this turned into 見本 carry data-ds-live, so that they turn
    // back once the owner's data has taken the sample's place.
    if (ds.state === 'sample') {
      document.querySelectorAll('.card .badge.live, .card .mf-src-badge.live, .bsec .bmark.live').forEach(function (m) {
        if (m.textContent.trim() !== '自社データ可') return;
        m.textContent = '見本';
        m.classList.remove('live');
        m.classList.add('sample');
        m.dataset.dsLive = '';
      });
      document.querySelectorAll('.mf-src-inline').forEach(function (m) {
        if (m.textContent.trim() !== '自社データ可') return;
        m.textContent = '見本';
        m.dataset.dsLive = '';
      });
    } else {
      document.querySelectorAll('[data-ds-live]').forEach(function (m) {
        m.textContent = '自社データ可';
        if (!m.classList.contains('mf-src-inline')) {
          m.classList.remove('sample');
          m.classList.add('live');
        }
        delete m.dataset.dsLive;
      });
    }
    document.querySelectorAll('.lg-green').forEach(function (l) { l.textContent = 'サンプルデータの数字'; });
    document.querySelectorAll('.lg-brown').forEach(function (l) { l.textContent = l.dataset.own || '設定で決めた数字'; });
    try { document.dispatchEvent(new CustomEvent('torvanel:ds', { detail: ds })); } catch (e) { /* ignored */ }
  }

  function decide(again) {
    const core = dom.core();
    if (given && !again) {
      setState(given.state);
      onParsed(function () { paint(); afterDecided(); });
      return;
    }
    if (!core) {
      setState('browser');
      return;
    }
    // decided again: every shared reading may have changed with the data
    if (again) window.torvanel.reads.forget();
    const asked = function (name) { return window.torvanel.reads.ask(name).catch(function () { return null; }); };
    Promise.all([asked('sample_data_status'), asked('data_status')]).then(function (answers) {
      const sample = answers[0];
      const counts = answers[1] && typeof answers[1] === 'object' ? answers[1] : {};
      const state = decideState(sample, counts);
      // `redecided`: the state changed under an open page; the screens that
      // read their figures once read them again.
      window.__DS = again ? { state: state, counts: counts, redecided: true } : { state: state, counts: counts };
      window.__SAMPLE_MODE = state === 'sample';
      setState(state);
      const has = screensWithData(counts);
      SCREENS_WITH_DATA.forEach(function (s) { root.classList.toggle('ds-no-' + s, !has[s]); });
      onParsed(function () { paint(); afterDecided(); });
      return state;
    });
  }

  // The state decided anew, without a reload (a reload would take away the
  // report that says what the import did); the screens repaint on
  // `torvanel:ds`. Answers the new state.
  function redecide() {
    return decide(true) || Promise.resolve(window.__DS.state);
  }
  window.torvanel.dataState.redecide = redecide;

  // A fetch in the background (the tray's, the nightly one) that ended the
  // sample says so as an event.
  function listenForBackgroundEnd() {
    const t = dom.bridge();
    if (!t || !t.event || typeof t.event.listen !== 'function') return;
    try {
      const listening = t.event.listen('data://state', function () { redecide(); });
      if (listening && typeof listening.catch === 'function') listening.catch(function () {});
    } catch (e) { /* without events the next load decides */ }
  }

  // ---- empty-state dashes ----

  function reset() {
    const ds = window.__DS;
    if (ds && ds.state !== 'empty') return;  // "browser" keeps its built-in look
    // The program's empty state never counts accounting rows; the browser
    // mock does, and its made-up figures stay.
    if (ds && screensWithData(ds.counts).bunseki) return;
    RESET_IDS.forEach(function (id) {
      const el = document.getElementById(id);
      if (!el) return;
      if (el instanceof SVGElement || el.classList.contains('hyaku-strip')) el.replaceChildren();
      else el.textContent = DASH;
    });
    document.querySelectorAll('.hari').forEach(function (el) {
      if (el.tagName !== 'INPUT') el.textContent = DASH;
    });
  }

  function afterDecided() {
    reset();
    [100, 500, 1500].forEach(function (ms) { setTimeout(reset, ms); });
  }

  // ---- sample marks ----

  let sampleFields = null;

  function textInputs(box) {
    return Array.from(box.querySelectorAll('input')).filter(function (i) {
      return i.type !== 'checkbox' && i.type !== 'radio';
    });
  }
  function anyFilled(inputs) { return inputs.some(function (i) { return String(i.value).trim() !== ''; }); }

  function paintSampleMarks() {
    const sample = window.__SAMPLE_MODE === true;
    if (!sampleFields) sampleFields = Array.from(document.querySelectorAll('input.hari'));
    sampleFields.forEach(function (f) { f.classList.toggle('hari', sample || String(f.value).trim() === ''); });
    document.querySelectorAll('.mrow').forEach(function (row) {
      const tag = row.querySelector('.sample-tag');
      if (!tag) return;
      const inputs = textInputs(row);
      if (sample) tag.hidden = false;
      else if (inputs.length) tag.hidden = anyFilled(inputs);
    });
    let kimeru = '';
    try { kimeru = localStorage.getItem(KIMERU_KEY) || ''; } catch (e) { kimeru = ''; }
    document.querySelectorAll('.bsec').forEach(function (box) {
      const mark = box.querySelector(':scope > .bh .bmark.sample');
      if (!mark) return;
      const inputs = textInputs(box);
      const filled = inputs.length ? anyFilled(inputs) : kimeruFilled(kimeru);
      mark.hidden = sample ? false : filled;
    });
  }
  window.__paintSampleMarks = paintSampleMarks;

  // ---- return after a sample install ----

  function returnAfterSample() {
    let screen = null, snav = null;
    try {
      screen = sessionStorage.getItem(GOTO_KEY);
      snav = sessionStorage.getItem(SNAV_KEY);
      if (!screen) return;
      sessionStorage.removeItem(GOTO_KEY);
      sessionStorage.removeItem(SNAV_KEY);
    } catch (e) {
      return;
    }
    setTimeout(function () {
      try {
        const items = Array.from(document.querySelectorAll('.side .sitem')).filter(function (i) {
          return i.dataset.goto === screen;
        });
        const exact = snav ? items.find(function (i) { return i.dataset.snav === snav; }) : items[0];
        const item = exact || items[0];
        if (item) item.click();
      } catch (e) { /* ignored */ }
    }, 400);
  }

  // ---- application kind ----

  function appKind() {
    const core = dom.core();
    if (!core) {
      if (/(^|[?&])dev=1(&|$)/.test(location.search.slice(1))) root.setAttribute('data-app-kind', 'dev');
      return;
    }
    window.torvanel.reads.ask('app_kind').then(function (k) { if (k) root.setAttribute('data-app-kind', 'dev'); }).catch(function () {});
  }

  decide();
  appKind();
  listenForBackgroundEnd();
  document.addEventListener('DOMContentLoaded', function () {
    reset();
    paintSampleMarks();
    returnAfterSample();
  });
  document.addEventListener('input', paintSampleMarks);
  document.addEventListener('torvanel:ds', function () {
    paintSampleMarks();
    reset();
  });
  let resets = 0;
  const resetTimer = setInterval(function () {
    reset();
    if (++resets >= 9) clearInterval(resetTimer);
  }, 300);

})();
