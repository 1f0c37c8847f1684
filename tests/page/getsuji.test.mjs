// The monthly screen against the real program on seeded databases: an
// empty one, one holding the owner's own DIVUV rows, one holding only a
// transition report (no cost kinds), and a sample installed from a fixture
// file. The page's clock stands on 2026-09-15 in Tokyo, so August 2026 is
// the last closed month.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { copyFileSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { describe, it, before, after, afterEach } from 'node:test';
import { withProgram } from './harness.mjs';

const NOW = new Date('2026-09-15T10:00:00+09:00');
const exe = process.env.TORVANEL_EXE || new URL('../../build/torvanel', import.meta.url).pathname;
const shippedSample = join(exe, '..', 'resources', 'sample.db');

// An account name from the books that holds markup; it must stay text.
const RENT = '<img src=x onerror="window.__hit=1">地代家賃';

// Twelve months, 2025-09 to 2026-08. Expenses are 1,500,000 every month; in
// August the gross profit is 1,234,567 and three accounts move against
// their average of the eleven months before.
function ownRows() {
  const rows = [];
  for (let i = 0; i < 12; i++) {
    const t = 2025 * 12 + 8 + i;
    const month = `${Math.floor(t / 12)}-${String((t % 12) + 1).padStart(2, '0')}`;
    const last = month === '2026-08';
    rows.push([month, '売上高', 'sales', last ? 3234567 : 3000000]);
    rows.push([month, '仕入高', 'variable', last ? 2000000 : 1000000]);
    rows.push([month, '給料手当', 'human', last ? 850000 : 900000]);
    rows.push([month, RENT, 'fixed', last ? 370000 : 400000]);
    rows.push([month, '広告宣伝費', 'future', last ? 280000 : 200000]);
  }
  return rows;
}

const quote = (s) => `'${String(s).replaceAll("'", "''")}'`;
const divuvInserts = (rows) => rows.map(([month, account, bumon, amount]) =>
  `INSERT INTO divuv (source, month, account, bumon, amount) VALUES ('moneyforward', ${quote(month)}, ${quote(account)}, ${quote(bumon)}, ${amount});`).join('\n');
const sql = (file, text) => execFileSync('sqlite3', ['-bail', file, text]);
const dbOf = (env) => join(env.program.configDir, 'torvanel.db');

// A fiscal year from April 2026 as the accounting service's transition
// report gives it, with figures for April to August.
function transitionReport() {
  const columns = ['4', '5', '6', '7', '8', '9', '10', '11', '12', '1', '2', '3', '決算整理', '合計'];
  const values = (v) => [v, v, v, v, v, 0, 0, 0, 0, 0, 0, 0, 0, 5 * v];
  const line = (name, v) => ({ name, type: 'financial_statement_item', values: values(v), rows: null });
  return JSON.stringify({
    report_type: 'transition', fiscal_year: 2026, start_date: '2026-04-01', columns,
    rows: [line('売上高合計', 3000000), line('売上総利益', 2000000), line('販売費及び一般管理費合計', 1500000), line('経常利益', 500000)],
  });
}

async function call(env, name, args) {
  const r = await fetch(`http://127.0.0.1:${env.program.port}/ipc/${name}`, {
    method: 'POST', headers: { 'Content-Type': 'application/json', 'X-Torvanel-Token': env.program.token },
    body: JSON.stringify(args),
  });
  const text = await r.text();
  if (r.status !== 200) throw new Error(`${name} answered ${r.status}: ${text}`);
  return JSON.parse(text);
}

const text = (page, id) => page.locator('#' + id).textContent();
// An element's text as the owner reads it: the "i" of a glossary mark is not part of it.
const plainText = (page, id) => page.locator('#' + id).evaluate((el) => {
  const copy = el.cloneNode(true);
  copy.querySelectorAll('.tm > i').forEach((i) => i.remove());
  return copy.textContent;
});
const texts = (page, ids) => Promise.all(ids.map((id) => text(page, id)));
const hidden = (page, id) => page.locator('#' + id).evaluate((e) => e.hidden);
const stateIs = (page, state) => page.waitForFunction((s) => window.__DS && window.__DS.state === s, state);
// The money loader has painted the closed month.
const painted = (page) => page.waitForFunction(() => document.getElementById('gj-prev-label').textContent === '2026年8月');

