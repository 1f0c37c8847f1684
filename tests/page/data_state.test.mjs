// The data state, the door bands, the sample card and the data check
// screen against the real program and its real sample database.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { describe, it, before, after, afterEach } from 'node:test';
import { pauseClock, withProgram } from './harness.mjs';

const rootClasses = (page) => page.evaluate(() => [...document.documentElement.classList].filter((c) => c.startsWith('ds-')).sort());
const visibleBands = (page) => page.evaluate(() => [...document.querySelectorAll('.fillin[data-fill]')]
  .filter((b) => !b.hidden).map((b) => b.closest('.screen').dataset.screen));
const sideStatus = (page) => page.evaluate(() => Object.fromEntries([...document.querySelectorAll('.side .sitem[data-goto]')]
  .filter((i) => !i.dataset.snav).map((i) => [i.dataset.goto, i.dataset.status])));
const decided = (page) => page.waitForFunction(() => window.__DS && window.__DS.state !== 'browser');
const invoke = (page, name, args = {}) => page.evaluate(([n, a]) => window.__TORVANEL__.core.invoke(n, a), [name, args]);

// The money screens' figures that the empty state dashes out, by box: "—",
// or nothing for a drawing or a strip. The analysis screen's DIVUV period
// stands in the box's subtitle, in view; its staff count, the setup's, is
// no figure of the data and stays.
const DASHED = {
  current: ['m-sales', 'm-gross-okane', 'm-expense-okane', 'm-pretax', 'm-cash-okane', 'm-yoyudo-okane', 'm-cash-name',
    'm-cash-breakdown', 'm-months', 'mk_mf_gp', 'mk_now_at', 'mk_ima_now', 'mk_ima_goal', 'mk_ima_gap',
    'mk_ima_pct', 'mk_ach_now', 'mk_ach_pct', 'mk_ach_goal', 'mk_gap', 'mk_road_now_at', 'mk_road_now_cash'],
  divuv: ['dv-sales', 'dv-variable', 'dv-gross', 'dv-rate', 'dv-expense', 'dv-profit', 'divuv-period', 'divuv-mirai-value'],
  hyakuen: ['hy-value', 'hy-strip'],
  guinness: ['gi-max', 'gi-max-month', 'gi-avg', 'gi-top10', 'gi-bars', 'gi-latest', 'gi-rank', 'gi-next'],
};
const EMPTIED = ['hy-strip', 'gi-bars'];
const dashedFigures = (page) => page.evaluate((boxes) => Object.fromEntries(Object.entries(boxes).map(([box, ids]) =>
  [box, ids.map((id) => { const el = document.getElementById(id); return el ? [id, el.textContent, el.childElementCount] : [id, 'missing']; })])), DASHED);
const allDashed = () => Object.fromEntries(Object.entries(DASHED).map(([box, ids]) =>
  [box, ids.map((id) => EMPTIED.includes(id) ? [id, '', 0] : [id, '\u2014', 0])]));
const headerDot = (page) => page.evaluate(() => [...document.querySelectorAll('.topbar .stat .dot')].map((d) => d.className));

