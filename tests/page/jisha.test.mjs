// The own-data screen against the real program: the CSV rows (dry run
// before import, samples), the UTAGE sales-list and reconcile cards, the
// import list's lamps and the Stripe and UTAGE cards. Where a case needs an
// answer the program gives only with an outside service, that answer is put
// in place of the program's here; jisha_connections.test.mjs runs the cards
// against the real commands and the fake services.
import assert from 'node:assert/strict';
import { describe, it, before, after, afterEach } from 'node:test';
import { pauseClock, withProgram } from './harness.mjs';

const ok = (value) => ({ status: 200, contentType: 'application/json', body: JSON.stringify(value) });

async function openPage(env, prepare) {
  const page = await env.openPage('/', prepare);
  await page.evaluate(() => window.__goto('jisha'));
  return page;
}
const showPage = (page, key) => page.click(`.jisha-nav-i[data-jisha-page="${key}"]`);
const csvFile = (name, text) => ({ name, mimeType: 'text/csv', buffer: Buffer.from(text, 'utf8') });

describe('own-data screen', () => {
  const env = withProgram({ before, after, afterEach });

  it('enables 取り込む only after a dry run that read a record', async () => {
    const page = await openPage(env);
    await showPage(page, 'csv');
    const row = page.locator('.csv-row[data-csv-kind="product"]');
    const run = row.locator('.csv-run');
    await row.locator('input[type=file]').setInputFiles(csvFile('empty.csv', 'name,price\n'));
    assert.match(await row.locator('.csv-msg').textContent(), /選んだファイル：empty\.csv（下見を押してください）/);
    await row.locator('.csv-dry').click();
    await page.waitForFunction(() => document.querySelector('.csv-row[data-csv-kind="product"] .csv-msg').textContent.startsWith('下見：'));
    assert.match(await row.locator('.csv-msg').textContent(), /^下見：0行のうち、0件が新しく入ります/);
    assert.equal(await run.isDisabled(), true);

    await row.locator('input[type=file]').setInputFiles(csvFile('p.csv', 'name,price\n<b>X</b>,100\n,5\n'));
    assert.equal(await run.isDisabled(), true);
    await row.locator('.csv-dry').click();
    await page.waitForFunction(() => document.querySelector('.csv-row[data-csv-kind="product"] .csv-msg').textContent.includes('エラー例'));
    const text = await row.locator('.csv-msg').textContent();
    assert.match(text, /^下見：2行のうち、1件が新しく入ります\n {2}読めなかった行：1件\n {2}文字コード：utf-8\n {2}エラー例：\n {4}L3 name が空です/);
    assert.match(text, /1\. \{"layer":"","line":2,"name":"<b>X<\/b>","price":100\}/);  // painted as text
    assert.equal(await row.locator('.csv-msg b').count(), 0);
    assert.match(await row.locator('.csv-msg').getAttribute('class'), /warn/);
    assert.equal(await run.isDisabled(), false);
    await run.click();
    await page.waitForFunction(() => document.querySelector('.csv-row[data-csv-kind="product"] .csv-msg').textContent.startsWith('取り込み完了'));
    assert.match(await row.locator('.csv-msg').textContent(), /^取り込み完了：1件を入れました/);
    // another file disables it again
    await row.locator('input[type=file]').setInputFiles(csvFile('q.csv', 'name\nY\n'));
    assert.equal(await run.isDisabled(), true);
  });

  it('says how many refused records the report left out of its list', async () => {
    const page = await openPage(env);
    await showPage(page, 'csv');
    const row = page.locator('.csv-row[data-csv-kind="product"]');
    await row.locator('input[type=file]').setInputFiles(csvFile('commas.csv', 'name\n' + ',\n'.repeat(620)));
    await row.locator('.csv-dry').click();
    await page.waitForFunction(() => document.querySelector('.csv-row[data-csv-kind="product"] .csv-msg').textContent.includes('エラー例'));
    const text = await row.locator('.csv-msg').textContent();
    assert.match(text, /\n {2}読めなかった行：620件\n/);
    assert.match(text, /\n {4}L4 name が空です\n {4}…他 497 件（ほか 120 件は省略）$/);
  });

  it('downloads the purchases sample as customer_month.csv', async () => {
    const page = await openPage(env);
    await showPage(page, 'csv');
    const [download] = await Promise.all([page.waitForEvent('download'), page.click('[data-csv-sample="customer_month"]')]);
    assert.equal(download.suggestedFilename(), 'customer_month.csv');
    const chunks = [];
    for await (const c of await download.createReadStream()) chunks.push(c);
    assert.match(Buffer.concat(chunks).toString('utf8'), /^name,email,transacted_at,amount_incl,product_name,memo\n/);
  });

  it('imports three UTAGE sales files in turn with one total line', async () => {
    const page = await openPage(env);
    await showPage(page, 'utage');
    const head = '売上日時,金額,ステータス,メールアドレス\n';
    await page.setInputFiles('#uu-files', [
      csvFile('a.csv', head + '2026-01-05 09:30:00,1000,支払完了,a@x.jp\n'),
      csvFile('b.csv', head + '2026/01/06 10:00,2000,継続中,b@x.jp\n2026-01-07 10:00:00,3000,解約済み,c@x.jp\n'),
      csvFile('c.csv', head + '2026-01-08 10:00:00,0,支払完了,d@x.jp\n'),
    ]);
    await page.click('#uu-dry');
    await page.waitForFunction(() => document.getElementById('uu-report').textContent.includes('合計'));
    const report = await page.locator('#uu-report').textContent();
    assert.deepEqual(report.match(/^■ .*$/gm), ['■ a.csv', '■ b.csv', '■ c.csv']);
    assert.match(report, /─── 合計 ───\n全 3 ファイルで 4 行を読み、2 件が入る予定（対象外／既存 1 件・読めなかった行 1 件）$/);
    assert.equal(await page.locator('#uu-msg').textContent(), '下見が終わりました。数字を確認して「取り込む」を押してください。');
  });

  it('sends the pasted monthly totals as origin months', async () => {
    let sent = null;
    const page = await openPage(env, async (p) => {
      await p.route('**/ipc/utage_reconcile', (r) => {
        sent = JSON.parse(r.request().postData());
        return r.fulfill(ok({ rows: [{ ym: '2026-01', status: 'short', origin_count: 21, imported_count: 20, diff_count: -1,
          origin_amount: 470600, imported_amount: 460000, diff_amount: -10600 }], total_origin_count: 21, total_imported_count: 20,
          total_diff_count: -1, total_origin_amount: 470600, total_imported_amount: 460000, total_diff_amount: -10600,
          verdict: '<i>1</i> か月に差', imported_source_note: null }));
      });
    });
    await showPage(page, 'utage');
    await page.fill('#ur-origin', '月 件数 金額\n2026/01 21 470,600\n2026-1 21 100\n2026-02\u30008\u30001578000\n２０２６-03 1 1\n2026-03,61,959800\n');
    await page.click('#ur-run');
    await page.waitForFunction(() => !document.getElementById('ur-verdict').hidden);
    assert.deepEqual(sent, { origin: [{ ym: '2026-01', count: 21, amount: 470600 }, { ym: '2026-02', count: 8, amount: 1578000 }, { ym: '2026-03', count: 61, amount: 959800 }] });
    assert.equal(await page.locator('#ur-verdict').textContent(), '<i>1</i> か月に差');
    assert.match(await page.locator('#ur-verdict').getAttribute('class'), /bad/);
    assert.deepEqual(await page.locator('.ur-short td').allTextContents(),
      ['2026-01 差あり（不足）', '21', '20', '-1', '470,600', '460,000', '-10,600']);
    assert.equal(await page.locator('#ur-msg').textContent(), '3 か月を突き合わせました。');
  });

  it('shows a stored Stripe key as the mask; delete needs two presses', async () => {
    let stored = true;
    const calls = [];
    const page = await openPage(env, async (p) => {
      await p.clock.install();
      await p.route('**/ipc/stripe_*', (r) => {
        const name = r.request().url().replace(/.*\/ipc\/([a-z_]+).*/, '$1');
        calls.push(name);
        if (name === 'stripe_delete_key') stored = false;
        return r.fulfill(ok(name === 'stripe_status' ? { has_key: stored, masked_key: stored ? 'sk_live_…abcd' : null, rows_in_db: 2, sum_in_db: 12000 } : null));
      });
    });
    await showPage(page, 'stripe');
    await page.waitForFunction(() => document.getElementById('stripe-now').textContent === 'sk_live_…abcd');
    assert.equal(await page.inputValue('#stripe-key'), '**************');
    assert.equal(await page.locator('#stripe-key').evaluate((e) => e.readOnly), true);
    assert.equal(await page.locator('#stripe-status').textContent(), 'これまで取り込んだ Stripe 明細：2 件 ／ 合計 12,000 円');
    await page.click('#stripe-save');  // the mask is never sent as a key
    assert.equal(calls.includes('stripe_save_key'), false);

    // only the test moves the clock on: a press takes its time on a loaded machine
    await pauseClock(page);
    await page.click('#stripe-delete');
    assert.equal(await page.locator('#stripe-delete').textContent(), 'もう一度押すと鍵を消します');
    await page.clock.runFor(5000);
    assert.equal(await page.locator('#stripe-delete').textContent(), '鍵を消す');
    assert.equal(calls.includes('stripe_delete_key'), false);
    await page.click('#stripe-delete');
    await page.click('#stripe-delete');
    await page.waitForFunction(() => document.getElementById('stripe-now').textContent === '（まだ入っていません）');
    assert.equal(await page.inputValue('#stripe-key'), '');
    assert.equal(await page.locator('#stripe-key').evaluate((e) => e.readOnly), false);
  });

  it('shows a UTAGE fetch with a rate-limited page in the error look', async () => {
    const page = await openPage(env, async (p) => {
      await p.route('**/ipc/utage_status', (r) => r.fulfill(ok({ has_key: true, masked_key: '…beef', payment_rows_in_db: 0,
        payment_sum_in_db: 0, customer_rows_in_db: 3, customer_uniq_in_db: 0 })));
      await p.route('**/ipc/utage_fetch', (r) => r.fulfill(ok({ source: 'utage', period_from: '2026-01-01', period_to: '2026-01-31',
        customers_found: 3, customers_inserted: 2, customers_skipped_existing: 1, customers_skipped_error: 0, payments_found: 0,
        payments_inserted: 0, payments_skipped_existing: 0, payments_skipped_error: 0, payments_total_amount: 0, funnel_daily_rows: 0,
        event_paid_rows: 0, customer_month_inserted: 0, api_calls: 4, dropped_rate_limit: 1, dropped_server_error: 0,
        dropped_network: 0, dropped_other: 0, sample_customers: [{ email: null, inflow: null, name: '<b>山田</b>' }],
        sample_payments: [], errors: ['RATE_LIMIT: 429'], coverage_note: 'note' })));
    });
    await showPage(page, 'utage');
    await page.waitForFunction(() => document.getElementById('utage-now').textContent === '…beef');
    assert.equal(await page.locator('#utage-status').textContent(), 'これまで取り込んだ UTAGE 明細：0 件 ／ 合計 0 円\nUTAGE から入っている名簿：3 行（延べi）');
    await page.click('#utage-fetch');
    await page.waitForFunction(() => document.getElementById('utage-msg').textContent.startsWith('取り込み完了'));
    assert.equal(await page.locator('#utage-msg').textContent(),
      '取り込み完了：顧客 2 人 新規（1 人は既存）／売上 0 件 新規（0 件は既存）／合計 0 円 ／ こぼれ 1 件（もう一度「取ってくる」を押すと入り直ります）');
    assert.match(await page.locator('#utage-msg').getAttribute('class'), /err/);
    const report = await page.locator('#utage-report').textContent();
    assert.match(report, /全部で 1 件\n {2}うち UTAGE の分間上限（60回\/分）に当たって諦めた：1 件\n\n顧客の見本/);
    assert.doesNotMatch(report, /5xx|インターネット|その他の理由/);
    assert.match(report, /・<b>山田<\/b>\n/);
  });

  it('refuses a file above the bridge cap before sending anything', async () => {
    let sent = 0;
    const page = await openPage(env, (p) => p.route('**/ipc/csv_import_*', (r) => { sent++; return r.continue(); }));
    await showPage(page, 'csv');
    await page.evaluate(() => {
      const input = document.querySelector('.csv-row[data-csv-kind="atmark"] input[type=file]');
      const file = new File(['x'], 'big.csv', { type: 'text/csv' });
      Object.defineProperty(file, 'size', { value: 70 * 1024 * 1024 });
      const list = { 0: file, length: 1, item: () => file };
      Object.defineProperty(input, 'files', { value: list });
    });
    await page.click('.csv-row[data-csv-kind="atmark"] .csv-dry');
    assert.match(await page.locator('.csv-row[data-csv-kind="atmark"] .csv-msg').textContent(), /「big\.csv」は大きすぎて送れません（63 MB まで）/);
    assert.equal(sent, 0);
  });
});