function withClock(env) {
  return (path = '/#getsuji') => env.openPage(path, (p) => p.clock.setFixedTime(NOW));
}

describe('the monthly screen on an empty database', () => {
  const env = withProgram({ before, after, afterEach });
  const open = withClock(env);

  it('shows only the fill-in band, on both faces, with every figure a dash', async () => {
    const page = await open();
    await stateIs(page, 'empty');
    await page.waitForFunction(() => !document.querySelector('.screen[data-screen="getsuji"] .fillin').hidden);
    const visible = (sel) => page.locator(sel).isVisible();
    assert.equal(await visible('#gj-prev-card'), false);
    assert.equal(await visible('#gj-need-card'), false);
    assert.deepEqual(await texts(page, ['gj-p-gross', 'gj-k-need', 'gj-h-gross']), ['—', '—', '—']);
    await page.evaluate(() => window.__pageNav.getsuji.show('ima'));
    assert.equal(await page.locator('.screen[data-screen="getsuji"]').getAttribute('data-getsuji-cur'), 'ima');
    for (const id of ['gj-cur-card', 'gj-ima-eq-card', 'gj-ima-days', 'gj-ima-about']) assert.equal(await visible('#' + id), false, id);
    assert.equal(await visible('.screen[data-screen="getsuji"] .fillin'), true);
    assert.deepEqual(page.errors, []);
  });
});

