// The classification editor and the officer amount on the settings page
// 4 : 2 : 2 : 2 の仕分け. The rules are `torvanel.shiwake.keisan`'s; this file holds
// the accounts and the mapping for the page's life, draws the table with
// account names as text, and talks to the back end.
(function () {
  'use strict';

  const { bridge, invoke, $, whenScreenShown } = window.torvanel.dom;

  const S = window.torvanel.shiwake.keisan;
  let accounts = [];
  let mapping = {};
  let open = {};

  function message(id, text, style) {
    const el = $(id);
    if (!el) return;
    el.textContent = text;
    el.className = 'sw-msg' + (style ? ' ' + style : '');
  }
  function errorText(e) { return String(e && e.message ? e.message : e); }

  function loadAccounts() {
    if (!bridge()) {
      accounts = S.sampleAccounts();
      message('sw-msg', '見本の一覧を表示中（AI-Kavo＆経営アプリの中で開くと自分の科目が出ます）');
      return Promise.resolve();
    }
    message('sw-msg', '科目一覧を取得中…');
    return invoke('mf_accounts').then(function (list) {
      if (Array.isArray(list) && list.length > 0) {
        accounts = list;
        message('sw-msg', '科目一覧を取り直しました（' + list.length + ' 件）', 'ok');
      } else {
        accounts = S.sampleAccounts();
        message('sw-msg', '科目一覧が空でした。見本を表示中');
      }
    }, function (e) {
      accounts = S.sampleAccounts();
      message('sw-msg', '科目一覧の取得に失敗（見本を表示中）：' + errorText(e), 'err');
    });
  }

  function applyDefaults() { mapping = S.defaultMapping(accounts); }

  function loadMapping() {
    if (!bridge()) { applyDefaults(); return Promise.resolve(); }
    return invoke('mapping_get').then(function (rows) {
      const m = S.mappingFromRows(rows);
      if (m) mapping = m; else applyDefaults();
    }, applyDefaults);
  }

  function choiceCell(row, kind, group) {
    const td = document.createElement('td');
    const input = document.createElement('input');
    input.type = 'radio';
    input.name = group;
    input.value = kind;
    input.checked = row.kind === kind;
    input.addEventListener('change', function () {
      const a = accounts[row.account];
      mapping[row.sub === null ? a.name : S.keyOf(a.name, a.sub_accounts[row.sub].name)] = kind;
      open = {};
      render();
    });
    td.appendChild(input);
    return td;
  }

  function render() {
    const body = $('sw-tbody');
    if (!body) return;
    const rows = S.rowsOf(accounts, mapping);
    const lines = rows.map(function (row, n) {
      const tr = document.createElement('tr');
      const name = document.createElement('td');
      if (row.sub === null) {
        tr.className = 'sw-acc';
        const mark = document.createElement('span');
        mark.className = 'sw-mark';
        mark.textContent = row.subs > 0 ? (open[row.account] ? '▾' : '▸') : '・';
        if (row.subs > 0) {
          mark.addEventListener('click', function () { open[row.account] = !open[row.account]; render(); });
        }
        name.append(mark, document.createTextNode(row.name));
      } else {
        tr.className = 'sw-sub';
        tr.hidden = !open[row.account];
        name.textContent = '└ ' + row.name;
        if (!row.own) {
          const inherit = document.createElement('small');
          inherit.textContent = '（親を継承）';
          name.appendChild(inherit);
        }
      }
      tr.appendChild(name);
      S.KINDS.forEach(function (kind) { tr.appendChild(choiceCell(row, kind, 'sw-row-' + n)); });
      return tr;
    });
    body.replaceChildren.apply(body, lines);
    updateSummary();
  }

  function updateSummary() {
    const c = S.counts(accounts, mapping);
    $('ssum-future').textContent = c.future + ' 件';
    $('ssum-variable').textContent = c.variable + ' 件';
    $('ssum-note').textContent = '未来費は粗利の20%が目安です。変動費に入れた科目は粗利の計算から差し引きます。' +
      '科目ごとの金額（今期の累計）をここに出すのは次弾で足します。';
    const paint = function (gross) {
      const m = S.summaryMoney(gross);
      $('ssum-ratio').textContent = m.ratio;
      $('ssum-diff').textContent = m.diff;
    };
    if (!bridge()) { paint(null); return; }
    invoke('metrics_money').then(function (r) { paint(r && typeof r.gross_profit === 'number' ? r.gross_profit : null); },
      function () { paint(null); });
  }

  function saveMapping() {
    if (!bridge()) { message('sw-msg', 'AI-Kavo＆経営アプリの中で開くと保存できます', 'err'); return Promise.resolve(); }
    return invoke('mapping_set', { items: S.items(accounts, mapping) }).then(function (n) {
      window.torvanel.reads.forget();
      message('sw-msg', '保存しました（' + n + ' 行）', 'ok');
    }, function (e) { message('sw-msg', '保存に失敗：' + errorText(e), 'err'); });
  }

  function orNull(v) { return v === null || v === undefined || v === 0 || v === '' ? null : v; }

  function saveOfficer() {
    const input = $('sw-yakuin-input');
    if (!bridge()) { message('sw-yakuin-msg', 'アプリの外では保存できません', 'err'); return Promise.resolve(); }
    message('sw-yakuin-msg', '保存中…');
    const amount = S.officerAmount(input.value);
    return invoke('setup_get').then(function (rec) {
      const r = rec || {};
      return invoke('setup_set', {
        headcount: orNull(r.headcount), targetAtmark: orNull(r.target_atmark), targetBy: orNull(r.target_by),
        since: orNull(r.since), katachi: orNull(r.katachi), yakuinHoshuMonthly: amount,
      });
    }).then(function () {
      window.torvanel.reads.forget();
      message('sw-yakuin-msg', '保存しました', 'ok');
      if (amount !== 0) input.value = S.officerText(amount);
      setTimeout(function () { message('sw-yakuin-msg', ''); }, 3000);
    }, function (e) { message('sw-yakuin-msg', '保存できませんでした：' + errorText(e).slice(0, 120), 'err'); });
  }

  function loadOfficer() {
    if (!bridge()) return;
    window.torvanel.reads.ask('setup_get').then(function (r) {
      if (r && r.yakuin_hoshu_monthly !== null && r.yakuin_hoshu_monthly !== undefined) {
        $('sw-yakuin-input').value = S.officerText(r.yakuin_hoshu_monthly);
      }
    }, function () { /* the field stays empty */ });
  }

  // The editor reads the chart of accounts the first time its box is laid
  // out (its page opened), not with every page load.
  function whenShown(el, start) {
    if (typeof ResizeObserver !== 'function') { start(); return; }
    const shown = new ResizeObserver(function (entries) {
      if (!entries.some(function (e) { return e.contentRect.width > 0; })) return;
      shown.disconnect();
      start();
    });
    shown.observe(el);
  }

  function startEditor() {
    loadAccounts().then(loadMapping).then(render).then(function () {
      $('sw-refresh').addEventListener('click', function () { loadAccounts().then(render); });
      $('sw-defaults').addEventListener('click', function () {
        applyDefaults();
        message('sw-msg', 'はじめの設定に戻しました（まだ保存されていません）');
        render();
      });
      $('sw-save').addEventListener('click', saveMapping);
    });
  }


  function onReady() {
    if (!$('sw-tbody')) return;
    whenShown($('sw-tbody').closest('.sw-card'), startEditor);
    $('sw-yakuin-save').addEventListener('click', saveOfficer);
    whenScreenShown('settings', loadOfficer);
  }

  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', onReady);
  else onReady();
})();
