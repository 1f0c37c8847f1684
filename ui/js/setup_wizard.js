// The first-run wizard: when no setup record is stored, a full-window
// overlay asks for the staff count, the target ＠ and its month, stores them
// with `setup_set` and reloads the page so that every figure is computed
// again. Putting it off brings it back once, at the next page load; after
// the second showing it stays away. Without the program's bridge it never
// shows. `__TORVANEL_TEST_METRICS__`, when set, stands in for
// `metrics_money`, as it does for the money painter.
(function () {
  'use strict';

  const { $ } = window.torvanel.dom;

  const SKIP_KEY = 'torvanel_setup_skipped';
  const PAGES = 4;
  const MAN = 10000;
  const ERROR_CHARS = 160;

  // ---- plain readings of the fields ----

  function grouped(n) { return String(n).replace(/\B(?=(\d{3})+(?!\d))/g, ','); }

  // The staff count as the wizard sends it: 1 when the text gives no number or 0.
  function staffOf(text) {
    const n = parseFloat(text);
    return Number.isFinite(n) && n !== 0 ? n : 1;
  }
  // The target in 万円, a whole number (digits after a point are dropped),
  // or null for none, not a number, or 0.
  function targetOf(text) {
    const n = parseInt(text, 10);
    return Number.isFinite(n) && n !== 0 ? n : null;
  }
  function monthText(month) { return month.replace('-', '年') + '月'; }
  // The month `years` on from `today`; 29 February moves to 1 March.
  function monthAfter(today, years) {
    const d = new Date(today.getFullYear() + years, today.getMonth(), today.getDate());
    return d.getFullYear() + '-' + (d.getMonth() < 9 ? '0' : '') + (d.getMonth() + 1);
  }
  // The ＠ the current gross profit gives for the typed staff count, in 万円, or null.
  function hintAtmark(gross, staffText) {
    const staff = parseFloat(staffText);
    if (gross == null || !(staff >= 0.1)) return null;
    return grouped(Math.round(gross / staff / MAN));
  }
  // The parts of the summary, or null when it stays empty.
  function summaryParts(staffText, targetText, month) {
    const target = targetOf(targetText);
    if (target === null || !month) return null;
    const staff = staffOf(staffText);
    return { month: monthText(month), target: grouped(target), staff: String(staff), needed: grouped(Math.round(target * staff)) };
  }
  function firstChars(text, n) { return Array.from(String(text)).slice(0, n).join(''); }

  // ---- storage ----

  function read(key) {
    try { return localStorage.getItem(key); } catch (e) { return null; }
  }
  function write(key, value) {
    try { localStorage.setItem(key, value); } catch (e) { /* the put-off holds for this load only */ }
  }
  function forget(key) {
    try { localStorage.removeItem(key); } catch (e) { /* ignored */ }
  }

  // ---- the overlay ----

  let gross = null;

  function bold(text) {
    const b = document.createElement('b');
    b.textContent = text;
    return b;
  }

  function show(n) {
    const overlay = $('setup');
    overlay.querySelectorAll('.setup-p').forEach(function (p) { p.hidden = Number(p.dataset.p) !== n; });
    overlay.querySelectorAll('.setup-steps i').forEach(function (bar, k) { bar.classList.toggle('on', k < n); });
  }

  function paintHint() {
    const hint = $('su-hc-hint');
    const atmark = hintAtmark(gross, $('su-hc').value);
    if (atmark === null) return hint.replaceChildren();
    hint.replaceChildren('いまの粗利で計算すると、＠は ', bold(atmark + ' 万円'), 'になります。');
  }

  function paintSummary() {
    const summary = $('su-summary');
    const s = summaryParts($('su-hc').value, $('su-target').value, $('su-by').value);
    if (!s) return summary.replaceChildren();
    summary.replaceChildren(bold(s.month), 'までに ', bold('＠' + s.target + '万円'), '。',
      s.staff + '人なら、会社全体で粗利 ', bold(s.needed + '万円'), 'が要ります。');
  }

  function putOff() {
    if (read(SKIP_KEY) !== '2') write(SKIP_KEY, '1');
    $('setup').hidden = true;
  }

  function store(button) {
    const target = targetOf($('su-target').value);
    const args = {
      headcount: staffOf($('su-hc').value),
      targetAtmark: target === null ? null : target * MAN,
      targetBy: $('su-by').value || null,
      since: null,
      katachi: null,
    };
    button.disabled = true;
    window.__TORVANEL__.core.invoke('setup_set', args).then(function () {
      forget(SKIP_KEY);
      $('setup').hidden = true;
      location.reload();
    }, function (err) {
      button.disabled = false;
      $('su-summary').replaceChildren(bold('保存できませんでした。' + firstChars(err, ERROR_CHARS)));
    });
  }

  function wire() {
    const overlay = $('setup');
    overlay.addEventListener('click', function (e) {
      const el = e.target.closest('button');
      if (!el || !overlay.contains(el)) return;
      if (el.id === 'su-done') return store(el);
      if (el.classList.contains('setup-skip')) return putOff();
      if (el.dataset.to) {
        show(Number(el.dataset.to));
        paintSummary();
        paintHint();
      } else if (el.dataset.target) {
        $('su-target').value = el.dataset.target;
        paintSummary();
      } else if (el.dataset.years) {
        $('su-by').value = monthAfter(new Date(), Number(el.dataset.years));
        paintSummary();
      }
    });
    $('su-hc').addEventListener('input', function () { paintHint(); paintSummary(); });
    $('su-target').addEventListener('input', paintSummary);
    $('su-by').addEventListener('input', paintSummary);
  }

  function loadGross() {
    const metrics = window.__TORVANEL_TEST_METRICS__ !== undefined
      ? Promise.resolve(window.__TORVANEL_TEST_METRICS__)
      : window.torvanel.reads.ask('metrics_money');
    return metrics.then(function (m) {
      const g = m && m.gross_profit;
      if (typeof g === 'number' && Number.isFinite(g) && g !== 0) gross = g;
    }, function () { /* the hint stays empty */ });
  }

  function decide() {
    const bridge = window.__TORVANEL__;
    if (!bridge || !$('setup') || !$('su-hc')) return;
    window.torvanel.reads.ask('setup_get').then(function (setup) {
      if (setup && setup.done === true) return;
      const skipped = read(SKIP_KEY);
      if (skipped === '2') return;
      if (skipped === '1') write(SKIP_KEY, '2');
      return loadGross().then(function () {
        wire();
        show(1);
        $('setup').hidden = false;
      });
    }, function () { /* not shown */ });
  }

  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', decide);
  else decide();
})();
