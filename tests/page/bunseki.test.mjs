// The analysis screen and the monthly screen's 月次決算 face on the real
// page, with the clock held on 2026-09-15 in Tokyo: the main line, the
// months left out, which series the screen takes, the DIVUV columns, the
// equator day for a month without gross profit and last month's allocation;
// and the owner's books whose accounts are not sorted yet.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { join } from 'node:path';
import { describe, it, before, after, afterEach } from 'node:test';
import { ownDataState, textWithoutMarks, withProgram } from './harness.mjs';

const NOW = new Date('2026-09-15T10:00:00+09:00');

// n months ending with 2026-09 (this month) or 2026-08, as `divuv_series` answers.
function series(n, { last = '2026-08', gross = () => 1000000, kinds = false, expense = () => 600000 } = {}) {
  const [ly, lm] = last.split('-').map(Number);
  const months = [];
  for (let i = n - 1; i >= 0; i--) {
    const t = ly * 12 + lm - 1 - i;
    months.push(`${Math.floor(t / 12)}-${String((t % 12) + 1).padStart(2, '0')}`);
  }
  const of = (f) => months.map((_, i) => f(i));
  const s = { has_data: true, months, sales: of(() => 2000000), gross: of(gross), expense: of(expense), pretax: of(() => 400000) };
  if (kinds) Object.assign(s, { human: of(() => 400000), fixed: of(() => 200000), future: of(() => 100000), variable: of(() => 500000), unmapped: of(() => 0) });
  return s;
}

