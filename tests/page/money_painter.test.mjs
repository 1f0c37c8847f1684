// The money figures painter: the empty painting outside the program and
// its sample marks by data state, the formats (sample figures to the
// thousand, never "-0"), the cash bar, the globals for
// the calculators, the escaped account-name note, and the choice of the
// monthly series. The money commands are not in the program yet: the
// metrics come through the painter's test hook, or as answers the test
// puts in place of the program's for those command names.
import assert from 'node:assert/strict';
import { describe, it, before, after, afterEach } from 'node:test';
import { callsAnswered, withProgram, withoutBridge } from './harness.mjs';

const GLOBALS = ['__TORVANEL_MF_GROSS__', '__TORVANEL_MF_EXPENSE__', '__TORVANEL_MF_SALES__', '__TORVANEL_MF_CASH__',
  '__TORVANEL_MF_MONTHS__', '__TORVANEL_MF_YOYUDO__'];

const RECORD = {
  has_data: true, source_label: 'MF 2025-04〜2026-03', pl_row_names: [],
  atmark: 10532954, yoyudo_months: 5.25, gross_profit: 10532954, cash: 12345678, sales: 10532954,
  expense: 8000000, pretax_income: -1234, period_months: 12, cash_account_name: '普通預金',
  cash_breakdown: [['普通預金', 12000000.4], ['現金', 345678]],
};

// What the painter has put on the page.
const painted = (page) => page.evaluate((globals) => {
  const text = (id) => document.getElementById(id)?.textContent;
  const all = (sel) => [...document.querySelectorAll(sel)];
  const note = document.getElementById('m-kamoku-note');
  return {
    topbar: [text('m-atmark-topbar'), text('m-yoyudo-topbar'), text('m-sekido-topbar')],
    yotsuba: [text('m-atmark-yotsuba'), text('m-gross-yotsuba-man'), text('m-yoyudo-yotsuba'), text('m-cash-core')],
    bar: document.getElementById('m-cash-bar').style.width,
    card: ['m-sales', 'm-gross-okane', 'm-expense-okane', 'm-pretax', 'm-cash-okane', 'm-yoyudo-okane', 'm-months',
      'm-cash-name', 'm-cash-breakdown'].map(text),
    labels: [...new Set(all('.src-label').map((e) => e.textContent))],
    badges: [...new Set(all('.mf-src-badge').map((e) => e.textContent + ' ' + e.className + (e.hidden ? ' (hidden)' : '')))],
    inline: [...new Set(all('.mf-src-inline').map((e) => e.textContent))],
    banner: !document.getElementById('mf-sample-banner').hidden,
    bars: all('.dummy-bar[data-mf="1"]').map((e) => !e.hidden),
    note: note.hidden ? null : note.textContent,
    globals: globals.map((g) => window[g]),
    label: window.__TORVANEL_MF_LABEL__,
  };
}, GLOBALS);

const EMPTY = {
  topbar: ['—', '—', '—'], yotsuba: ['—', '—', '—', '—'], bar: '0%',
  card: ['—', '—', '—', '—', '—', '—', '—', '—', '—'],
  labels: ['MF —'], badges: ['見本 mf-src-badge sample'], inline: ['見本'], banner: true, bars: [true],
  note: null, globals: [null, null, null, null, null, null], label: undefined,
};

// The page with the metrics hook (and the page's data state) set before its scripts run.
const withMetrics = (record, extra = {}) => (page) => page.addInitScript(([r, e]) => {
  window.__TORVANEL_TEST_METRICS__ = r;
  Object.assign(window, e);
  window.__recalcs = 0;
  // counts the calls to the goal logic's recalculation, whichever script defines it
  let recalc = null;
  Object.defineProperty(window, '__mokuhyoRecalc', {
    configurable: true,
    get: () => () => { window.__recalcs++; if (recalc) recalc(); },
    set: (fn) => { recalc = fn; },
  });
}, [record, extra]);

