// The classification editor's rules, apart from the page: the starting
// kinds, the sample chart of accounts, the keys of the mapping, the items a
// save sends, the summary counts, and how the officer amount is read. The
// editor holds its accounts and mapping and paints; nothing here touches
// the document.
(function () {
  'use strict';

  const KINDS = ['human', 'fixed', 'future', 'variable'];
  const DEFAULT_FUTURE = ['図書研究費', '研修費用'];
  const DEFAULT_HUMAN = ['給料賃金', '専従者給与'];
  const DEFAULT_VARIABLE = ['仕入高', '仕入値引・返品', '決済手数料', '業務外注ミルタ', '外注（コ）費',
    '期首商品棚卸高', '期末商品棚卸高', '広告宣伝費', '荷造運賃'];
  const DEFAULT_SUB = {
    '支払手数料|決済代行': 'variable', '図書研究費|月額課金': 'future',
    '図書研究費|ソフト購入': 'future', '通信費|月額課金': 'future',
  };

  const SAMPLE = [
    ['給料賃金', ['住宅手当', '残業手当', '通勤手当']], ['荷造運賃', []],
    ['通信費', ['携帯電話', 'インターネット', '月額課金']], ['広告宣伝費', ['ネット広告', 'チラシ・印刷']],
    ['旅費交通費', ['電車・バス', 'タクシー', '駐車場', '高速道路']], ['接待交際費', ['会食', '手土産']],
    ['消耗品費', []], ['外注費', []], ['地代家賃', ['事務所', '駐車場']], ['水道光熱費', ['電気', 'ガス', '水道']],
    ['研修費用', ['講座受講']], ['図書研究費', ['書籍購入', 'セミナー参加', '月額課金', 'ソフト購入']],
    ['会議費', []], ['租税公課', []], ['支払手数料', ['決済代行', '振込手数料', '利息等']],
    ['車両費', ['ガソリン', '税・保険']], ['雑費', ['小口買物']], ['専従者給与', []], ['期首商品棚卸高', []],
    ['仕入高', ['商品仕入', '材料仕入']], ['仕入値引・返品', []], ['決済手数料', ['決済代行']],
    ['業務外注ミルタ', []], ['外注（コ）費', []], ['期末商品棚卸高', []],
  ];
  function sampleAccounts() {
    return SAMPLE.map(function (a) { return { name: a[0], sub_accounts: a[1].map(function (n) { return { name: n }; }) }; });
  }

  function defaultKindFor(name) {
    if (DEFAULT_FUTURE.includes(name)) return 'future';
    if (DEFAULT_HUMAN.includes(name)) return 'human';
    if (DEFAULT_VARIABLE.includes(name)) return 'variable';
    return 'fixed';
  }
  function keyOf(account, sub) { return sub ? account + '|' + sub : account; }
  function subsOf(account) { return Array.isArray(account.sub_accounts) ? account.sub_accounts : []; }

  function defaultMapping(accounts) {
    const mapping = {};
    accounts.forEach(function (a) {
      mapping[a.name] = defaultKindFor(a.name);
      subsOf(a).forEach(function (s) {
        const k = keyOf(a.name, s.name);
        if (DEFAULT_SUB[k]) mapping[k] = DEFAULT_SUB[k];
      });
    });
    return mapping;
  }

  // The stored rows as a mapping; an empty list gives null (use the defaults).
  function mappingFromRows(rows) {
    if (!Array.isArray(rows) || rows.length === 0) return null;
    const mapping = {};
    rows.forEach(function (r) { mapping[keyOf(r.account_name, r.sub_account_name || '')] = r.kind; });
    return mapping;
  }

  function accountKind(mapping, a) { return mapping[a.name] || defaultKindFor(a.name); }
  function subKind(mapping, a, s) { return mapping[keyOf(a.name, s.name)] || accountKind(mapping, a); }

  // The rows as drawn: every account, then its sub-accounts.
  function rowsOf(accounts, mapping) {
    const rows = [];
    accounts.forEach(function (a, i) {
      rows.push({ account: i, sub: null, name: a.name, kind: accountKind(mapping, a), subs: subsOf(a).length, own: true });
      subsOf(a).forEach(function (s, j) {
        rows.push({ account: i, sub: j, name: s.name, kind: subKind(mapping, a, s), own: !!mapping[keyOf(a.name, s.name)] });
      });
    });
    return rows;
  }

  function counts(accounts, mapping) {
    const c = { human: 0, fixed: 0, future: 0, variable: 0 };
    rowsOf(accounts, mapping).forEach(function (r) { c[r.kind]++; });
    return c;
  }

  // The gross profit and a fifth of it (the future-cost guideline), or "─" without one.
  function summaryMoney(gross) {
    if (typeof gross !== 'number' || !Number.isFinite(gross)) return { ratio: '─', diff: '─' };
    return { ratio: gross.toLocaleString() + ' 円', diff: Math.round(gross * 0.20).toLocaleString() + ' 円' };
  }

  // What a save sends: every account, and each sub-account with a kind of its own.
  function items(accounts, mapping) {
    const out = [];
    accounts.forEach(function (a) {
      const id = a.id === undefined ? null : a.id;
      out.push({ account_id: id, account_name: a.name, sub_account_id: null, sub_account_name: null, kind: accountKind(mapping, a) });
      subsOf(a).forEach(function (s) {
        const own = mapping[keyOf(a.name, s.name)];
        if (own) out.push({ account_id: id, account_name: a.name, sub_account_id: s.id === undefined ? null : s.id, sub_account_name: s.name, kind: own });
      });
    });
    return out;
  }

  // The officer amount as typed: the ASCII digits only, read as yen; a
  // trailing 万 (as in "50万") counts the digits in ten-thousands.
  function officerAmount(text) {
    const s = String(text === null || text === undefined ? '' : text).trim();
    const digits = s.replace(/[^0-9]/g, '');
    if (digits === '') return 0;
    const v = parseInt(digits, 10);
    return /万\s*(円)?$/.test(s) ? v * 10000 : v;
  }
  function officerText(v) { return Number(v).toLocaleString('en-US'); }

  window.torvanel.shiwake.keisan = {
    KINDS: KINDS, sampleAccounts: sampleAccounts, defaultKindFor: defaultKindFor, keyOf: keyOf,
    defaultMapping: defaultMapping, mappingFromRows: mappingFromRows, rowsOf: rowsOf, counts: counts,
    summaryMoney: summaryMoney, items: items, officerAmount: officerAmount, officerText: officerText,
  };
})();