describe('the monthly screen on the owner\'s own figures', () => {
  const env = withProgram({ before, after, afterEach });
  const open = withClock(env);
  before(async () => {
    sql(dbOf(env), divuvInserts(ownRows()));
    await call(env, 'setup_set', { yakuinHoshuMonthly: 300000 });
  });

  it('paints last month to the yen, its allocation with a loss, and the needed gross profit with the officer pay', async () => {
    const page = await open();
    await stateIs(page, 'own');
    await painted(page);
    assert.deepEqual(await texts(page, ['gj-p-gross', 'gj-p-sales', 'gj-p-exp', 'gj-p-pretax', 'gj-p-sekido-note']),
      ['1,234,567', '3,234,567', '1,500,000', '▲265,433', '（2026年8月末）']);
    // 3,500,000 of costs on 3,234,567 of sales; the row's unit holds the one 円
    assert.equal(await page.locator('#gj-p-100').evaluate((b) => b.parentElement.textContent), '108.2円（100円稼ぐのに使った額）');
    assert.deepEqual(await texts(page, ['gj-h-jin', 'gj-h-kot', 'gj-h-mir', 'gj-h-rie']), ['850,000', '370,000', '280,000', '▲265,433']);
    assert.deepEqual(await texts(page, ['gj-hr-jin', 'gj-hr-kot', 'gj-hr-mir', 'gj-hr-rie']), ['6.9', '3.0', '2.3', '-2.2']);
    assert.equal(await page.locator('#gj-hb4').evaluate((e) => e.style.width), '0%');
    assert.equal(await hidden(page, 'gj-haibun-hint'), true);
    // Twelve months of 1,500,000 in expenses and 300,000 of officer pay from the setup record.
    await page.waitForFunction(() => document.getElementById('gj-yakuin-note').textContent === '役員報酬 300,000円 込み');
    assert.deepEqual(await texts(page, ['gj-k-need', 'gj-g-need', 'gj-k-now', 'gj-k-rest', 'gj-k-pct', 'gj-g-perday', 'gj-k-trend']),
      ['180 万', '180 万', '0 万', '180 万', '0%', '120,000円', '先月の着地は 69%']);
    assert.equal(await text(page, 'm-sekido-topbar'), 'あと23日');
    assert.deepEqual(page.errors, []);
  });

  it('lists the accounts that moved most from the real command, names as text, and hides the box when the call fails', async () => {
    const page = await open();
    await page.waitForFunction(() => document.querySelectorAll('#gj-diff-body tr').length === 4);
    assert.equal(await hidden(page, 'gj-diff-card'), false);
    assert.deepEqual(await texts(page, ['gj-diff-month', 'gj-diff-n', 'gj-diff-n2']), ['8月', '11', '11']);
    const rows = await page.locator('#gj-diff-body tr').evaluateAll((trs) => trs.map((tr) => [...tr.cells].map((c) => c.textContent)));
    assert.deepEqual(rows, [
      ['仕入高', '2,000,000', '1,000,000', '＋1,000,000'],
      ['広告宣伝費', '280,000', '200,000', '＋80,000'],
      ['給料手当', '850,000', '900,000', '▲50,000'],
      [RENT, '370,000', '400,000', '▲30,000'],
    ]);
    assert.equal(await page.locator('#gj-diff-body img').count(), 0);
    assert.equal(await page.evaluate(() => window.__hit), undefined);
    // A column goes away under the command: the next render's call fails.
    sql(dbOf(env), 'ALTER TABLE divuv RENAME COLUMN bumon TO bumon_away');
    try {
      await assert.rejects(page.evaluate(() => window.__TORVANEL__.core.invoke('divuv_account_diff', { month: '2026-08' })));
      await page.evaluate(() => window.__renderGetsuji());
      await page.waitForFunction(() => document.getElementById('gj-diff-card').hidden);
      assert.equal(await hidden(page, 'gj-prev-card'), false, 'only the account-difference box goes');
    } finally {
      sql(dbOf(env), 'ALTER TABLE divuv RENAME COLUMN bumon_away TO bumon');
    }
  });

  it('shows the 今月 face\'s boxes in their order, with the placeholder strips', async () => {
    const page = await open();
    await painted(page);
    await page.evaluate(() => window.__pageNav.getsuji.show('ima'));
    assert.equal(await page.evaluate(() => localStorage.getItem('torvanel_getsuji_bucket')), 'ima');
    // The first refresh of this month's figures has shown the subscription box.
    await page.waitForFunction(() => !document.getElementById('gj-sub-card').hidden);
    const order = await page.evaluate(() => [...document.querySelectorAll('.screen[data-screen="getsuji"] .bsec')]
      .filter((b) => b.offsetParent !== null).sort((a, b) => a.getBoundingClientRect().top - b.getBoundingClientRect().top).map((b) => b.id));
    assert.deepEqual(order, ['gj-cur-card', 'gj-ima-eq-card', 'gj-ima-days', 'gj-sub-card', 'gj-ima-about'], 'the alert waits for an amount to recover');
    const lead = page.locator('.gj-lead[data-getsuji-b="ima"]');
    assert.equal(await page.locator('.gj-lead[data-getsuji-b="kessan"]').isVisible(), false);
    assert.ok((await lead.boundingBox()).y < (await page.locator('#gj-cur-card').boundingBox()).y, 'the face\'s lead line stands above its boxes');
    assert.deepEqual(await texts(page, ['gj-cur-label', 'gj-cur-asof']), ['9月', '2026年9月15日まで／決済が通った分']);
    const strip = await page.locator('#gj-ima-strip .gj-ima-cell').evaluateAll((cells) => cells.map((c) => c.className.replace('gj-ima-cell', '').trim()));
    assert.equal(strip.length, 30);
    assert.deepEqual(strip.flatMap((c, i) => (c === 'paid' ? [i + 1] : [])), [2, 8, 14, 20, 26]);
    assert.deepEqual(strip.flatMap((c, i) => (c === 'sub' ? [i + 1] : [])), [5, 17, 29]);
    const bars = await page.locator('#gj-ima-bars .gj-ima-bar').evaluateAll((b) => b.map((x) => x.classList.contains('paid')));
    assert.deepEqual(bars.flatMap((p, i) => (p ? [i + 1] : [])), [3, 7]);
    assert.equal(bars.length, 10);
    assert.deepEqual(await texts(page, ['gj-ima-need', 'gj-ima-day', 'gj-ima-paid', 'gj-ima-gap']), ['—', '—', '—', '—']);
    assert.equal(await page.locator('#gj-ima-about').getByText('マネーフォワードで締めた確定の数字です。1円まで合います。').isVisible(), true);
    assert.equal(await page.locator('.screen[data-screen="getsuji"] .askbtn[data-ask="okane"]').isVisible(), true);
    assert.deepEqual(page.errors, []);
  });

  it('shows no equator day for a closed month whose gross profit is zero or below', async () => {
    for (const variable of [3000000, 3200000]) {
      sql(dbOf(env), `CREATE TABLE divuv_kept AS SELECT * FROM divuv; DELETE FROM divuv;
        ${divuvInserts([['2026-07', '売上高', 'sales', 3000000], ['2026-07', '仕入高', 'variable', 1000000], ['2026-07', '給料手当', 'human', 900000],
    ['2026-08', '売上高', 'sales', 3000000], ['2026-08', '仕入高', 'variable', variable], ['2026-08', '給料手当', 'human', 900000]])}`);
      try {
        const page = await open();
        // Two months are too few for a moving average: the month's own figures count.
        await page.waitForFunction(() => document.getElementById('eq-period').textContent.startsWith('2026年8月（単月'));
        assert.deepEqual(await texts(page, ['eq-day', 'eq-rate', 'eq-diff', 'eq-diff-word']), ['—', '—', '—', ''], `variable ${variable}`);
        assert.equal(await page.locator('#eq-strip .eq-dot').count(), 0);
      } finally {
        sql(dbOf(env), 'DELETE FROM divuv; INSERT INTO divuv SELECT * FROM divuv_kept; DROP TABLE divuv_kept');
      }
    }
  });
});

