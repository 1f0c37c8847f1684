// The browser mock: active only with "mihon=1" in the query and no bridge
// from the program; its banner, storage and globals, its made-up answers
// and the rules for names it does not know.
import assert from 'node:assert/strict';
import { describe, it, before, after, afterEach } from 'node:test';
import { withProgram, withoutBridge } from './harness.mjs';

const state = (page) => page.evaluate(() => ({
  bars: document.querySelectorAll('#mihon-topbar').length,
  first: document.body.firstElementChild?.id,
  mihon: window.__TORVANEL_MIHON__ ?? null,
  consent: localStorage.getItem('torvanel_doui_20260827'),
  bridge: typeof window.__TORVANEL__,
}));
const call = (page, cmd, args) => page.evaluate(([c, a]) => window.__TORVANEL__.invoke(c, a).then(
  (v) => ({ ok: v }), (e) => ({ error: e })), [cmd, args]);

describe('the browser mock', () => {
  const env = withProgram({ before, after, afterEach });

  it('runs only with "mihon=1" somewhere in the query and no bridge', async () => {
    const cases = [
      ['/?mihon=1', true], ['/?mihon=10', true], ['/?xmihon=1', true], ['/?a=b&mihon=1', true],
      ['/?mihon=0', false], ['/', false], ['/#mihon=1', false],
    ];
    for (const [path, active] of cases) {
      const page = await env.openPage(path, withoutBridge);
      const s = await state(page);
      assert.deepEqual([s.bars, s.bridge, !!s.mihon, s.consent !== null], active ? [1, 'object', true, true] : [0, 'undefined', false, false], path);
      await page.close();
    }
  });

  it('shows one banner, marks consent and answers with its made-up figures', async () => {
    const logs = [];
    const started = Date.now();
    const page = await env.openPage('/?mihon=1', async (p) => {
      await withoutBridge(p);
      p.on('console', (m) => logs.push(m.text()));
    });
    const s = await state(page);
    assert.deepEqual([s.bars, s.first, s.mihon], [1, 'mihon-topbar', { on: true, version: '2026-08-29-1' }]);
    assert.ok(Number(s.consent) >= started && Number(s.consent) <= Date.now());
    assert.equal(await page.textContent('#mihon-topbar'), 'いまは見本の数字です。スマホ確認用・実データではありません（?mihon=1）');
    assert.deepEqual(await page.evaluate(() => {
      const bar = getComputedStyle(document.getElementById('mihon-topbar'));
      return [bar.position, bar.zIndex, bar.backgroundColor, bar.color, getComputedStyle(document.body).paddingTop];
    }), ['fixed', '99999', 'rgb(139, 102, 32)', 'rgb(255, 255, 255)', '34px']);
    assert.ok(logs.includes('[mihon] 見本モードで動いています。'));
    assert.equal(await page.evaluate(() => window.__TORVANEL_TEST_TORIKOMI__.rows.length), 12);

    const metrics = (await call(page, 'metrics_money')).ok;
    assert.deepEqual([metrics.sales, metrics.gross_profit, metrics.expense, metrics.pretax_income, metrics.cash,
      metrics.atmark, metrics.monthly_expense, metrics.yoyudo_months, metrics.period_months,
      metrics.gross_margin_pct, metrics.expense_ratio_pct, metrics.pretax_ratio_pct],
    [79950000, 57564000, 49600000, 7964000, 12345678, 19188000, 2480000, 5, 20, 72, 62, 10]);
    const series = (await call(page, 'mf_monthly_series')).ok;
    assert.equal(series.months.length, 20);
    assert.equal(series.sales[19], 3000000 + 80000 * 19 + 250000);
    assert.equal(metrics.source_label, `MF ${series.months[0]}〜${series.months[19]}（見本）`);
    const now = new Date();
    assert.equal(series.months[19], `${now.getFullYear()}-${String(now.getMonth() + 1).padStart(2, '0')}`);

    // the page paints the mock's answers
    assert.equal(await page.textContent('#m-sales'), '79,950,000');
    assert.equal(await page.textContent('#app-ver'), 'v0.44.0-mihon');
    assert.deepEqual(page.errors, []);
  });

  it('answers by name, then by the ending of names it does not know', async () => {
    const page = await env.openPage('/?mihon=1', withoutBridge);
    const cases = [
      ['foo_list', {}, []], ['foo_history', {}, []], ['other_folders_get', {}, []], ['foo_candidates', {}, []],
      ['foo_status', {}, {}], ['foo_get', {}, {}], ['foo_counts', {}, {}], ['foo_check', {}, {}], ['foo_stamp', {}, {}],
      ['foo', {}, null], ['sample_data_status', {}, {}], ['sample_data_install', {}, null], ['sample_data_remove', {}, null],
      ['app_version', undefined, '0.44.0-mihon'], ['app_kind', {}, 'dev'], ['sanbo_overdue_count', {}, 0], ['mapping_set', {}, 5],
      ['setup_set', { headcount: 9 }, null], ['open_help', { screen: 'top' }, null],
      ['mf_save_credentials', {}, { ok: true }],
      ['sanbo_incidents', { filter: 'archived' }, []], ['sanbo_incidents', { filter: 'deleted' }, []],
      ['csv_sample_get', { kind: 'nope' }, '（見本の CSV は用意していません）'],
      ['update_check', {}, { available: false, version: '0.44.0', notes: '', current: '0.44.0', error: '' }],
      ['data_status', {}, { customer: 5, customer_month: 86, product: 12, import_marketing: 0, import_payment: 0,
        import_accounting: 24, pocket: 0, divuv: 1 }],
    ];
    for (const [cmd, args, expected] of cases) assert.deepEqual(await call(page, cmd, args), { ok: expected }, cmd);
    assert.equal((await call(page, 'sanbo_incidents', {})).ok.length, 3);
    assert.equal((await call(page, 'setup_get')).ok.headcount, 3, 'writes are not remembered');
    assert.equal((await call(page, 'mf_fetch_now')).ok.imported, 42);
    assert.match((await call(page, 'csv_sample_get', { kind: 'atmark' })).ok, /^ym,/);
    // The records commands answer in the back end's form; the records-only bubble reads the search's keys.
    assert.deepEqual(Object.keys((await call(page, 'kiroku_reindex')).ok), ['chunk_count', 'doc_count', 'skipped', 'sources_found']);
    assert.deepEqual(Object.keys((await call(page, 'kiroku_status')).ok), ['chunk_count', 'doc_count', 'indexed_at', 'sources_found']);
    const records = (await call(page, 'kiroku_search', { question: 'ツール', limit: 5 })).ok;
    assert.deepEqual(Object.keys(records).sort(), ['deep_dig_hint', 'hits']);
    assert.deepEqual(records.hits.map((h) => Object.keys(h).sort()),
      Array(2).fill(['doc_date', 'path', 'snippet', 'source', 'title']));
  });

  it('resolves null with a warning when an answer throws', async () => {
    const warnings = [];
    const page = await env.openPage('/?mihon=1', async (p) => {
      await withoutBridge(p);
      p.on('console', (m) => { if (m.type() === 'warning') warnings.push(m.text()); });
    });
    // null arguments: reading the kind throws inside the mock
    assert.deepEqual(await call(page, 'csv_sample_get', null), { ok: null });
    assert.equal(warnings.length, 1);
    assert.match(warnings[0], /^mihon invoke failed: csv_sample_get /);
  });

  it('answers a CSV import with the report the program gives, member for member', async () => {
    const args = { filename: 'dir/a.csv', bytes: [...Buffer.from('month,gross_profit,headcount\n')], source: null, dryRun: true };
    const mock = await env.openPage('/?mihon=1', withoutBridge);
    const imagined = (await call(mock, 'csv_import_atmark_bytes', args)).ok;
    const program = await env.openPage('/');
    const real = (await call(program, 'csv_import_atmark_bytes', args)).ok;
    assert.deepEqual(Object.keys(imagined), Object.keys(real));
    for (const key of ['table', 'dry_run', 'encoding', 'source']) assert.equal(imagined[key], real[key], key);
    assert.deepEqual([imagined.inserted, imagined.updated], [5, 0]);
  });

  it('changes nothing inside the program: calls reach the back end', async () => {
    const page = await env.openPage('/?mihon=1');
    const s = await state(page);
    assert.deepEqual([s.bars, s.mihon, s.consent, s.bridge], [0, null, null, 'object']);
    assert.deepEqual(await call(page, 'app_version'), { ok: '1.73.28' });
    assert.deepEqual(await call(page, 'foo_list'), { error: 'Command foo_list not found' });
    assert.equal(await page.textContent('#app-ver'), 'v1.73.28');
  });
});