// The lamps count what the program holds, so this program starts without a
// setup record: an empty program lights only what every start has.
describe('own-data import list on a first start', () => {
  const env = withProgram({ before, after, afterEach }, { firstRun: true });

  it('lights the import list from the test hook, and from the skeleton when the call fails', async () => {
    const hooked = await openPage(env, (p) => p.addInitScript(() => {
      window.__TORVANEL_TEST_TORIKOMI__ = { alive: [true, false, true, true, false, false, true] };
    }));
    assert.equal(await hooked.locator('#ti-n').textContent(), '3');
    assert.deepEqual(await hooked.locator('#ti-groups tr[data-k] .ti-lamp.on').evaluateAll((l) => l.map((e) => e.closest('tr').dataset.k)),
      ['2', '3', '6']);
    const failing = await openPage(env, (p) => p.route('**/ipc/torikomi_ichiran_status', (r) => r.fulfill({ status: 400, body: '"DB エラー: x"' })));
    await failing.waitForFunction(() => document.getElementById('ti-n').textContent === '1');
    assert.equal(await failing.locator('#torikomi-ichiran .bu').textContent(), 'AI-Kavo が読み込めるもの ── 1 / 12');
    assert.equal(await failing.locator('.ti-g').count(), 4);
    const real = await openPage(env);
    await real.waitForFunction(() => document.getElementById('ti-n').textContent !== '?');
    assert.equal(await real.locator('#ti-n').textContent(), '3');  // kokoro-e, genre and the missing list
  });
});