describe('the analysis and monthly screens', () => {
  const env = withProgram({ before, after, afterEach });
  // the owner's own figures: an empty database would dash out the figures painted here
  const open = (path) => env.openPage(path, ownDataState((p) => p.clock.setFixedTime(NOW)));
  const refresh = (page, s) => page.evaluate((x) => window.__bunsekiRefresh(x), s);
  // an element's text as the owner reads it, without the glossary's marks
  const text = (page, id) => textWithoutMarks(page, '#' + id);

  it('names the main line by the complete months and leaves this month out', async () => {
    const page = await open('/#bunseki');
    assert.equal(await refresh(page, series(24)), true);
    assert.equal(await text(page, 'mv-main'), '12ヶ月移動平均');
    assert.equal(await page.locator('#mv-chart .mv-dot').count(), 1);
    // Eight months, the last one this month: seven complete months, the 6-month line, no 12-month dot.
    assert.equal(await refresh(page, series(8, { last: '2026-09' })), true);
    assert.equal(await text(page, 'mv-main'), '6ヶ月移動平均');
    assert.equal(await text(page, 'mv-use'), 'データ 7 ヶ月分');
    assert.equal(await page.locator('#mv-chart .mv-dot').count(), 0);
    assert.equal(await page.locator('#mv-chart .mv-ma12').count(), 0);
    // This month's huge gross profit is in the DIVUV totals only.
    assert.equal(await refresh(page, series(5, { last: '2026-09', gross: (i) => (i === 4 ? 9000000 : [300, 500, 500, 200][i] * 1000) })), true);
    assert.equal(await text(page, 'gi-max'), '500,000');
    assert.equal(await text(page, 'gi-max-month'), '2026-07 が最高月', 'of two equal maxima the later month');
    assert.equal(await page.locator('#gi-bars .gi-bar').count(), 4);
    assert.equal(await text(page, 'gi-avg-note'), '4ヶ月の平均');
    assert.equal(await text(page, 'hy-month'), '2026年8月');
    assert.equal(await text(page, 'dv-gross'), '10,500,000 円');
    assert.deepEqual(page.errors, []);
  });

  it('names each record bar by its own month and the latest of equal months as the record, on a grid of distinct values', async () => {
    const page = await open('/#bunseki');
    // twelve months of one gross profit, ending with last month
    assert.equal(await refresh(page, series(12)), true);
    assert.equal(await text(page, 'gi-max-month'), '2026-08 が最高月');
    assert.equal(await text(page, 'gi-avg-note'), '12ヶ月の平均');
    const barMonths = await page.locator('#gi-bars text.mv-axis').allTextContents();
    assert.deepEqual(barMonths, ['26/08', '26/07', '26/06', '26/05', '26/04', '26/03', '26/02', '26/01', '25/12', '25/11']);
    assert.deepEqual(await page.locator('#gi-bars .gi-val').allTextContents(), ['ギネス 100', ...Array(9).fill('100')]);
    // the flat series' grid: its labels in 万 all differ
    const grid = await page.locator('#mv-chart text.mv-axis[text-anchor="end"]').allTextContents();
    assert.deepEqual(grid, ['99', '100', '101']);
    assert.equal(await page.locator('#mv-chart .mv-grid').count(), grid.length);
    // twenty months in the 24-month range: the empty band's label, wider than
    // its band, keeps clear of the axis labels, the top one included
    await page.evaluate(() => window.__snavShow.bunseki('idou'));
    assert.equal(await refresh(page, series(20)), true);
    const boxes = await page.evaluate(() => [...document.querySelectorAll('#mv-chart .mv-nodata-t, #mv-chart text.mv-axis[text-anchor="end"]')]
      .map((t) => { const b = t.getBoundingClientRect(); return { kind: t.getAttribute('class'), text: t.textContent, x: b.left, y: b.top, w: b.width, h: b.height }; }));
    const band = boxes.find((b) => b.kind === 'mv-nodata-t'), axis = boxes.filter((b) => b !== band);
    assert.equal(band.text, 'データがまだ無い期間（4ヶ月ぶん）');
    const meet = (a, b) => Math.min(a.x + a.w, b.x + b.w) > Math.max(a.x, b.x) && Math.min(a.y + a.h, b.y + b.h) > Math.max(a.y, b.y);
    assert.ok(axis.some((a) => a.x + a.w > band.x), 'the label reaches over the axis column');
    for (const a of axis) assert.equal(meet(band, a), false, `${band.text} over ${a.text}`);
    assert.deepEqual(page.errors, []);
  });

  it('redraws the moving-average chart for the range tab clicked, and keeps the range', async () => {
    // The owner's own figures, so that the box's body is shown, on its group's page.
    const page = await env.openPage('/#bunseki', ownDataState((p) => p.clock.setFixedTime(NOW)));
    await page.evaluate(() => window.__snavShow.bunseki('idou'));
    await refresh(page, series(30));
    const chart = async () => ({
      bars: await page.locator('#mv-chart .mv-bar').count(),
      band: (await page.locator('#mv-chart .mv-nodata-t').allTextContents()).join(''),
      on: (await page.locator('#mv-tabs .on').allTextContents()).join(''),
    });
    assert.deepEqual(await chart(), { bars: 24, band: '', on: '24ヶ月基準' }, 'the default range');
    const cases = [
      ['6ヶ月', '6', { bars: 6, band: '', on: '6ヶ月' }],
      ['36ヶ月', '36', { bars: 30, band: 'データがまだ無い期間（6ヶ月ぶん）', on: '36ヶ月' }],
      ['最大', 'max', { bars: 30, band: '', on: '最大' }],
      ['12ヶ月', '12', { bars: 12, band: '', on: '12ヶ月' }],
    ];
    for (const [tab, key, want] of cases) {
      await page.locator(`#mv-tabs [data-mv-range="${key}"]`).click();
      assert.deepEqual(await chart(), want, tab);
      assert.equal(await page.evaluate(() => window.__mvRangeKey), key);
    }
    // A new series keeps the chosen range, and the labels stand under every month of it.
    await refresh(page, series(40));
    assert.deepEqual(await chart(), { bars: 12, band: '', on: '12ヶ月' });
    assert.equal(await page.locator('#mv-chart text.mv-axis[text-anchor="middle"]').count(), 6, 'every second month of twelve');
    await page.locator('#mv-tabs [data-mv-range="max"]').click();
    assert.equal((await chart()).bars, 40, 'the whole series once it is longer than 24 months');
    assert.deepEqual(page.errors, []);
  });

  it('refuses a one-month series, and a kind-less one after a classified one', async () => {
    const page = await open('/#bunseki');
    assert.equal(await refresh(page, series(1)), false);
    assert.equal(await text(page, 'mv-use'), 'データ 20 ヶ月分', 'the sample stays');
    assert.equal(await refresh(page, series(12, { kinds: true })), true);
    assert.equal(await refresh(page, series(12)), false);
    assert.equal(await page.evaluate(() => Array.isArray(window.__TORVANEL_MONTHLY__.human)), true);
    assert.equal(await page.locator('#dv-chart .dv-human').count(), 2, 'the guide and the actual split');
  });

  it('keeps the records\' two line labels apart and clear of the bars, however close the lines lie', async () => {
    const page = await env.openPage('/#bunseki', ownDataState((p) => p.clock.setFixedTime(NOW)));
    // twenty months of nearly one gross profit: the mean and the top-10 mean lie 1.4 units apart
    assert.equal(await refresh(page, series(20, { gross: (i) => 1800000 + (i % 10) * 10000 })), true);
    await page.evaluate(() => window.__snavShow.bunseki('guinness'));
    const chart = await page.evaluate(() => {
      const boxOf = (el) => { const b = el.getBoundingClientRect(); return { x: b.left, y: b.top, w: b.width, h: b.height }; };
      const all = (sel) => [...document.querySelectorAll('#gi-bars ' + sel)];
      return {
        labels: all('.gi-line-t').map((t) => ({ text: t.textContent, box: boxOf(t) })),
        lines: all('.gi-line').map((l) => boxOf(l).y),
        others: all('.gi-bar, .gi-val, .mv-axis').map((e) => ({ text: e.textContent || e.getAttribute('class'), box: boxOf(e) })),
      };
    });
    const overlap = (a, b) => Math.min(a.x + a.w, b.x + b.w) - Math.max(a.x, b.x) > 0.5 && Math.min(a.y + a.h, b.y + b.h) - Math.max(a.y, b.y) > 0.5;
    assert.deepEqual(chart.labels.map((l) => l.text), ['ベスト10平均 187万', '平均 185万']);
    assert.ok(Math.abs(chart.lines[0] - chart.lines[1]) < 3, 'the lines lie close');
    assert.equal(overlap(chart.labels[0].box, chart.labels[1].box), false, JSON.stringify(chart.labels));
    for (const l of chart.labels) {
      assert.ok(l.box.w > 0 && l.box.h > 0, `${l.text} is painted`);
      for (const o of chart.others) assert.equal(overlap(l.box, o.box), false, `${l.text} over ${o.text}`);
    }
    // the upper line's label stands above the lower one's
    assert.ok(chart.labels[0].box.y < chart.labels[1].box.y);
    assert.deepEqual(page.errors, []);
  });

  it('draws the DIVUV chart\'s four columns with their texts', async () => {
    const page = await open('/#bunseki');
    await refresh(page, series(2, { kinds: true }));
    const texts = await page.locator('#dv-chart text').allTextContents();
    for (const t of ['売上 4,000,000 円', '粗利率 75.0 %', '目安 4：2：2：2', '人件費 目安 4', '実配分（設定の振り分けそのまま）', '利益', '1,600,000 円']) {
      assert.ok(texts.includes(t), `${t} in ${texts.join(' | ')}`);
    }
    assert.equal(await textWithoutMarks(page, '#dv-future'), 'いま出ている未来費の累計は 200,000 円');
    await page.evaluate(() => window.__renderBunseki());
    assert.equal(await page.locator('#dv-chart rect').count(), 1 + 2 + 4 + 4, 'a second render does not stack');
    // Without kinds: expenses in one slice.
    const plain = await open('/#bunseki');
    await refresh(plain, series(2));
    assert.ok((await plain.locator('#dv-chart text').allTextContents()).includes('実配分（経費一括のまま）'));
    assert.ok((await plain.locator('#dv-chart text').allTextContents()).includes('経費一括'));
  });

  it('shows no equator day for a month whose gross profit is zero or below', async () => {
    for (const g of [0, -200000]) {
      const page = await open('/#getsuji');
      await refresh(page, series(2, { last: '2026-09', gross: (i) => (i === 1 ? g : 1000000) }));
      assert.deepEqual(await Promise.all(['eq-day', 'eq-rate', 'eq-diff', 'eq-diff-word'].map((id) => text(page, id))), ['—', '—', '—', ''], `gross ${g}`);
      assert.equal(await page.locator('#eq-strip .eq-dot').count(), 0);
    }
  });

  it('paints last month\'s allocation, or the hint without kinds', async () => {
    const page = await open('/#getsuji');
    const s = series(3, { last: '2026-09', kinds: true });
    Object.assign(s, { gross: [1000000, 1000000, 1000000], human: [400000, 423000, 0], fixed: [200000, 180000, 0], future: [200000, 150000, 0] });
    await refresh(page, s);
    await page.evaluate(() => window.__renderGetsuji());
    assert.deepEqual(await Promise.all(['gj-hr-jin', 'gj-hr-kot', 'gj-hr-mir', 'gj-hr-rie'].map((id) => text(page, id))), ['4.2', '1.8', '1.5', '2.5']);
    assert.deepEqual(await page.evaluate(() => [1, 2, 3, 4].map((j) => document.getElementById('gj-hb' + j).style.width)), ['42.3%', '18%', '15%', '24.7%']);
    assert.equal(await page.locator('#gj-haibun-hint').evaluate((e) => e.hidden), true);
    const plain = await open('/#getsuji');
    await refresh(plain, series(3, { last: '2026-09' }));
    await plain.evaluate(() => window.__renderGetsuji());
    assert.equal(await plain.locator('#gj-haibun-hint').evaluate((e) => e.hidden), false);
    assert.equal(await plain.locator('#gj-haibun-body').evaluate((e) => e.hidden), true);
  });

  it('counts the days to the equator from the page\'s own clock', async () => {
    const page = await open('/#getsuji');
    // Day 15 of September: a pace of 40,000 a day against 800,000 of expenses reaches it on day 20.
    const f = { months: ['2026-08', '2026-09'], gross: [0, 600000], exp: [800000, 800000] };
    assert.equal(await page.evaluate((x) => window.__sekidoDays(x), f), 'あと5日');
    f.gross[1] = 1200000;
    assert.equal(await page.evaluate((x) => window.__sekidoDays(x), f), '越えた');
  });
});

