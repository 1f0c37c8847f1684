// Browser stand-in for the command bridge, so that the page can be looked at
// in an ordinary browser: with "mihon=1" in the address's query and no
// bridge from the program, it puts a bridge in place that answers every
// command with made-up figures (plainly artificial ones) and shows a banner
// saying so. Inside the program's window it does nothing. It is the page's
// first script.
(function () {
  'use strict';

  if (String(location.search).indexOf('mihon=1') < 0) return;
  if (window.__TORVANEL__) return;

  const VERSION = '2026-08-29-1';
  const DAY_MS = 86400000;
  const MONTHS = 20;
  const HEADCOUNT = 3;
  const CASH = 12345678;
  const CONSENT_KEY = 'torvanel_doui_20260827';

  // ---- banner ----

  function addBanner() {
    if (document.getElementById('mihon-topbar')) return;
    const style = document.createElement('style');
    style.textContent =
      '#mihon-topbar{position:fixed;top:0;left:0;right:0;z-index:99999;height:34px;box-sizing:border-box;' +
      'display:flex;align-items:center;justify-content:center;gap:10px;padding:0 12px;' +
      'background:#8b6620;color:#fff;font-weight:600;font-size:13.5px;text-align:center}' +
      '#mihon-topbar b{color:#ffd97a}#mihon-topbar span{font-size:12.5px;color:#ffe9b8}' +
      'body{padding-top:34px !important}';
    (document.head || document.documentElement).appendChild(style);
    const bar = document.createElement('div');
    bar.id = 'mihon-topbar';
    const strong = document.createElement('b');
    strong.textContent = 'いまは見本の数字です。';
    const rest = document.createElement('span');
    rest.textContent = 'スマホ確認用・実データではありません（?mihon=1）';
    bar.append(strong, rest);
    document.body.insertBefore(bar, document.body.firstChild);
  }

  function whenReady(fn) {
    if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', fn);
    else fn();
  }

  if (document.body) addBanner();
  else whenReady(addBanner);

  // ---- dates, from the moment the script loads ----

  const now = new Date();
  function two(n) { return (n < 10 ? '0' : '') + n; }
  function monthAt(n) {
    const d = new Date(now.getFullYear(), now.getMonth() + n, 1);
    return d.getFullYear() + '-' + two(d.getMonth() + 1);
  }
  function dayAt(n) {
    const d = new Date(now.getFullYear(), now.getMonth(), now.getDate() + n);
    return d.getFullYear() + '-' + two(d.getMonth() + 1) + '-' + two(d.getDate());
  }
  function timeAt(n) {
    const d = new Date(now.getTime() + n * DAY_MS);
    return d.getFullYear() + '-' + two(d.getMonth() + 1) + '-' + two(d.getDate()) + ' ' +
      two(d.getHours()) + ':' + two(d.getMinutes()) + ':' + two(d.getSeconds());
  }

  // ---- made-up figures ----

  function sum(list) { return list.reduce(function (a, b) { return a + b; }, 0); }
  function pct(part, whole) { return Math.round(1000 * part / whole) / 10; }

  const months = [], sales = [], gross = [], cost = [], expense = [], pretax = [];
  for (let i = 0; i < MONTHS; i++) {
    months.push(monthAt(i - (MONTHS - 1)));
    sales.push(3000000 + 80000 * i + 250000 * (i % 3));
    gross.push(Math.round(0.72 * sales[i]));
    cost.push(sales[i] - gross[i]);
    expense.push(2100000 + 40000 * i);
    pretax.push(gross[i] - expense[i]);
  }
  const total = { sales: sum(sales), gross: sum(gross), cost: sum(cost), expense: sum(expense), pretax: sum(pretax) };
  const monthlyExpense = Math.round(total.expense / MONTHS);

  const expenseNames = ['給料手当（見本）', '地代家賃（見本）', '広告宣伝費（見本）', '外注費（見本）',
    '通信費（見本）', '旅費交通費（見本）', '消耗品費（見本）', '支払手数料（見本）'];
  const expenseShares = [40, 15, 12, 10, 8, 6, 5, 4];
  const expenseBreakdown = expenseNames.map(function (name, k) {
    return [name, Math.round(total.expense * expenseShares[k] / 100)];
  });

  const metrics = {
    has_data: true,
    headcount: HEADCOUNT,
    period_start: months[0] + '-01',
    period_end: months[MONTHS - 1] + '-28',
    period_months: MONTHS,
    source_label: 'MF ' + months[0] + '〜' + months[MONTHS - 1] + '（見本）',
    sales: total.sales,
    gross_profit: total.gross,
    expense: total.expense,
    pretax_income: total.pretax,
    cost_of_sales: total.cost,
    gross_margin_pct: pct(total.gross, total.sales),
    expense_ratio_pct: pct(total.expense, total.sales),
    pretax_ratio_pct: pct(total.pretax, total.sales),
    cash: CASH,
    cash_account_name: '普通預金（見本）',
    cash_breakdown: [['普通預金（見本）', 11111111], ['現金（見本）', CASH - 11111111]],
    bs_snapshot: [['現金及び預金', CASH], ['売掛金', 2345678], ['棚卸資産', 345678], ['固定資産', 4567890],
      ['買掛金', 1234567], ['借入金', 5678901], ['純資産', 12345678]],
    expense_breakdown: expenseBreakdown,
    expense_breakdown_pct: expenseBreakdown.map(function (p, k) { return [p[0], p[1], expenseShares[k]]; }),
    atmark: Math.round(total.gross / HEADCOUNT),
    monthly_expense: monthlyExpense,
    yoyudo_months: Math.round(10 * CASH / (total.expense / MONTHS)) / 10,
    booked_officer_pay_monthly: null,
  };

  const monthly = { has_data: true, months: months, sales: sales, gross: gross, expense: expense, pretax: pretax, cost_of_sales: cost,
    booked_officer_pay: months.map(function () { return 0; }) };

  const incidents = [1, 2, 3].map(function (id) {
    return {
      id: id, happened_at: timeAt(-id * 3), finished_at: id === 1 ? null : timeAt(-id * 3 + 1),
      next_topic: '（見本）次に話すこと ' + id, msg_count: 4, first_line: '（見本）相談の最初の一文です。',
      title: '（見本）相談 ' + id, archived_at: null, deleted_at: null, exchange_count: 2,
    };
  });

  const personaBody = '# ペルソナ｜見本\n\n（見本）ここにペルソナの本文が入ります。\n';

  const csvSamples = {
    customer: 'email,name,first_order\nmihon1@example.invalid,見本 一郎,' + dayAt(-200) + '\nmihon2@example.invalid,見本 花子,' + dayAt(-90) + '\n',
    product: 'code,name,price\nP001,（見本）商品A,12345\nP002,（見本）商品B,67890\n',
    atmark: 'ym,gross,headcount\n' + [-5, -4, -3, -2, -1, 0].map(function (n) { return monthAt(n) + ',3456789,3'; }).join('\n') + '\n',
    customer_month: 'email,ym,amount\n' + [-2, -1, 0].map(function (n) { return 'mihon1@example.invalid,' + monthAt(n) + ',12345'; }).join('\n') + '\n',
  };

  const torikomi = {
    alive: [false, true, true, true, true, false, false, true, true, true, true, true, false],
    rows: ['mf', 'freee', 'stripe', 'utage_payment', 'customer', 'product', 'customer_month', 'atmark', 'persona', 'aidoku', 'mokuhyo', 'stance']
      .map(function (key, k) {
        const have = k !== 1 && k !== 2;
        return { key: key, have: have, cnt: have ? 12 : 0, status: have ? '（見本）入っています' : '（見本）まだです' };
      }),
  };

  const okMessage = function (text) { return function () { return { ok: true, message: '（見本）' + text }; }; };
  const fetched = function (n) { return function () { return { ok: true, imported: n, message: '（見本）' + n + ' 件を取り込んだことにしました。' }; }; };
  // A CSV import's report in the back end's members and order: the
  // imagined file's five records all taken in.
  const csvImported = function (table) {
    return function (args) {
      const file = String(args.filename || args.path || '').split(/[\\/]/).pop() || 'unknown';
      return { table: table, dry_run: args.dryRun === true, encoding: 'utf-8', source: 'csv:' + file, total_rows: 5,
        inserted: 5, skipped_existing: 0, skipped_error: 0, errors: [], preview: [], replaced_aggregates: 0, updated: 0,
        demo_data_removed: false };
    };
  };
  const nameOr = function (args) { return args.name || '見本のペルソナ'; };

  // ---- answers by command name ----

  const ANSWERS = {
    app_version: function () { return '0.44.0-mihon'; },
    app_kind: function () { return 'dev'; },
    build_stamp: function () { return '見本・' + timeAt(0); },
    mf_status: function () {
      return { has_credentials: true, connected: true, last_sync_at: timeAt(-1), last_sync_error: null,
        redirect_uri: 'http://localhost:27851/callback', key_unreadable: false };
    },
    mf_accounts: function () {
      const names = ['売上高（見本）', '仕入高（見本）', '給料手当（見本）', '地代家賃（見本）', '広告宣伝費（見本）',
        '外注費（見本）', '通信費（見本）', '旅費交通費（見本）', '消耗品費（見本）'];
      return names.map(function (name, k) {
        return { id: 'A' + (k + 1), name: name, category: k === 0 ? 'sales' : 'expense', sub_accounts: [] };
      });
    },
    mf_monthly_series: function () { return monthly; },
    metrics_money: function () { return metrics; },
    stripe_status: function () {
      return { has_key: false, key_error: null, masked_key: null, rows_in_db: 0, sum_in_db: 0, not_in_yen: { count: 0, amounts: [] } };
    },
    utage_status: function () {
      return { has_key: false, masked_key: '', payment_rows_in_db: 0, payment_sum_in_db: 0, customer_rows_in_db: 0 };
    },
    stance_get: function () {
      return { cpf: 'kokyaku', cpf_at: timeAt(-14), cpf_label: '（見本）顧客の軸', move_mode: 'auto', move_at: timeAt(-14),
        move_effective: 'oshinawa', move_label: '（見本）押し縄', move_reason: '（見本）見本の理由です。', atmark: metrics.atmark };
    },
    setup_get: function () {
      return { done: true, headcount: HEADCOUNT, target_atmark: 20000000, target_by: monthAt(12), since: '2020-04-01',
        katachi: 'kojin', yakuin_hoshu_monthly: 1000000, decided_at: timeAt(-30) };
    },
    mapping_get: function () {
      return [['A1', '売上高（見本）', 'sales'], ['A3', '給料手当（見本）', 'people'], ['A5', '広告宣伝費（見本）', 'growth'],
        ['A6', '外注費（見本）', 'growth'], ['A4', '地代家賃（見本）', 'fixed']].map(function (r) {
        return { account_id: r[0], account_name: r[1], sub_account_id: null, sub_account_name: null, kind: r[2] };
      });
    },
    torikomi_ichiran_status: function () { return torikomi; },
    data_status: function () {
      return { customer: 5, customer_month: 86, product: 12, import_marketing: 0, import_payment: 0, import_accounting: 24, pocket: 0, divuv: 1 };
    },
    sanbo_genres: function () {
      return [['keiei', '経営'], ['uriage', '売上'], ['shukyaku', '集客'], ['hito', '人'], ['seisan', '生産'],
        ['okane', 'お金'], ['ai', 'AI'], ['sonota', 'そのほか']].map(function (g) { return { code: g[0], label: g[1] }; });
    },
    sanbo_agents: function () {
      return [
        { code: 'sanbo', name: 'AI-Kavo', role: '（見本）経営の相談役', lead: '（見本）数字を見ながら一緒に考えます。',
          hello: '（見本）こんにちは。', placeholder: '（見本）相談したいことを書いてください', ready: true },
        { code: 'rireki', name: '（見本）履歴係', role: '（見本）これまでの記録係', lead: '（見本）過去の相談を振り返ります。',
          hello: '（見本）振り返りましょう。', placeholder: '（見本）振り返りたいこと', ready: true },
      ];
    },
    sanbo_engines: function () {
      return ['A', 'B', 'C'].map(function (code) {
        return { code: code, name: '（見本）エンジン ' + code, sub: '（見本）説明', note: '（見本）注意書き', ready: true, is_default: code === 'C' };
      });
    },
    sanbo_seigousei_snapshot: function () {
      return { n_customer: 5, n_email: 5, n_layer: 4, n_type: 3, n_dmi: 2, n_strength: 2, n_inflow: 3, n_pay: 24,
        sum_pay: 1234567, n_pay_matched: 20, sum_pay_matched: 1111111, n_pay_unmatched: 4, sum_pay_unmatched: 123456,
        latest_pay: dayAt(-2), n_customer_month: 86, sum_customer_month: 2345678, min_customer_month: monthAt(-11),
        max_customer_month: monthAt(0), n_product: 12, gap_days_pay_vs_month: 2 };
    },
    sanbo_incidents: function (args) {
      return incidents.filter(function (c) {
        if (args.filter === 'archived') return c.archived_at && !c.deleted_at;
        if (args.filter === 'deleted') return !!c.deleted_at;
        return !c.archived_at && !c.deleted_at;
      });
    },
    sanbo_incident_counts: function () {
      return { active: incidents.filter(function (c) { return !c.archived_at && !c.deleted_at; }).length, archived: 0, deleted: 0 };
    },
    sanbo_history: function () {
      return [1, 2, 3, 4].map(function (id) {
        const user = id % 2 === 1;
        return { id: id, role: user ? 'user' : 'assistant', body: user ? '（見本）相談の文です。' : '（見本）AI-Kavo の答えです。',
          sent_at: timeAt(-1), dify_message_id: user ? null : 'mihon-msg-' + id };
      });
    },
    sanbo_previous_brief: function () {
      return { incident_id: 2, happened_at: timeAt(-6), finished_at: timeAt(-5), next_topic: '（見本）次に話すこと',
        open_decisions: [{ id: 1, what: '（見本）決めたこと', deadline: dayAt(7), status: 'open', decided_at: timeAt(-5) }] };
    },
    sanbo_send: function () {
      return { ok: true, message: '（見本）見本では AI-Kavo は答えません。', incident_id: 1, message_id: 5 };
    },
    sanbo_start_incident: function () { return { incident_id: 99 }; },
    taiwa_questions: function () {
      return [1, 2].map(function (no) {
        return { no: no, kata: 'kihon', kata_label: '（見本）基本', prompt: '（見本）質問 ' + no + ' です。', why: '（見本）聞く理由です。',
          followup: '（見本）続けて聞くことです。', section: '（見本）章', subsection: '（見本）節', main_field: 'f' + no,
          fu_field: 'fu' + no, ai_generated: false, is_kata_start: no === 1, is_kata_end: no === 2 };
      });
    },
    taiwa_nige_michi: function () { return ['（見本）いまは答えにくい、と伝えてください。']; },
    taiwa_create_blank: function (args) { return { name: nameOr(args), body: personaBody }; },
    taiwa_write_answer: function (args) { return { name: nameOr(args), body: personaBody }; },
    persona_list: function () {
      return [1, 2].map(function (k) {
        return { name: '見本のペルソナ' + k, size: 1234 * k, updated_at: timeAt(-k), path: '（見本）/persona/見本のペルソナ' + k + '.md' };
      });
    },
    persona_read: function (args) { return { name: nameOr(args), body: personaBody, updated_at: timeAt(-1), path: '（見本）/persona/' + nameOr(args) + '.md' }; },
    persona_create_blank: function (args) { return { name: nameOr(args), body: '# ペルソナ｜' + nameOr(args) + '\n' }; },
    persona_import_from_dir: function () { return { imported: [], skipped: [] }; },
    persona_detect_rule_files: function () { return { hits: [] }; },
    persona_export_preview: function () { return { text: '（見本）書き出す内容の見本です。' }; },
    persona_export_to_claude: function () { return { ok: true, path: '（見本）/context/persona.md' }; },
    persona_latest_body: function () { return personaBody; },
    persona_sections: function () {
      return [['（見本）どんな人か', true], ['（見本）困りごと', true], ['（見本）望み', false]].map(function (s) {
        return { name: s[0], filled: s[1] };
      });
    },
    aidoku_default_candidates: function () { return [{ label: '（見本）AI の履歴', path: '（見本）/.history' }]; },
    aidoku_folders_get: function () { return [{ name: '（見本）AI の履歴', path: '（見本）/.history', enabled: true, last_scan_at: timeAt(-1) }]; },
    aidoku_scan: function () { return { scanned: 1, sessions: 12, days: 7, message: '（見本）読み込んだことにしました。' }; },
    aidoku_scan_all: function () { return { scanned: 1, sessions: 12, days: 7, message: '（見本）読み込んだことにしました。' }; },
    aidoku_prefix: function () {
      return [-1, -3, -5].map(function (n) { return dayAt(n) + '（見本）話題です。'; }).join('\n');
    },
    csv_sample_get: function (args) {
      return Object.prototype.hasOwnProperty.call(csvSamples, args.kind) ? csvSamples[args.kind] : '（見本の CSV は用意していません）';
    },
    kiroku_reindex: function () { return { chunk_count: 31, doc_count: 24, skipped: 0, sources_found: ['memory'] }; },
    kiroku_status: function () {
      return { chunk_count: 31, doc_count: 24, indexed_at: timeAt(-1), sources_found: ['memory'] };
    },
    kiroku_search: function () {
      return { deep_dig_hint: null, hits: [1, 2].map(function (k) {
        return { source: 'memory', path: '（見本）/memory/記録' + k + '.md', title: '（見本）記録 ' + k,
          doc_date: dayAt(-k), snippet: '（見本）記録の本文です。' };
      }) };
    },
    update_check: function () { return { available: false, version: '0.44.0', notes: '', current: '0.44.0', error: '' }; },
    help_screens: function () {
      return ['top', 'yotsuba', 'okane', 'mokuhyo', 'bunseki', 'kokyaku', 'senryaku', 'shigoto', 'sanbo', 'calendar', 'getsuji', 'settings'];
    },
    moshikizu_list: function () {
      return [1, 2, 3, 4].map(function (k) { return { group: '（見本）勉強会', title: '（見本）動画 ' + k, id: 'mihon00' + k }; });
    },
    manabi_links: function () {
      const rows = [];
      for (let k = 1; k <= 12; k++) rows.push({ head: '（見本）' + k, name: '（見本）学び ' + k, decided: k <= 9 });
      return rows;
    },
    devdata_save: function () { return { ok: true, path: '（見本）/torvanel_devdata.json' }; },
    devdata_status: function () {
      return { path: '（見本）/torvanel_devdata.json', saved_at: timeAt(-3), size: 12345, app_version: '0.44.0' };
    },

    mf_connect: okMessage('つないだことにしました。'),
    stripe_verify: okMessage('鍵を確かめたことにしました。'),
    utage_verify: okMessage('鍵を確かめたことにしました。'),
    update_install: okMessage('入れ替えは見本ではしません。'),
    devdata_load: okMessage('読み込んだことにしました。'),
    mf_fetch_now: fetched(42),
    stripe_fetch: fetched(0),
    utage_fetch: fetched(0),
    sanbo_overdue_count: function () { return 0; },
    mapping_set: function () { return 5; },
  };
  ['stance_set', 'setup_set', 'stripe_delete_key', 'utage_delete_key', 'sanbo_finish_incident', 'sanbo_mark_decision',
    'sanbo_incident_rename', 'sanbo_incident_archive', 'sanbo_incident_unarchive', 'sanbo_incident_delete',
    'sanbo_incident_restore', 'persona_delete', 'aidoku_folders_set', 'open_help', 'open_moshikizu_lesson',
    'open_core_lesson', 'open_calendar_lesson', 'open_getsuji_kiso', 'open_getsuji_tsuika', 'open_moshikizu', 'open_manabi']
    .forEach(function (name) { ANSWERS[name] = function () { return null; }; });
  ['mf_save_credentials', 'stripe_save_key', 'utage_save_key', 'persona_write']
    .forEach(function (name) { ANSWERS[name] = function () { return { ok: true }; }; });
  ['customer', 'product', 'atmark', 'customer_month'].forEach(function (table) {
    ANSWERS['csv_import_' + table] = ANSWERS['csv_import_' + table + '_bytes'] = csvImported(table);
  });
  ANSWERS.csv_import_utage_uriage_bytes = csvImported('import_payment');

  // Names the mock does not know, by their ending.
  function fallbackAnswer(cmd) {
    if (/(_list|_history|_folders_get|_candidates)$/.test(cmd)) return [];
    if (/(_status|_get|_counts|_check|_stamp)$/.test(cmd)) return {};
    return null;
  }

  function invoke(cmd, args) {
    const name = String(cmd);
    try {
      const answer = Object.prototype.hasOwnProperty.call(ANSWERS, name)
        ? ANSWERS[name](args === undefined ? {} : args)
        : fallbackAnswer(name);
      return Promise.resolve(answer);
    } catch (e) {
      console.warn('mihon invoke failed:', name, e);
      return Promise.resolve(null);
    }
  }

  window.__TORVANEL__ = { core: { invoke: invoke }, invoke: invoke };

  // ---- storage and page globals ----

  try { localStorage.setItem(CONSENT_KEY, String(Date.now())); } catch (e) { /* the consent dialog shows then */ }
  whenReady(function () {
    const consent = document.getElementById('doui-back');
    if (consent) consent.classList.remove('on');
    window.__TORVANEL_TEST_TORIKOMI__ = torikomi;
    if (typeof window.__torikomi_ichiran_refresh__ === 'function') {
      try { window.__torikomi_ichiran_refresh__(); } catch (e) { /* ignored */ }
    }
  });
  window.__TORVANEL_MIHON__ = { on: true, version: VERSION };
  console.log('[mihon] 見本モードで動いています。');
})();