describe('the data state from an empty database to the sample and back', () => {
  const env = withProgram({ before, after, afterEach });

  it('dashes out every figure of the money screens, keeps the header dot off and gives the boxes the whole width', async () => {
    const page = await env.openPage('/#bunseki');
    await decided(page);
    // the dashes hold against the figures the screens paint in late
    await page.waitForFunction(() => window.__calls.handled.divuv_series >= 1);
    const want = allDashed();
    await page.waitForFunction(([boxes, emptied]) => Object.values(boxes).flat().every((id) => {
      const el = document.getElementById(id);
      return el && el.textContent === (emptied.includes(id) ? '' : '\u2014');
    }), [DASHED, EMPTIED], { timeout: 10000 }).catch(() => {});
    assert.deepEqual(await dashedFigures(page), want);
    assert.deepEqual(await headerDot(page), ['dot off']);
    await page.evaluate(() => window.__snavShow.bunseki('divuv'));
    assert.match(await page.textContent('#dv-heading'), /^\u2014 累計 ／ 4：2：2：2（/);
    assert.equal(await page.isVisible('#dv-heading'), true);
    // no column is kept for the hidden index: the boxes start where the door band does
    const left = await page.evaluate(() => ['.fillin', '.snav-head', '#bk-divuv'].map((s) =>
      Math.round(document.querySelector(`.screen[data-screen="bunseki"] ${s}`).getBoundingClientRect().left)));
    const screenLeft = await page.evaluate(() => Math.round(document.querySelector('.screen[data-screen="bunseki"]').getBoundingClientRect().left));
    assert.deepEqual(left, [screenLeft, screenLeft, screenLeft]);
    assert.deepEqual(page.errors, []);
  });

  it('shows an empty database as empty: dashes and the three door bands', async () => {
    const page = await env.openPage('/#bunseki');
    await decided(page);
    assert.deepEqual(await rootClasses(page), ['ds-empty', 'ds-no-bunseki', 'ds-no-getsuji', 'ds-no-kokyaku']);
    await page.waitForFunction(() => document.querySelectorAll('.fillin[data-fill]:not([hidden])').length === 3);
    assert.deepEqual((await visibleBands(page)).sort(), ['bunseki', 'getsuji', 'kokyaku']);
    assert.equal(await page.textContent('#m-sales'), '\u2014');
    const band = await page.evaluate(() => {
      const b = document.querySelector('.screen[data-screen="kokyaku"] .fillin');
      return { badge: b.querySelector('.fillin-badge').textContent, buttons: [...b.querySelectorAll('button')].map((x) => x.textContent),
        note: b.querySelector('.fillin-n').textContent };
    });
    assert.deepEqual(band.buttons, ['自社のデータを取り込む', 'サンプルデータを入れて試す']);
    assert.equal(band.badge, '空');
    assert.match(band.note, /架空の会社の 25 人で全部の箱を試せます。$/);
    assert.deepEqual(page.errors, []);
  });

  it('installs from the door band of the customer gauges and comes back to them', async () => {
    const page = await env.openPage('/');
    await decided(page);
    await page.evaluate(() => window.goto('kokyaku'));  // no address fragment: only the stored item brings it back
    await page.click('.screen[data-screen="kokyaku"] .fillin button:has-text("サンプルデータを入れて試す")');
    await page.waitForEvent('load');
    await page.waitForFunction(() => document.querySelector('.screen[data-screen="kokyaku"]').classList.contains('active'));
    assert.equal(await page.evaluate(() => sessionStorage.getItem('torvanel.after_sample_goto')), null);
    await decided(page);
    assert.deepEqual(await rootClasses(page), ['ds-sample']);
    assert.deepEqual(await visibleBands(page), []);
    await page.waitForFunction(() => [...document.querySelectorAll('.mf-src-inline')].every((e) => e.textContent === '見本'));
    assert.equal(await page.evaluate(() => { const e = document.createElement('span'); window.markLive(e); return e.textContent + ' ' + e.className; }),
      '見本 sample');
    assert.deepEqual(page.errors, []);
  });

  it('removes the sample only with a second press within 5 s, from the own-data screen', async () => {
    const page = await env.openPage('/#jisha', (p) => p.clock.install());
    await page.waitForFunction(() => document.getElementById('sample-data-state').textContent.startsWith('サンプルデータが入っています（'));
    // only the test moves the clock on: a press takes its time on a loaded machine
    await pauseClock(page);
    const button = page.locator('#sample-data-remove');
    await button.click();
    assert.equal(await button.textContent(), 'もう一度押すと消します');
    await page.clock.runFor(5000);
    assert.equal(await button.textContent(), 'サンプルデータを消す（ご自身のデータは残ります）');
    await button.click();  // armed again, not removed
    assert.equal((await invoke(page, 'sample_data_status')).installed, true);
    await button.click();
    await page.waitForEvent('load');
    await decided(page);
    assert.deepEqual(await rootClasses(page), ['ds-empty', 'ds-no-bunseki', 'ds-no-getsuji', 'ds-no-kokyaku']);
  });

  it('installs from the card, and the sample shows as sample', async () => {
    const page = await env.openPage('/#jisha');
    await page.waitForFunction(() => document.getElementById('sample-data-state').textContent === '何も入っていません。');
    await page.click('#sample-data-install');
    await page.waitForEvent('load');
    await decided(page);
    assert.deepEqual(await rootClasses(page), ['ds-sample']);
    assert.deepEqual(await sideStatus(page), { sanbo: 'none', bunseki: 'live', getsuji: 'live', kokyaku: 'live', aikoza: 'none', jisha: 'none' });
    await invoke(page, 'sample_data_remove');
  });
});