describe('the money figures painter', () => {
  const env = withProgram({ before, after, afterEach });

  it('paints nothing but the empty figures outside the program', async () => {
    const page = await env.openPage('/', withoutBridge);
    assert.equal(await page.evaluate(() => typeof window.__TORVANEL__), 'undefined');
    assert.deepEqual(await painted(page), { ...EMPTY, globals: [null, null, null, null, null, null] });
    assert.deepEqual(page.errors, []);
  });

  it('paints a record with no data like no record at all, marked 見本 only where the sample\'s figures stand', async () => {
    // without figures, the boxes hold the sample's figures only while the
    // sample is installed; an empty database folds them away, and own data
    // shows its own months beside the dashes
    const unmarked = { ...EMPTY, badges: ['見本 mf-src-badge sample (hidden)'], banner: false, bars: [false] };
    const cases = [
      { name: 'empty database', want: unmarked, decided: 'empty' },
      { name: 'own data', extra: { __DS: { state: 'own' } }, want: unmarked },
      { name: 'sample state', extra: { __DS: { state: 'sample' }, __SAMPLE_MODE: true }, want: EMPTY },
    ];
    for (const c of cases) {
      const page = await env.openPage('/', withMetrics({ ...RECORD, has_data: false }, c.extra));
      if (c.decided) await page.waitForFunction((s) => window.__DS.state === s, c.decided);
      assert.deepEqual(await painted(page), c.want, c.name);
      assert.ok(await page.evaluate(() => window.__recalcs) >= 2, 'the calculators recompute');
      await page.close();
    }
  });

  it('puts the first figures into the start screen while the page is still being read', async () => {
    // The figures are announced while the parser is still at work, and the
    // frame after that shows the start screen with them; a start screen named
    // in the address is the one shown before the scripts' start-up (seen by
    // the first DOMContentLoaded listener, ahead of the routing's own).
    const seen = (page) => page.addInitScript(() => {
      const view = () => ({
        active: [...document.querySelectorAll('.screen.active')].map((s) => s.dataset.screen),
        side: [...document.querySelectorAll('.side .sitem.on')].map((i) => i.dataset.goto),
        sales: document.getElementById('m-sales').textContent,
      });
      document.addEventListener('DOMContentLoaded', () => { window.__atParsed = view(); }, { once: true });
      document.addEventListener('torvanel:money', () => {
        const state = document.readyState;
        requestAnimationFrame(() => { window.__atMoney = { state, ...view() }; });
      }, { once: true });
    });
    const figures = (screen) => ({ active: [screen], side: [screen], sales: '10,532,954' });
    const cases = [
      { path: '/', atMoney: { state: 'loading', ...figures('bunseki') }, atParsed: figures('bunseki') },
      { path: '/#kokyaku', atMoney: { state: 'loading' }, atParsed: figures('kokyaku') },
    ];
    for (const c of cases) {
      const page = await env.openPage(c.path, async (p) => {
        await withMetrics(RECORD, { __DS: { state: 'own' } })(p);
        await seen(p);
      });
      await page.waitForFunction(() => window.__atMoney && window.__atParsed);
      const got = await page.evaluate(() => ({ atMoney: window.__atMoney, atParsed: window.__atParsed }));
      const atMoney = Object.fromEntries(Object.keys(c.atMoney).map((k) => [k, got.atMoney[k]]));
      assert.deepEqual({ atMoney, atParsed: got.atParsed }, { atMoney: c.atMoney, atParsed: c.atParsed }, c.path);
      // the whole painting after the parse keeps them, and the routing agrees
      await page.waitForFunction(() => window.__recalcs >= 1);
      const after = await page.evaluate(() => ({
        active: [...document.querySelectorAll('.screen.active')].map((s) => s.dataset.screen),
        sales: document.getElementById('m-sales').textContent,
      }));
      assert.deepEqual(after, { active: [c.atParsed.active[0]], sales: '10,532,954' }, c.path);
      assert.deepEqual(page.errors, [], c.path);
      await page.close();
    }
  });

  it('writes a figure that rounds to nothing as 0, never -0', async () => {
    // the sample state rounds its full yen (then cuts them to the thousand)
    const tiny = { ...RECORD, atmark: -4999, gross_profit: -1, cash: -1, yoyudo_months: -0.04, sales: -0.4 };
    const cases = [
      { name: 'own data', extra: { __DS: { state: 'own' } } },
      { name: 'sample state', extra: { __DS: { state: 'sample' }, __SAMPLE_MODE: true }, sales: '0' },
    ];
    for (const c of cases) {
      const page = await env.openPage('/', withMetrics(tiny, c.extra));
      const p = await painted(page);
      assert.deepEqual([p.topbar.slice(0, 2), p.yotsuba, p.card[5]], [['0万', '0.0ヶ月'], ['0', '0', '0.0', '0'], '0.0'], c.name);
      if (c.sales) assert.equal(p.card[0], c.sales, c.name);
      await page.close();
    }
  });

  it('shows sample figures to the thousand in full yen, and never the ten-thousands or own figures', async () => {
    const cases = [
      { name: 'sample state', extra: { __DS: { state: 'sample' }, __SAMPLE_MODE: true },
        card: ['10,532,000', '10,532,000', '8,000,000', '-2,000', '12,345,000', '5.3', '12', '普通預金', '普通預金 12,000,000円 ／ 現金 345,000円'],
        badges: ['見本 mf-src-badge sample'], inline: ['見本'] },
      { name: 'own data', extra: { __DS: { state: 'own' } },
        card: ['10,532,954', '10,532,954', '8,000,000', '-1,234', '12,345,678', '5.3', '12', '普通預金', '普通預金 12,000,000.4円 ／ 現金 345,678円'],
        badges: ['自社データ可 mf-src-badge live'], inline: ['自社データ可'] },
    ];
    for (const c of cases) {
      const page = await env.openPage('/', withMetrics(RECORD, c.extra));
      assert.deepEqual(await painted(page), {
        topbar: ['1,053万', '5.3ヶ月', '—'], yotsuba: ['1,053', '1,053', '5.3', '1,235'], bar: '24.7%',
        card: c.card, labels: ['MF 2025-04〜2026-03'], badges: c.badges, inline: c.inline, banner: false, bars: [false],
        note: null, globals: [10532954, 8000000, 10532954, 12345678, 12, 5.25], label: 'MF 2025-04〜2026-03',
      }, c.name);
      await page.close();
    }
  });

  it('draws the cash bar against 50,000,000 yen, held between 0 and 100 %', async () => {
    const cases = [[60000000, '100%'], [50000000, '100%'], [12345678, '24.7%'], [30000, '0.1%'], [0, '0%'], [-5000000, '0%'], [null, '0%']];
    for (const [cash, width] of cases) {
      const page = await env.openPage('/', withMetrics({ ...RECORD, cash }));
      assert.equal((await painted(page)).bar, width, String(cash));
      await page.close();
    }
  });

  it('hands null to the calculators for absent and zero figures, and labels own data', async () => {
    // own data: an empty database's state would dash the figures out
    const page = await env.openPage('/', withMetrics({ ...RECORD, gross_profit: 0, expense: null, sales: 0, source_label: '' },
      { __DS: { state: 'own' } }));
    const p = await painted(page);
    assert.deepEqual(p.globals, [null, null, null, 12345678, 12, 5.25]);
    assert.deepEqual([p.label, p.labels], ['自社データ可', ['自社データ可']]);
    assert.deepEqual(p.card.slice(0, 3), ['0', '0', '—']);
  });

  it('lists the first 12 report-row names in the note, as text', async () => {
    const names = Array.from({ length: 15 }, (_, i) => `科目${i + 1}`);
    names[2] = '<img src=x onerror="window.__ran=1">';
    names.splice(5, 0, '', null);  // empty names are no names
    const page = await env.openPage('/', withMetrics({ ...RECORD, expense: null, pl_row_names: names }));
    const listed = ['科目1', '科目2', '<img src=x onerror="window.__ran=1">', '科目4', '科目5', '科目6', '科目7', '科目8',
      '科目9', '科目10', '科目11', '科目12'];
    assert.equal((await painted(page)).note,
      '経費合計と控除前所得が空になっています。お使いの決算書では、そこが別の名前になっているためです。' +
      'いま入っている名前：' + listed.join(' ／ ') +
      'この画面をそのまま写して、左下の「機能要望」から送ってください。すぐ合わせます。');
    assert.equal(await page.locator('#m-kamoku-note br').count(), 2);
    assert.equal(await page.locator('#m-kamoku-note img').count(), 0);
    // No image is there to fail loading; the wait gives a stray one the time
    // to run its handler, and so can only let a broken page pass.
    await page.waitForTimeout(200);
    assert.equal(await page.evaluate(() => window.__ran), undefined);
    const none = await env.openPage('/', withMetrics({ ...RECORD, expense: null, pl_row_names: ['', ''] }));
    assert.equal((await painted(none)).note, null, 'no names: no note');
  });

  it('takes the DIVUV series when it has two months, else the accounting series', async () => {
    const series = (tag, months, hasData = true) => ({ status: 200, body: JSON.stringify({ has_data: hasData, months, tag }) });
    const failed = { status: 400, body: '"DB エラー: 見本"' };
    const cases = [
      { name: 'one DIVUV month', divuv: series('divuv', ['2026-03']), plain: series('plain', ['2026-02', '2026-03']), got: ['plain'] },
      { name: 'two DIVUV months', divuv: series('divuv', ['2026-02', '2026-03']), plain: series('plain', []), got: ['divuv'] },
      { name: 'DIVUV without data', divuv: series('divuv', ['a', 'b'], false), plain: series('plain', []), got: ['plain'] },
      { name: 'DIVUV failing', divuv: failed, plain: series('plain', ['2026-03']), got: ['plain'] },
      { name: 'both failing', divuv: failed, plain: failed, got: [] },
    ];
    for (const c of cases) {
      const page = await env.openPage('/', async (p) => {
        await p.route('**/ipc/divuv_series', (r) => r.fulfill(c.divuv));
        await p.route('**/ipc/mf_monthly_series', (r) => r.fulfill(c.plain));
        await p.addInitScript(() => {
          // only the painter's own renders count: the data state's event,
          // which also redraws the monthly screen, is held back
          window.addEventListener('torvanel:ds', (e) => e.stopImmediatePropagation(), true);
          window.__got = [];
          window.__getsuji = 0;
          // the screens' own functions, defined later, do not replace these
          const keep = (name, fn) => Object.defineProperty(window, name, { get: () => fn, set: () => {} });
          keep('__bunsekiRefresh', (s) => window.__got.push(s.tag));
          keep('__renderGetsuji', () => window.__getsuji++);
        });
      });
      // the analysis screen's own first reading of a usable DIVUV series redraws the monthly screen once more
      const redraws = c.got.length + (c.name === 'two DIVUV months' ? 1 : 0);
      await page.waitForFunction((n) => window.__getsuji >= n, redraws);
      // every series reading is answered and handled: no redraw is still to come
      await callsAnswered(page, 'divuv_series', 'mf_monthly_series');
      assert.deepEqual(await page.evaluate(() => [window.__got, window.__getsuji, window.__TORVANEL_MONTHLY__?.tag]),
        [c.got, redraws, c.got[0]], c.name);
      await page.close();
    }
  });

  it('asks metrics_money at load and every 60 s inside the program', async () => {
    let asked = 0;
    const page = await env.openPage('/', async (p) => {
      await p.clock.install();
      await p.addInitScript(() => { window.__DS = { state: 'own' }; });  // else the empty database's dashes
      await p.route('**/ipc/metrics_money', (r) => {
        asked++;
        return r.fulfill({ status: 200, body: JSON.stringify({ ...RECORD, sales: 1000 * asked }) });
      });
    });
    await page.waitForFunction(() => document.getElementById('m-sales').textContent === '1,000');
    await page.clock.runFor(60000);
    await page.waitForFunction(() => document.getElementById('m-sales').textContent === '2,000');
    assert.equal(asked, 2);
  });
});