describe('the monthly screen on books with accounts not sorted yet and officer pay booked', () => {
  const env = withProgram({ before, after, afterEach });
  const open = withClock(env);
  // Twelve months, 2025-09 to 2026-08, alike: 1,700,000 of expenses, 500,000
  // of them booked as 役員報酬 and 200,000 in two accounts sorted into no kind.
  before(async () => {
    const rows = [];
    for (let i = 0; i < 12; i++) {
      const t = 2025 * 12 + 8 + i;
      const month = `${Math.floor(t / 12)}-${String((t % 12) + 1).padStart(2, '0')}`;
      rows.push([month, '売上高', 'sales', 3000000], [month, '仕入高', 'variable', 1000000], [month, '給料手当', 'human', 400000],
        [month, '役員報酬', 'human', 500000], [month, '地代家賃', 'fixed', 400000], [month, '広告宣伝費', 'future', 200000],
        [month, '雑費', 'unmapped', 150000], [month, '支払利息', 'unmapped', 50000]);
    }
    sql(dbOf(env), divuvInserts(rows));
    await call(env, 'setup_set', { yakuinHoshuMonthly: 300000 });
  });

  it('counts the unsorted accounts in the expenses and the allocation, and puts the officer pay set in place of the booked one', async () => {
    const page = await open();
    await stateIs(page, 'own');
    await painted(page);
    assert.deepEqual(await texts(page, ['gj-p-gross', 'gj-p-exp', 'gj-p-pretax']), ['2,000,000', '1,700,000', '300,000']);
    assert.equal(await text(page, 'gj-p-100'), '90.0');
    assert.deepEqual(await texts(page, ['gj-h-jin', 'gj-h-kot', 'gj-h-mir', 'gj-h-mis', 'gj-h-rie']),
      ['900,000', '400,000', '200,000', '200,000', '300,000']);
    assert.equal(await hidden(page, 'gj-h-mis-row'), false);
    assert.deepEqual(await page.evaluate(() => ['gj-hb3', 'gj-hb-mis', 'gj-hb4'].map((id) => document.getElementById(id).style.width)),
      ['10%', '10%', '15%']);
    assert.equal(await plainText(page, 'gj-unsorted-note'),
      '未仕分けの科目 2 件があります（仕入に当たる科目があれば粗利は変わります） 4:2:2:2 の仕分けを開く');
    // 1,700,000 − 500,000 booked + 300,000 set
    await page.waitForFunction(() => document.getElementById('gj-yakuin-note').textContent.startsWith('役員報酬 300,000円 込み'));
    assert.equal(await plainText(page, 'gj-yakuin-note'),
      '役員報酬 300,000円 込み（必要粗利 ＝ 経費 1,700,000 円 − 計上済みの役員報酬 500,000 円 ＋ 役員報酬 300,000 円）');
    assert.equal(await text(page, 'gj-k-need'), '150 万');
    // the note's link opens the sorting page of the settings
    await page.locator('#gj-unsorted-note button').click();
    await page.waitForFunction(() => document.querySelector('.screen[data-screen="settings"]').classList.contains('active'));
    await page.waitForFunction(() => document.getElementById('sw-refresh').checkVisibility());
    assert.deepEqual(page.errors, []);
  });
});