describe('the analysis screen on books whose accounts are not sorted yet', () => {
  const env = withProgram({ before, after, afterEach });
  // Twelve months, 2025-09 to 2026-08, of 1,500,000 in sales and two accounts
  // sorted into no kind, 750,000 a month; the period's report says so too.
  before(() => {
    const rows = [['売上高', 'sales', 1500000], ['給料手当', 'unmapped', 500000], ['地代家賃', 'unmapped', 250000]];
    const inserts = [];
    for (let i = 0; i < 12; i++) {
      const t = 2025 * 12 + 8 + i;
      const month = `${Math.floor(t / 12)}-${String((t % 12) + 1).padStart(2, '0')}`;
      for (const [account, bumon, amount] of rows) {
        inserts.push(`INSERT INTO divuv (source, month, account, bumon, amount) VALUES ('moneyforward', '${month}', '${account}', '${bumon}', ${amount});`);
      }
    }
    const pl = JSON.stringify({ start_date: '2025-09-01', end_date: '2026-08-31', rows: [
      { name: '売上高合計', values: [0, 0, 0, 18000000], rows: null }, { name: '売上総利益', values: [0, 0, 0, 18000000], rows: null },
      { name: '経費合計', values: [0, 0, 0, 9000000], rows: null }, { name: '税引前当期純利益', values: [0, 0, 0, 9000000], rows: null }] });
    inserts.push(`INSERT INTO import_accounting (source, imported_at, row_type, raw) VALUES ('moneyforward', '2026-09-01T00:00:00+00:00', 'trial_balance_pl', '${pl}');`);
    execFileSync('sqlite3', ['-bail', join(env.program.configDir, 'torvanel.db'), inserts.join('\n')]);
  });
  const text = (page, id) => textWithoutMarks(page, '#' + id);

  it('counts them in the expenses of the DIVUV chart and the 100-yen P&L, in a slice of their own, with the way to sort them', async () => {
    const page = await env.openPage('/#bunseki', (p) => p.clock.setFixedTime(NOW));
    await page.waitForFunction(() => window.__TORVANEL_MONTHLY__ && Array.isArray(window.__TORVANEL_MONTHLY__.human));
    await page.waitForFunction(() => document.getElementById('m-expense-okane').textContent === '9,000,000');
    await page.evaluate(() => window.__snavShow.bunseki('divuv'));
    // the same expenses as the accounting report's, on the chart
    assert.deepEqual(await Promise.all(['dv-gross', 'dv-expense', 'dv-profit', 'dv-unsorted'].map((id) => text(page, id))),
      ['18,000,000 円', '9,000,000 円', '9,000,000 円', '9,000,000 円']);
    assert.equal(await textWithoutMarks(page, '.bk-dvtexts span:has(> #dv-expense)'), '経費（人件費＋固定費＋未来費＋未仕分け） 9,000,000 円');
    assert.equal(await page.locator('#dv-unsorted-item').isVisible(), true);
    assert.equal(await page.locator('#dv-chart .dv-unsorted').count(), 1, 'the actual split has the slice, the guide has none');
    const texts = await page.locator('#dv-chart text').allTextContents();
    assert.ok(texts.includes('未仕分け') && texts.includes('9,000,000 円'), texts.join(' | '));
    assert.equal(await text(page, 'dv-unsorted-note'), '未仕分けの科目 2 件があります（仕入に当たる科目があれば粗利は変わります） 4:2:2:2 の仕分けを開く');
    // 750,000 of costs for 1,500,000 of sales
    assert.equal(await text(page, 'hy-value'), '50.0円');
    assert.equal(await text(page, 'hy-detail'), '売上 1,500,000 円 に対し、費用は 750,000 円');
    // the link opens the sorting page of the settings
    await page.locator('#dv-unsorted-note button').click();
    await page.waitForFunction(() => document.querySelector('.screen[data-screen="settings"]').classList.contains('active'));
    await page.waitForFunction(() => document.getElementById('sw-refresh').checkVisibility());
    assert.deepEqual(page.errors, []);
  });
});