describe('own data and the data check screen', () => {
  const env = withProgram({ before, after, afterEach });
  const sql = (text) => execFileSync('sqlite3', [join(env.program.configDir, 'torvanel.db'), text]);

  it('marks accounting rows alone as own data with the customers still to do', async () => {
    const file = join(env.program.configDir, 'dev.json');
    const accounting = Array.from({ length: 12 }, (_, i) => ({ source: 'csv', genre: 'money', imported_at: '2025-01-01', row_type: 'journal', amount: 1000 + i }));
    writeFileSync(file, JSON.stringify({ saved_at: '2025-01-01 00:00:00', app_version: '1.73.28', accounting, mapping: [], axis: [] }));
    const first = await env.openPage('/');
    await decided(first);
    assert.equal((await invoke(first, 'devdata_load', { path: file })).accounting, 12);
    const page = await env.openPage('/#bunseki');
    await decided(page);
    assert.deepEqual(await rootClasses(page), ['ds-no-kokyaku', 'ds-own']);
    const status = await sideStatus(page);
    assert.equal(status.kokyaku, 'todo');
    assert.equal(status.bunseki, 'live');
    assert.equal(status.jisha, 'none');
    assert.deepEqual(await headerDot(page), ['dot g'], 'the header dot is green');
    await page.waitForFunction(() => !document.querySelector('.screen[data-screen="kokyaku"] .fillin').hidden);
    const band = await page.evaluate(() => {
      const b = document.querySelector('.screen[data-screen="kokyaku"] .fillin');
      return [b.querySelector('.fillin-badge').textContent, b.querySelectorAll('button').length, b.querySelector('.fillin-n').textContent];
    });
    assert.deepEqual(band, ['未接続', 1, 'UTAGE や CSV で顧客名簿を取り込むと、お客さまの5つの区分・顧客レントゲン・バブルチャートがここに出ます。']);
  });

  it('words the data check from the snapshot', async () => {
    let payments = '';
    for (let i = 0; i < 10; i++) {
      const ref = i < 7 ? `'c${i}'` : 'NULL';
      const amount = i < 7 ? 1000 : [40000, 45000, 40000][i - 7];
      payments += `INSERT INTO import_payment (source, txn_id, txn_date, customer_ref, amount, currency, amount_jpy) VALUES ('stripe', 't${i}', '2024-04-05', ${ref}, ${amount}, 'jpy', ${amount});`;
    }
    sql("INSERT INTO customer (id, source, name) VALUES (1, 't', 'n');" +
      "INSERT INTO customer_month (source, customer_id, transacted_at, amount_incl) VALUES ('t', 1, '2024-05-20', 1);" + payments);
    const page = await env.openPage('/#tenken');
    await page.waitForFunction(() => document.getElementById('tk-n-3').textContent !== '\u2500');
    const row = (n) => page.evaluate((k) => [document.getElementById('tk-n-' + k).textContent, document.getElementById('tk-n-' + k).className], n);
    assert.deepEqual(await row(3), ['3件・125,000円', 'tk-n tk-bad']);
    assert.deepEqual(await row(5), ['45日ちがい', 'tk-n tk-warn']);
    assert.equal(await page.textContent('#tk-why-3'), '10件のうち7件は、お客さまの名前まで分かっています。残りは分かりません');
    assert.equal(await page.textContent('#tk-n-7'), '\u2500');
  });
});

describe('the data check\'s overlapping rows', () => {
  const env = withProgram({ before, after, afterEach });
  const sql = (text) => execFileSync('sqlite3', ['-bail', join(env.program.configDir, 'torvanel.db'), text]);
  const checked = async () => {
    const page = await env.openPage('/#tenken');
    await page.waitForFunction(() => document.getElementById('tk-why-7').textContent !== '');
    return page;
  };
  const alerts = (page) => page.$$eval('#tk-alerts .tk-alert', (ps) => ps.map((p) => [p.textContent, p.className]));

  it('says nothing while nothing overlaps, then names the customers counted twice and the tables with what to do', async () => {
    const clean = await checked();
    assert.equal(await clean.isHidden('#tk-alerts'), true);
    assert.deepEqual(await alerts(clean), []);
    // One purchase of 12,000 beside the customer file's total of the same
    // 12,000: her total reads 24,000. Two customers of one name and e-mail,
    // and two figures of one month, stored while their keys were away.
    sql("INSERT INTO customer (id, source, name, email) VALUES (1, 'csv', '二重 さん', 'w@x.jp');" +
      "INSERT INTO customer_month (source, customer_id, transacted_at, amount_incl, memo) VALUES " +
      "('csv', 1, '2024-05-01', 12000, 'csv:累計購入額（合計を初回日に集約）'), ('utage', 1, '2024-05-01', 12000, NULL);" +
      'DROP INDEX ux_customer_name_email; DROP INDEX ux_atmark_month;' +
      "INSERT INTO customer (source, name, email) VALUES ('csv', '同名', 'd@x.jp'), ('csv', '同名', 'd@x.jp');" +
      "INSERT INTO atmark (source, month, gross_profit, headcount) VALUES ('csv', '2024-05', 1, 1), ('csv', '2024-05', 2, 1);");
    const page = await checked();
    await page.waitForSelector('#tk-alerts', { state: 'visible' });
    const tail = '。データ点検で片方を消すまで、その表には取り込めません';
    assert.deepEqual(await alerts(page), [
      ['累計額と購入の行が重なっているお客さま：1 人（合計が二重です）。顧客 CSV の累計額を消すか、購入の取り込みに置き換えてください', 'tk-alert tk-bad'],
      ['同じ名前とメールの行が重なっている表：お客さまの名簿' + tail, 'tk-alert tk-bad'],
      ['同じ月の行が重なっている表：@ の表' + tail, 'tk-alert tk-bad'],
    ]);
    assert.deepEqual(page.errors, []);
  });
});