describe('the monthly screen on a transition report without cost kinds', () => {
  const env = withProgram({ before, after, afterEach });
  const open = withClock(env);
  before(() => {
    sql(dbOf(env), `INSERT INTO import_accounting (source, row_type, raw) VALUES ('moneyforward', 'transition_pl', ${quote(transitionReport())})`);
  });

  it('shows the hint in place of the allocation', async () => {
    const page = await open();
    await stateIs(page, 'own');
    await painted(page);
    assert.equal(await hidden(page, 'gj-haibun-card'), false);
    assert.equal(await hidden(page, 'gj-haibun-hint'), false);
    assert.equal(await hidden(page, 'gj-haibun-body'), true);
    assert.match(await plainText(page, 'gj-haibun-hint'), /^粗利をどう配ったか（人件費・固定費・未来費・利益）は、勘定科目をこの4つに振り分けてから出ます。/);
    assert.equal(await page.locator('#gj-haibun-hint b').first().textContent(), '勘定科目をこの4つに振り分けてから');
    assert.equal(await text(page, 'gj-p-gross'), '2,000,000');
    assert.deepEqual(page.errors, []);
  });
});

describe('the monthly screen on a sample installed from a fixture file', () => {
  const env = withProgram({ before, after, afterEach });
  const open = withClock(env);
  before(async () => {
    // The shipped sample with its books replaced by the twelve months above.
    const dir = mkdtempSync(join(tmpdir(), 'torvanel-getsuji-'));
    try {
      const file = join(dir, 'sample.db');
      copyFileSync(shippedSample, file);
      sql(file, `DELETE FROM divuv; DELETE FROM import_accounting; ${divuvInserts(ownRows())}`);
      await call(env, 'sample_data_install_bytes', { bytes: [...readFileSync(file)] });
    } finally {
      rmSync(dir, { recursive: true, force: true });
    }
  });

  it('cuts yen to whole thousands toward zero and says the figures are the sample\'s', async () => {
    const page = await open();
    await stateIs(page, 'sample');
    await page.waitForFunction(() => document.getElementById('gj-prev-label-s').textContent === '2026年8月');
    assert.deepEqual(await texts(page, ['gj-p-gross', 'gj-p-sales', 'gj-p-pretax', 'gj-h-rie']), ['1,234,000', '3,234,000', '▲265,000', '▲265,000']);
    assert.equal(await page.locator('#gj-prev-card .gj-red').isVisible(), true);
    assert.equal(await page.locator('#gj-prev-card .ds-own-only').first().isVisible(), false);
    assert.equal(await page.locator('#gj-prev-card .bh .bu').innerText(), '見本の会社の月次まとめ');
    assert.equal(await page.locator('.gj-lead[data-getsuji-b="kessan"]').textContent(), 'マネーフォワードで締めた確定の数字です。1円まで合います。見本の会社の月ごとの数字です。1年の流れを見るための面です。');
    assert.equal(await page.locator('.gj-lead[data-getsuji-b="kessan"] .ds-sample-only').isVisible(), true);
    assert.deepEqual(page.errors, []);
  });
});
