// The business-information card of the settings screen: legal form, name,
// number, the first month of the fiscal year and the day the program came
// into use, kept in local storage only; from them the month of the fiscal
// year, the months left, the months since the start and the current step
// of the six-step management calendar.
(function () {
  'use strict';

  const { $, markup } = window.torvanel.dom;

  const KEY = 'torvanel_jigyosha';
  const EMPTY = { katachi: 'kojin', name: '', code: '', startMonth: 1, since: '' };
  const SAMPLE = { katachi: 'hojin', name: 'ABC商会', code: '1234-5678', startMonth: 4, since: '2024-04-01' };
  const STEPS = { 6: '数字・妄想', 5: '検証・現実', 4: '熟成・確定', 3: '儲けの設計図', 2: '仕掛ける', 1: '行動開始' };

  // ---- plain calculations ----

  // `today` a Date in local time; `since` "YYYY-MM-DD" or "".
  function fiscalPosition(startMonth, today, since) {
    const s = Number(startMonth) || 1;
    const m = today.getMonth() + 1;
    const y = today.getFullYear();
    const n = ((m - s + 12) % 12) + 1;
    let sinceMonths = null;
    const d = /^(\d{4})-(\d{2})-(\d{2})$/.exec(since || '');
    if (d) {
      const start = new Date(Number(d[1]), Number(d[2]) - 1, Number(d[3]));
      if (!isNaN(start.getTime()) && start.getMonth() === Number(d[2]) - 1)
        sinceMonths = Math.max(1, (y - start.getFullYear()) * 12 + (m - (start.getMonth() + 1)) + 1);
    }
    return { end: s === 1 ? 12 : s - 1, n: n, left: 12 - n, sinceMonths: sinceMonths };
  }

  // The note line as HTML (built-in text and digits only).
  function calendarNote(left) {
    if (left === 0) return '最終月です。行動開始の後半に入っています。';
    if (left > 6) return '期首から間がありません。残り6ヶ月「数字・妄想」に入ってから切り替わります（あと ' + (left - 6) + ' ヶ月）。';
    return 'いまは <b class="jg-now">残り' + left + 'ヶ月「' + STEPS[left] + '」</b> の時期です。';
  }

  function sameRecord(a, b) {
    return Object.keys(EMPTY).every(function (k) { return String(a[k]) === String(b[k]); });
  }

  // The line after "自分で入力する": the fields now take the owner's own
  // values; a stored sample stays in them until it is overwritten.
  function selfNote(r) {
    return '自分で入力する形にしました。' + (sameRecord(r, SAMPLE) ? 'いまは見本の値が入っています。' : '') +
      '欄を書き換えると、その場で保存されます。';
  }

  function readRecord() {
    try {
      const v = JSON.parse(localStorage.getItem(KEY));
      return v && typeof v === 'object' ? v : null;
    } catch (_) { return null; }
  }
  function storeRecord(r) { try { localStorage.setItem(KEY, JSON.stringify(r)); } catch (_) { /* ignored */ } }

  // ---- card ----

  function shown() {
    const k = document.querySelector('input[name="jg-katachi"]:checked');
    return { katachi: k ? k.value : 'kojin', name: $('jg-name').value, code: $('jg-code').value,
      startMonth: Number($('jg-start').value) || 1, since: $('jg-since').value };
  }

  function show(r) {
    const rec = Object.assign({}, EMPTY, r || {});
    document.querySelectorAll('input[name="jg-katachi"]').forEach(function (i) { i.checked = i.value === rec.katachi; });
    $('jg-name').value = rec.name || '';
    $('jg-code').value = rec.code || '';
    $('jg-start').value = String(rec.startMonth || 1);
    $('jg-since').value = rec.since || '';
    recalc();
  }

  function recalc() {
    const p = fiscalPosition($('jg-start').value, new Date(), $('jg-since').value);
    $('jg-end').textContent = String(p.end);
    $('jg-n').textContent = String(p.n);
    $('jg-r').textContent = String(p.left);
    $('jg-since-n').textContent = p.sinceMonths == null ? '—' : String(p.sinceMonths);
    document.querySelectorAll('#jg-steps li').forEach(function (li) {
      const left = Number(li.dataset.left);
      li.classList.toggle('passed', left > p.left);
      li.classList.toggle('current', left === p.left);
    });
    $('jg-note').replaceChildren(markup(calendarNote(p.left)));
  }

  function select(fill) {
    document.querySelectorAll('.jg-fill').forEach(function (b) { b.classList.toggle('on', b.dataset.fill === fill); });
    $('jigyosha').dataset.mode = fill;
  }

  // The message line; null hides it.
  function say(text) {
    const msg = $('jg-msg');
    msg.hidden = text == null;
    msg.textContent = text == null ? '' : text;
  }

  async function fromAccounting() {
    say('マネーフォワードに聞いています…');
    const bridge = window.__TORVANEL__;
    if (!bridge) { say('アプリの中でだけ使えます（ブラウザでは取れません）。'); return; }
    try {
      const a = (await bridge.core.invoke('mf_office_info', {})) || {};
      const rec = { katachi: a.katachi || 'kojin', name: a.name || '', code: a.code || '', startMonth: a.start_month || 1, since: a.since || '' };
      show(rec);
      storeRecord(rec);
      say('入れました：' + rec.name + '（会計年度の始まり ' + rec.startMonth + ' 月）');
    } catch (e) {
      say('取れませんでした：' + (typeof e === 'string' ? e : String((e && e.message) || e)) +
        '　── 先に「自社データにする → マネーフォワードとの連携」で鍵を保存して連携してください。');
    }
  }

  function wire() {
    if (!$('jigyosha')) return;
    const start = $('jg-start');
    for (let m = 1; m <= 12; m++) {
      const o = document.createElement('option');
      o.value = String(m);
      o.textContent = m + ' 月';
      start.appendChild(o);
    }
    document.querySelectorAll('.jg-fill').forEach(function (b) {
      b.addEventListener('click', function () {
        select(b.dataset.fill);
        if (b.dataset.fill === 'self') {
          show(readRecord() || EMPTY);
          const r = shown();
          storeRecord(r);
          say(selfNote(r));
        } else if (b.dataset.fill === 'sample') {
          show(SAMPLE);
          storeRecord(SAMPLE);
          say(null);
        } else fromAccounting();
      });
    });
    ['jg-name', 'jg-code', 'jg-start', 'jg-since'].forEach(function (id) {
      $(id).addEventListener(id === 'jg-start' ? 'change' : 'input', function () { recalc(); storeRecord(shown()); });
      if (id === 'jg-since') $(id).addEventListener('change', function () { recalc(); storeRecord(shown()); });
    });
    document.querySelectorAll('input[name="jg-katachi"]').forEach(function (i) {
      i.addEventListener('change', function () { storeRecord(shown()); });
    });
    select('self');
    show(readRecord());
  }

  window.torvanel.jigyosha.position = fiscalPosition;

  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', wire);
  else wire();
})();
