// The customer gauges screen: the five-class table from `kokyaku_status10`,
// the X-ray with its picker and edit form (`kokyaku_xray_list`,
// `kokyaku_xray_get`, `kokyaku_xray_update`), the monthly trend from
// `kokyaku_monthly_series`, and the load timers that also start the bubble
// chart (js/kokyaku_bubble.js) and the class lines (js/kokyaku_hantei.js).
// Each box keeps its built-in sample until its command answers with data;
// outside the program nothing is asked. `torvanel.kokyaku.reload()` reads
// every box again.
(function () {
  'use strict';

  const { bridge, invoke, $, node, element, figureValue } = window.torvanel.dom;

  const SCREEN = 'kokyaku';
  const LABELS = { 1: '1 優良', 2: '2 コツコツ', 3: '3 流行', 4: '4 ヨチヨチ', 5: '5 初回' };
  const DASH = '─';
  const MISSING = '未取込';
  const SAVED_MS = 3500;
  const TAIWA_MS = 8000;
  const ATTRIBUTES = [
    ['層', 'layer', '手入力／対応表'], ['タイプ', 'type', '手入力／対応表'], ['強み枠', 'strength_slot', '手入力／対応表'],
    ['口ぐせ', 'kuchiguse', '対話'], ['担当', 'assignee', '手入力'], ['DMi位置', 'dmi_position', '手入力'],
    ['流入源泉', 'inflow_source', '取込'],
  ];
  // edit field id, record key, argument key
  const FIELDS = [
    ['kk-f-layer', 'layer', 'layer'], ['kk-f-type', 'type', 'type'], ['kk-f-strength', 'strength_slot', 'strengthSlot'],
    ['kk-f-kuchiguse', 'kuchiguse', 'kuchiguse'], ['kk-f-assignee', 'assignee', 'assignee'],
  ];

  // ---- plain calculations ----

  function num(v) { return typeof v === 'number' && Number.isFinite(v) ? v : 0; }
  function present(v) { return v !== null && v !== undefined && v !== ''; }
  function fmt(v) { return window.torvanel.format.fmtInt(v); }
  function className(k) { return LABELS[k] || ''; }

  // green, amber, red or plain, by class and active flag
  function tagColour(klass, active) {
    if (klass === 1) return active ? 'good' : 'amber';
    if (klass === 5) return active ? 'plain' : 'bad';
    return active ? 'plain' : 'amber';
  }

  // A count the screen names as a figure, so that its other places agree.
  function counted(name, n, tag) { return element(tag || 'span', { 'data-figure': name, 'data-value': n }, fmt(n)); }

  function classNote(rows, unfilled) {
    const parts = [];
    const fifth = rows.filter(function (r) { return r.class === 5; })[0];
    if (fifth && num(fifth.lapsed) > 0)
      parts.push(['「1 回買って離脱の線を越えた方」が ', counted('first_lapsed', num(fifth.lapsed)),
        ' 人（5 初回・離脱）。AI-Kavo＆経営アプリが最初に名指しする塊はここ。']);
    if (num(unfilled) > 0) parts.push(['未取込 ' + unfilled + ' 人は含みません（初回日や購入額が入っていない方）。']);
    return parts.flatMap(function (p, i) { return i > 0 ? ['　'].concat(p) : p; });
  }

  function pickerText(c) {
    return String(c.name === undefined || c.name === null ? '' : c.name) + '　' + className(c.class) +
      (c.active === true ? '' : '（離脱）');
  }

  // ---- the page ----

  function sampleState() { return !!(window.__DS && window.__DS.state === 'sample'); }

  function markLive(id) {
    const badge = $(id);
    if (!badge) return;
    const live = !sampleState();
    badge.textContent = live ? '自社データ可' : '見本';
    badge.classList.toggle('live', live);
    badge.classList.toggle('sample', !live);
  }

  // ---- five-class table ----

  function paintClasses(answer) {
    if (!answer || answer.has_data !== true) return;
    const rows = Array.isArray(answer.rows) ? answer.rows : [];
    const body = $('kk-class-body');
    body.replaceChildren();
    rows.forEach(function (r) {
      const tr = node('tr');
      tr.append(node('td', null, className(r.class)), node('td', null, fmt(num(r.active))));
      const lapsed = node('td', null, fmt(num(r.lapsed)));
      if (r.class === 5) {
        lapsed.dataset.figure = 'first_lapsed';
        figureValue(lapsed, num(r.lapsed));
      }
      if (r.class === 5 && num(r.lapsed) > 0) lapsed.className = 'kk-bad';
      tr.append(lapsed, node('td', null, fmt(num(r.total))),
        node('td', null, num(r.active_gross_per_person) > 0 ? fmt(r.active_gross_per_person) : DASH));
      body.appendChild(tr);
    });
    const totals = answer.totals || {};
    const sum = node('tr', 'kk-sum');
    const total = node('td');
    total.appendChild(counted('customers_total', num(totals.total), 'b'));
    sum.append(node('td', 'kk-sub', '合計'), node('td', null, fmt(num(totals.active))), node('td', null, fmt(num(totals.lapsed))),
      total, node('td'));
    body.appendChild(sum);
    $('kk-class-sub').replaceChildren('5つの区分 × 現役／離脱 ＝ 10 とおり（人数 ', counted('customers_total', num(totals.total)),
      '・' + (answer.as_of || '') + ' 時点）');
    markLive('kk-class-badge');
    $('kk-class-note').replaceChildren.apply($('kk-class-note'), classNote(rows, answer.unfilled));
  }

  // ---- X-ray ----

  let shownId = null;
  // the customer whose record was asked for last: a slower reply for an
  // earlier pick must not paint over it (nor become the one saved)
  let askedId = null;
  let msgTimer = null;

  function message(text, ms) {
    clearTimeout(msgTimer);
    $('kk-xray-msg').textContent = text;
    if (ms) msgTimer = setTimeout(function () { $('kk-xray-msg').textContent = ''; }, ms);
  }

  function row(label, value) {
    const r = node('div', 'kv');
    r.appendChild(node('span', null, label));
    const v = node('span');
    if (value instanceof Node) v.appendChild(value);
    else v.textContent = value;
    r.appendChild(v);
    return r;
  }

  function figure(value, unit) {
    if (!present(value)) return node('span', 'kk-missing', MISSING);
    return node('span', null, (typeof value === 'number' ? fmt(value) : value) + (unit || ''));
  }

  function paintRecord(rec) {
    const detail = $('kk-xray-detail');
    detail.replaceChildren();
    shownId = rec.id;
    const who = node('span', null, present(rec.name) ? rec.name : DASH);
    const who_box = node('span');
    who_box.appendChild(who);
    if (typeof rec.class === 'number') {
      const active = rec.active === true;
      who_box.appendChild(node('span', 'kk-tag ' + tagColour(rec.class, active), className(rec.class) + (active ? '・現役' : '・離脱')));
    }
    detail.appendChild(row('お客さま', who_box));
    if (present(rec.email)) detail.appendChild(row('メール', rec.email));
    detail.appendChild(row('累計購入額', figure(rec.total_paid, ' 円')));
    detail.appendChild(row('初回購入日', figure(rec.first_paid_at)));
    detail.appendChild(row('最終購入日', figure(rec.last_paid_at)));
    detail.appendChild(row('購入回数', figure(rec.purchases, ' 回')));
    if (present(rec.stay_days)) detail.appendChild(row('お付き合いの長さ（初回〜最終）', fmt(rec.stay_days) + ' 日'));
    if (present(rec.days_since_last)) {
      const since = node('span', rec.active === true ? '' : 'kk-bad', fmt(rec.days_since_last) + ' 日');
      detail.appendChild(row('最終購入からの経過（離脱の物差し）', since));
    }
    detail.appendChild(node('hr', 'kk-dash'));
    ATTRIBUTES.forEach(function (a) {
      const value = rec[a[1]];
      const v = node('span');
      if (present(value)) {
        v.appendChild(node('span', null, value));
        v.appendChild(node('span', 'kk-src', '（' + a[2] + '）'));
      } else {
        v.appendChild(node('span', 'kk-missing', MISSING));
      }
      detail.appendChild(row(a[0], v));
    });
    FIELDS.forEach(function (f) { $(f[0]).value = present(rec[f[1]]) ? rec[f[1]] : ''; });
  }

  function loadRecord(id) {
    askedId = id;
    return invoke('kokyaku_xray_get', { customerId: id }).then(function (rec) {
      if (askedId === id) paintRecord(rec);
    }, function (e) {
      if (askedId !== id) return;
      const detail = $('kk-xray-detail');
      detail.replaceChildren(node('p', 'note', '読み込みに失敗：' + e));
    });
  }

  function paintList(answer) {
    const customers = answer && Array.isArray(answer.customers) ? answer.customers : [];
    if (!answer || answer.has_data !== true || customers.length === 0) return;
    $('kk-xray-sample').hidden = true;
    $('kk-xray-live').hidden = false;
    markLive('kk-xray-badge');
    // built apart and put in at once, so that the list in the document
    // changes once rather than once per customer
    const options = document.createDocumentFragment();
    customers.forEach(function (c) { options.appendChild(new Option(pickerText(c), String(c.id))); });
    $('kk-xray-pick').replaceChildren(options);
    return loadRecord(customers[0].id);
  }

  function loadList() {
    return invoke('kokyaku_xray_list').then(paintList, function (e) { console.warn('kokyaku_xray_list', e); });
  }

  function save() {
    if (shownId === null || !bridge()) return;
    message('保存中…');
    const args = { customerId: shownId };
    FIELDS.forEach(function (f) { args[f[2]] = $(f[0]).value; });
    invoke('kokyaku_xray_update', args).then(function (rec) {
      paintRecord(rec);
      message('保存しました', SAVED_MS);
      $('kk-xray-edit').hidden = true;
      return loadList();
    }, function (e) {
      message('保存に失敗：' + e);
    });
  }

  // ---- trend ----

  function paintTrend(answer) {
    const months = answer && Array.isArray(answer.months) ? answer.months : [];
    if (!answer || answer.has_data !== true || months.length === 0) return;
    const body = $('kk-trend-body');
    body.replaceChildren();
    let sum = 0;
    months.forEach(function (m) {
      const tr = node('tr');
      tr.append(node('td', null, m.month), node('td', null, fmt(num(m.amount))), node('td', null, fmt(num(m.purchases))),
        node('td', null, fmt(num(m.customers))));
      body.appendChild(tr);
      sum += num(m.amount);
    });
    $('kk-trend-sample').hidden = true;
    $('kk-trend-live').hidden = false;
    markLive('kk-trend-badge');
    $('kk-trend-sub').textContent = '月ごとの合計（' + months.length + ' か月分）';
    $('kk-trend-note').textContent = '合計 ' + fmt(sum) + ' 円（表示中の月）';
  }

  // ---- loading ----

  function visible() {
    const screen = document.querySelector('.screen[data-screen="' + SCREEN + '"]');
    return !!screen && screen.getClientRects().length > 0;
  }

  function loadAll() {
    if (!bridge()) return;
    invoke('kokyaku_status10').then(paintClasses, function (e) { console.warn('kokyaku_status10', e); });
    loadList();
    invoke('kokyaku_monthly_series', {}).then(paintTrend, function (e) { console.warn('kokyaku_monthly_series', e); });
    window.torvanel.kokyaku.hanteiLoad();
  }

  function loadBubble() {
    if (!bridge()) return;
    window.torvanel.kokyaku.bubbleLoad().then(function (live) { if (live) markLive('kk-bubble-badge'); });
  }

  function later(ms, fn, onlyVisible) {
    setTimeout(function () { if (!onlyVisible || visible()) fn(); }, ms);
  }

  // Each show of the screen reads its boxes once, whichever of its triggers
  // comes first: the start is show 0, each click that leads here the next.
  let show = 0;
  const loadedFor = { bubble: -1, all: -1 };

  function once(which, load) {
    return function () {
      if (loadedFor[which] === show) return;
      loadedFor[which] = show;
      load();
    };
  }
  const bubbleOnce = once('bubble', loadBubble);
  const allOnce = once('all', loadAll);

  // Read again whatever the show has read (the data changed under it).
  function reload() {
    loadedFor.bubble = loadedFor.all = show;
    loadBubble();
    loadAll();
  }

  function wire() {
    $('kk-xray-pick').addEventListener('change', function (e) {
      if (bridge()) loadRecord(Number(e.target.value));
    });
    $('kk-xray-edit-toggle').addEventListener('click', function () { $('kk-xray-edit').hidden = !$('kk-xray-edit').hidden; });
    $('kk-xray-cancel').addEventListener('click', function () {
      $('kk-xray-edit').hidden = true;
      message('');
    });
    $('kk-xray-save').addEventListener('click', save);
    $('kk-xray-taiwa').addEventListener('click', function () {
      message('対話は左メニュー「AI-Kavo に相談」から開いてください（対話後、その方の口ぐせが自動で反映されます）', TAIWA_MS);
    });
    // The ask button: its genre for the advisor, then the advisor screen.
    document.querySelectorAll('.screen[data-screen="' + SCREEN + '"] .askbtn[data-ask]').forEach(function (b) {
      b.addEventListener('click', function () {
        try { localStorage.setItem('torvanel_sanbo_genre', b.dataset.ask); } catch (e) { /* kept in memory only */ }
        window.goto('sanbo');
      });
    });
    document.addEventListener('click', function (e) {
      const to = e.target.closest && e.target.closest('[data-goto="' + SCREEN + '"]');
      if (!to) return;
      show++;
      later(200, bubbleOnce, false);
      later(250, allOnce, false);
    }, true);
    later(300, bubbleOnce, true);
    later(400, allOnce, true);
  }

  window.torvanel.kokyaku.reload = reload;

  later(1200, bubbleOnce, true);
  later(1400, allOnce, true);
  // The owner's data took the sample's place under the open page.
  document.addEventListener('torvanel:ds', function (e) {
    if (e.detail && e.detail.redecided) reload();
  });
  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', wire);
  else wire();
})();
