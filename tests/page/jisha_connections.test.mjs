// The own-data screen's connection cards against the real program and the
// fake Stripe and UTAGE services: a key saved, shown only as the mask and
// deleted with two presses; the key checks; the fetches with their reports,
// status lines and the import list's lamp; the accounting card's key, status
// rows, its reread with the time or the reason, and the start-at-login
// switch; the UTAGE sales list imported for real and reconciled month by
// month.
import assert from 'node:assert/strict';
import { existsSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { join } from 'node:path';
import { describe, it, before, after, afterEach } from 'node:test';
import { startFake } from './fake_service.mjs';
import { callsAnswered, pauseClock, withProgram, withoutBridge } from './harness.mjs';

const build = (name) => new URL(`../../build/tests/${name}`, import.meta.url).pathname;
const torvanel = process.env.TORVANEL_EXE || new URL('../../build/torvanel', import.meta.url).pathname;
const KEPT = '鍵は保存済みです（入れ替えるときは先に鍵を消してください）';
const STRIPE_KEY = 'sk_test_page_connection_4242';
const UTAGE_KEY = 'utagePageKey_0123456789abcdefABCDEF';

async function openPage(env, key, prepare) {
  const page = await env.openPage('/', prepare);
  await page.evaluate(() => window.__goto('jisha'));
  await page.click(`.jisha-nav-i[data-jisha-page="${key}"]`);
  return page;
}
const text = (page, id) => page.locator('#' + id).textContent();
const waitText = (page, id, wanted) => page.waitForFunction(
  ([i, w]) => document.getElementById(i).textContent === w, [id, wanted]);
// The UTAGE client keeps its requests apart by a second: its calls get time.
const waitStart = (page, id, head, timeout = 30000) => page.waitForFunction(
  ([i, h]) => document.getElementById(i).textContent.startsWith(h), [id, head], { timeout });
const look = async (page, id) => (await page.locator('#' + id).getAttribute('class')).split(' ').pop();
// Calls a command the way the page does and answers {ok} or {error}.
const call = (page, cmd, args) => page.evaluate(([c, a]) => window.__TORVANEL__.invoke(c, a).then(
  (v) => ({ ok: v }), (e) => ({ error: e })), [cmd, args ?? {}]);

// The import list's lamp of block k lights once the list is drawn afresh.
async function lampLights(page, k) {
  await page.click('.jisha-nav-i[data-jisha-page="sample"]');
  await page.evaluate(() => window.__torikomi_ichiran_refresh__());
  await page.waitForFunction((n) => document.querySelector(`#ti-groups tr[data-k="${n}"] .ti-lamp`).classList.contains('on'), k);
}

// A command sent straight to the program, as the page would send it.
async function command(env, name, args) {
  const r = await fetch(`http://127.0.0.1:${env.program.port}/ipc/${name}`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json', 'X-Torvanel-Token': env.program.token },
    body: JSON.stringify(args),
  });
  assert.equal(r.status, 200, await r.text());
}

// Counts the calls of the monthly screen's redraw hook from now on.
const countRedraws = (page) => page.evaluate(() => {
  window.__redraws = 0;
  window.__kongetsuHakobu = () => { window.__redraws++; return Promise.reject(new Error('ignored')); };
});

// One program for a describe block, its service origin pointed at a fake
// started first; `fake` is there once the block has begun.
function withFakeService(exe, key, variable) {
  const served = {};
  served.env = withProgram({ before, after, afterEach }, {
    program: async () => {
      served.fake = await startFake(exe, key);
      return [{ [variable]: served.fake.base }, torvanel];
    },
  });
  after(() => served.fake?.stop());
  return served;
}

// Pastes a key into the card and presses save; waits for the answer.
async function saveCardKey(page, card, key, wanted) {
  await page.fill(`#${card}-key`, key);
  await page.click(`#${card}-save`);
  await waitStart(page, `${card}-msg`, wanted);
}

// After a delete: no key shown, the field writable again, and the key
// check refused for want of a key.
async function keyIsGone(page, card, refusal) {
  await waitText(page, `${card}-now`, '（まだ入っていません）');
  assert.equal(await text(page, `${card}-msg`), '鍵を消しました');
  assert.equal(await page.inputValue(`#${card}-key`), '');
  assert.equal(await page.locator(`#${card}-key`).evaluate((e) => e.readOnly), false);
  await page.click(`#${card}-verify`);
  await waitStart(page, `${card}-msg`, 'つながりませんでした：');
  assert.match(await text(page, `${card}-msg`), refusal);
}

// Succeeded charges for the fake: [id, created, currency, amount, further members].
const succeeded = (charges) => charges.map(([id, created, currency, amount, more]) =>
  ({ id, created, currency, status: 'succeeded', amount, amount_refunded: 0, ...more }));

// The Stripe card opened on a stored key, the fake holding these charges.
async function openStripeOnCharges(served, charges) {
  await served.fake.script({ charges: succeeded(charges) });
  await command(served.env, 'stripe_save_key', { secretKey: STRIPE_KEY });
  return openPage(served.env, 'stripe');
}

describe('Stripe card against the fake Stripe', () => {
  const served = withFakeService(process.env.TORVANEL_SALES_FAKE || build('sales_fake'), STRIPE_KEY, 'TORVANEL_STRIPE_BASE');
  const env = served.env;
  const saveKey = (page, key, wanted) => saveCardKey(page, 'stripe', key, wanted);
  const openOnCharges = (charges) => openStripeOnCharges(served, charges);

  it('saves a key, shows only the mask, checks it and deletes it with two presses', async () => {
    await served.fake.script({ charges: [], subscriptions: [] });
    const page = await openPage(env, 'stripe', (p) => p.clock.install());
    await waitText(page, 'stripe-now', '（まだ入っていません）');

    await saveKey(page, 'pk_test_not_a_secret', '保存に失敗：');
    assert.equal(await look(page, 'stripe-msg'), 'err');

    await saveKey(page, '  ' + STRIPE_KEY + ' ', '鍵を保存しました');
    await page.waitForFunction(() => document.getElementById('stripe-now').textContent.endsWith('4242'));
    const masked = await text(page, 'stripe-now');
    assert.ok(!masked.includes('connection'), masked);
    assert.equal(await page.inputValue('#stripe-key'), '**************');
    assert.equal(await page.locator('#stripe-key').evaluate((e) => e.readOnly), true);
    assert.match(await page.locator('#set-card-stripe').getAttribute('class'), /connected/);

    // a press of save in the connected look keeps the stored key
    await page.click('#stripe-save');
    assert.equal(await text(page, 'stripe-msg'), KEPT);
    await page.click('#stripe-verify');
    await waitStart(page, 'stripe-msg', 'つながりました');
    assert.equal(await text(page, 'stripe-msg'), 'つながりました。決済を読めています');  // no charge: no currency
    await served.fake.script({ charges: [{ id: 'ch_v', created: 1750000000, currency: 'jpy', status: 'succeeded', amount: 1, amount_refunded: 0, livemode: false }] });
    await page.click('#stripe-verify');
    await waitText(page, 'stripe-msg', 'つながりました。決済を読めています（通貨：JPY・テスト）');
    assert.equal(await look(page, 'stripe-msg'), 'ok');
    assert.equal(await page.locator('#stripe-verify').isDisabled(), false);

    // the two presses count as one within 5 s however slow the machine
    await pauseClock(page);
    await page.click('#stripe-delete');
    assert.equal(await text(page, 'stripe-delete'), 'もう一度押すと鍵を消します');
    await page.click('#stripe-delete');
    await keyIsGone(page, 'stripe', /秘密鍵がまだ入っていません/);
  });

  it('fetches the period, reports it, updates the status line, the lamp and the this-month panel', async () => {
    const page = await openOnCharges([
      ['ch_a', 1750000000, 'jpy', 12000, { billing_details: { email: '<b>a</b>@example.com' } }],
      ['ch_b', 1750003600, 'jpy', 3000, { amount_refunded: 3000 }],
      ['ch_c', 1600000000, 'jpy', 999],
    ]);
    await countRedraws(page);
    await page.fill('#stripe-to', '');
    await page.click('#stripe-fetch');
    assert.equal(await text(page, 'stripe-msg'), '「いつから」「いつまで」を両方入れてください');
    await page.fill('#stripe-from', '2025-06-01');
    await page.fill('#stripe-to', '2025-06-30');
    await page.click('#stripe-fetch');
    await waitStart(page, 'stripe-msg', '取り込み完了');
    // the refunded charge is netted to nothing and not stored
    assert.equal(await text(page, 'stripe-msg'), '取り込み完了：新しく 1 件（既に 0 件・返金 1 件・失敗 0 件）');
    assert.equal(await look(page, 'stripe-msg'), 'ok');
    const report = await text(page, 'stripe-report');
    assert.match(report, /^期間：2025-06-01 〜 2025-06-30\nStripe から見つかった件数：2 件\n新しく入った件数：1 件\n/);
    assert.match(report, /通貨別の合計：JPY 12,000\n\n見本（先頭3件）：\n・2025-06-16 12,000 円 <b>a<\/b>@example.com$/);
    await waitText(page, 'stripe-status', 'これまで取り込んだ Stripe 明細：1 件 ／ 合計 12,000 円');
    assert.equal(await page.evaluate(() => window.__redraws), 1);

    // the same period again adds nothing
    await page.click('#stripe-fetch');
    await waitStart(page, 'stripe-msg', '取り込み完了：新しく 0 件（既に 1 件・');

    await lampLights(page, 6);  // the payments
  });

  it('writes each fetched amount in its own currency', async () => {
    // Stripe counts in the smallest unit: cents for usd, whole won and yen
    const page = await openOnCharges([
      ['ch_usd', 1768014000, 'usd', 1234, { billing_details: { email: 'u@example.com' } }],
      ['ch_krw', 1768100400, 'krw', 5000],
      ['ch_jpy', 1768186800, 'jpy', 1234],
    ]);
    await page.fill('#stripe-from', '2026-01-01');
    await page.fill('#stripe-to', '2026-01-31');
    await page.click('#stripe-fetch');
    await waitStart(page, 'stripe-msg', '取り込み完了：新しく 3 件');
    const report = (await text(page, 'stripe-report')).split('\n');
    const totals = report.find((l) => l.startsWith('通貨別の合計：')).slice('通貨別の合計：'.length).split('、');
    assert.deepEqual(totals.sort(), ['JPY 1,234', 'KRW 5,000', 'USD 12.34']);
    assert.deepEqual(report.slice(report.indexOf('見本（先頭3件）：') + 1).sort(),
      ['・2026-01-10 $12.34 u@example.com', '・2026-01-11 ₩5,000 (メール無し)', '・2026-01-12 1,234 円 (メール無し)']);
  });

  it('says a stored key that does not decrypt cannot be read, and takes a new one', async () => {
    // an entry sealed with another key: a file copied from another computer or user
    const file = join(env.program.configDir, 'credentials.json');
    writeFileSync(file, JSON.stringify({ stripe_secret_key: { nonce: 'AAAAAAAAAAAAAAAA', ct: 'AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA' } }));
    const unreadable = '保存してある Stripe の秘密鍵を読めません：暗号化エラー: ';
    const page = await openPage(env, 'stripe');
    await waitStart(page, 'stripe-now', unreadable);
    assert.match(await page.locator('#stripe-now').getAttribute('class'), /amber/);
    assert.equal(await page.locator('#stripe-key').evaluate((e) => e.readOnly), false);
    assert.doesNotMatch(await page.locator('#set-card-stripe').getAttribute('class'), /connected/);
    await page.click('#stripe-verify');
    await waitStart(page, 'stripe-msg', 'つながりませんでした：' + unreadable);

    await saveKey(page, STRIPE_KEY, '鍵を保存しました');
    await page.waitForFunction(() => document.getElementById('stripe-now').textContent.endsWith('4242'));
    assert.doesNotMatch(await page.locator('#stripe-now').getAttribute('class') || '', /amber/);
    rmSync(file);
  });
});

describe('Stripe status line with charges not in yen', () => {
  const served = withFakeService(process.env.TORVANEL_SALES_FAKE || build('sales_fake'), STRIPE_KEY, 'TORVANEL_STRIPE_BASE');

  it('says which charges the yen total leaves out, each in its own currency', async () => {
    // a dollar-settling account: 15,000 yen arrived as 100.00 dollars, so
    // dollars have a rate and won have none
    const charges = [
      ['ch_y', 1768014000, 'jpy', 15000, { balance_transaction: { amount: 10000, currency: 'usd' } }],
      ['ch_u', 1768100400, 'usd', 1234],
      ['ch_k', 1768186800, 'krw', 5000],
    ];
    const page = await openStripeOnCharges(served, charges);
    const fetchJanuary = async (wanted) => {
      await page.fill('#stripe-from', '2026-01-01');
      await page.fill('#stripe-to', '2026-01-31');
      await page.click('#stripe-fetch');
      await waitStart(page, 'stripe-msg', wanted);
    };
    await fetchJanuary('取り込み完了：新しく 3 件');
    await waitText(page, 'stripe-status',
      'これまで取り込んだ Stripe 明細：3 件 ／ 合計 16,851 円（円に直せていない 1件：₩5,000 は合計に入っていません）');

    await served.fake.script({ charges: succeeded([...charges, ['ch_e', 1768273200, 'eur', 1250]]) });
    await fetchJanuary('取り込み完了：新しく 1 件');
    await waitText(page, 'stripe-status',
      'これまで取り込んだ Stripe 明細：4 件 ／ 合計 16,851 円（円に直せていない 2件：₩5,000・€12.50 は合計に入っていません）');
  });
});

describe('UTAGE card against the fake UTAGE', () => {
  const env = withFakeService(process.env.TORVANEL_UTAGE_FAKE || build('utage_fake'), UTAGE_KEY, 'TORVANEL_UTAGE_BASE').env;
  const saveKey = (page, key, wanted) => saveCardKey(page, 'utage', key, wanted);

  it('saves a key, checks it, fetches with one funnel given up to rate limiting, and deletes the key', async () => {
    const page = await openPage(env, 'utage', (p) => p.clock.install());
    await waitText(page, 'utage-now', '（まだ入っていません）');
    await saveKey(page, 'short', '保存に失敗：');
    await page.fill('#utage-key', '');
    await saveKey(page, UTAGE_KEY, '鍵を保存しました');
    await page.waitForFunction(() => document.getElementById('utage-now').textContent.endsWith('CDEF'));
    assert.equal(await page.inputValue('#utage-key'), '**************');
    assert.equal(await page.locator('#utage-key').evaluate((e) => e.readOnly), true);
    await page.click('#utage-save');
    assert.equal(await text(page, 'utage-msg'), KEPT);

    await page.click('#utage-verify');
    await waitStart(page, 'utage-msg', 'つながりました', 60000);
    assert.equal(await text(page, 'utage-msg'),
      'つながりました。ファネル 2 個・イベント 2 個（うち有料 1 個）・会員サイト 3 個・配信アカウント 2 個 が見えています。');

    await countRedraws(page);
    await page.click('#utage-fetch');
    await waitStart(page, 'utage-msg', '取り込み完了', 120000);
    assert.equal(await text(page, 'utage-msg'),
      '取り込み完了：顧客 3 人 新規（0 人は既存）／売上 0 件 新規（0 件は既存）／合計 0 円 ／ こぼれ 1 件（もう一度「取ってくる」を押すと入り直ります）');
    assert.equal(await look(page, 'utage-msg'), 'err');
    const report = await text(page, 'utage-report');
    assert.match(report, /全部で 1 件\n {2}うち UTAGE の分間上限（60回\/分）に当たって諦めた：1 件\n/);
    assert.doesNotMatch(report, /5xx|インターネットの断|その他の理由/);
    assert.match(report, /・<b>山田<\/b>/);
    assert.match(report, /入れられなかった／取れなかった理由（先頭5件）：\n・.*RATE_LIMIT: /s);
    await waitText(page, 'utage-status',
      'これまで取り込んだ UTAGE 明細：0 件 ／ 合計 0 円\nUTAGE から入っている名簿：3 行（延べi） ／ 重複を除くと 3 人（個体i）');
    assert.equal(await page.evaluate(() => window.__redraws), 1);
    await lampLights(page, 9);  // the customer list
    await page.click('.jisha-nav-i[data-jisha-page="utage"]');

    // the two presses count as one within 5 s however slow the machine
    await pauseClock(page);
    await page.click('#utage-delete');
    await page.click('#utage-delete');
    await keyIsGone(page, 'utage', /API キーがまだ入っていません/);
  });

  it('imports a sales list for real and reconciles it month by month', async () => {
    const page = await openPage(env, 'utage');
    await countRedraws(page);
    const head = '売上日時,金額,ステータス,メールアドレス\n';
    const rows = ['2026-01-05 09:30:00,1000,支払完了,a@x.jp', '2026/01/06 10:00,2000,支払完了,b@x.jp',
      '2026-03-01 10:00:00,500,支払完了,c@x.jp', '2026-04-02 10:00:00,700,支払完了,d@x.jp',
      '2026-05-10 10:00:00,1000,支払完了,e@x.jp'];
    await page.setInputFiles('#uu-files', [{ name: 'uriage.csv', mimeType: 'text/csv', buffer: Buffer.from(head + rows.join('\n') + '\n') }]);
    await page.click('#uu-dry');
    await waitText(page, 'uu-msg', '下見が終わりました。数字を確認して「取り込む」を押してください。');
    assert.equal(await page.evaluate(() => window.__redraws), 0);
    await page.click('#uu-run');
    await waitText(page, 'uu-msg', '取り込みが終わりました。原典との突き合わせをこの下でご確認ください。');
    assert.match(await text(page, 'uu-report'), /^■ uriage\.csv\n取り込み完了：5 件を入れました\n/);
    await waitStart(page, 'utage-status', 'これまで取り込んだ UTAGE 明細：5 件 ／ 合計 5,200 円\n');
    assert.equal(await page.evaluate(() => window.__redraws), 1);

    await page.fill('#ur-origin', '2026-01 2 3000\n2026-02 4 8,000\n2026-03 1 400\n2026-05 2 2000\n');
    await page.click('#ur-run');
    await waitText(page, 'ur-msg', '4 か月を突き合わせました。');
    assert.equal(await text(page, 'ur-verdict'),
      '合っていません。原典は 9 件・13,400 円ですが、取り込めたのは 5 件・5,200 円です。4 件・8200 円 が入っていません。');
    assert.match(await page.locator('#ur-verdict').getAttribute('class'), /bad/);
    const table = await page.locator('#ur-table tr').evaluateAll((trs) => trs.slice(1).map((tr) =>
      [tr.className, ...Array.from(tr.children, (td) => td.textContent)].join('|')));
    assert.deepEqual(table, [
      'ur-match|2026-01 一致|2|2|0|3,000|3,000|0',
      'ur-zero|2026-02 1件も入っていない|4|0|+4|8,000|0|+8,000',
      'ur-over|2026-03 差あり（過剰）|1|1|0|400|500|-100',
      'ur-only_imported|2026-04 原典に無いのに取り込んでいる|0|1|-1|0|700|-700',
      'ur-short|2026-05 差あり（不足）|2|1|+1|2,000|1,000|+1,000',
      'ur-total|計|9|5|+4|13,400|5,200|+8,200',
    ]);
    assert.match(await text(page, 'ur-note'), /^取り込み側は source='utage_kessai' のみを集計しています。/);

    // a month the program refuses leaves the last result painted
    await page.fill('#ur-origin', '2026-06 -1 100\n');
    await page.click('#ur-run');
    await waitStart(page, 'ur-msg', '突き合わせに失敗：');
    assert.equal(await text(page, 'ur-msg'), '突き合わせに失敗：原典の値が負です：2026-06 count=-1 amount=100');
    assert.equal(await page.locator('#ur-table tr').count(), 7);

    await page.fill('#ur-origin', '2026-01 2 3000\n2026-03 1 500\n2026-04 1 700\n2026-05 1 1000\n');
    await page.click('#ur-run');
    await waitStart(page, 'ur-verdict', '合っています。');
    assert.equal(await text(page, 'ur-verdict'), '合っています。原典 5 件・5,200 円 と 取り込み 5 件・5,200 円 が揃いました。');
    assert.match(await page.locator('#ur-verdict').getAttribute('class'), /ok/);
  });
});

describe('accounting card and the start-at-login switch', () => {
  // nothing of the accounting service is reached: its origins lead to a
  // server of the test's own that refuses every request
  let refuser;
  const env = withProgram({ before, after, afterEach }, {
    program: async () => {
      refuser = createServer((req, res) => { res.writeHead(503); res.end(); });
      await new Promise((resolve) => refuser.listen(0, '127.0.0.1', resolve));
      const origin = `http://127.0.0.1:${refuser.address().port}`;
      return [{ TORVANEL_MF_AUTH_BASE: origin, TORVANEL_MF_API_BASE: origin }, torvanel];
    },
  });
  after(() => new Promise((resolve) => {
    if (!refuser) return resolve();
    refuser.closeAllConnections();
    refuser.close(resolve);
  }));

  it('saves the two keys once and shows the status rows; the mask is never sent', async () => {
    const page = await openPage(env, 'mf');
    await page.click('#mf-save');
    assert.equal(await text(page, 'mf-msg'), '鍵①と鍵②を両方入れてください');
    assert.equal(await page.locator('#mf-status-block').isHidden(), true);
    await page.fill('#mf-client-id', ' page-client-id ');
    await page.fill('#mf-client-secret', 'page-client-secret');
    await page.click('#mf-save');
    await waitText(page, 'mf-msg', '鍵を保存しました');
    await page.waitForFunction(() => !document.getElementById('mf-status-block').hidden);
    assert.deepEqual(await Promise.all(['mf-st-key', 'mf-st-link', 'mf-st-last', 'mf-st-err'].map((id) => text(page, id))),
      ['済み', '未', '─', 'なし']);
    assert.match(await text(page, 'mf-st-redirect'), /^http:\/\/(localhost|127\.0\.0\.1):27851\/callback$/);
    assert.equal(await page.inputValue('#mf-client-id'), '**************');
    assert.equal(await page.locator('#mf-client-secret').evaluate((e) => e.readOnly), true);

    await page.click('#mf-save');
    assert.equal(await text(page, 'mf-msg'), KEPT);
    const status = await call(page, 'mf_status');
    assert.equal(status.ok.has_credentials, true);
    await page.click('#mf-fetch');
    await waitStart(page, 'mf-msg', '取得に失敗：');
    assert.equal(await page.locator('#mf-fetch').isDisabled(), false);
  });

  // [what, the page's preparation, what happens before the press, the message and its look]
  const rereads = [
    ['the status read', (p) => p.clock.setFixedTime(new Date('2026-04-02T08:03:00+09:00')), null, '読み直しました（08:03）', 'ok'],
    ['the status refused', null, (page) => page.route('**/ipc/mf_status', (r) => r.fulfill({
      status: 400, contentType: 'application/json', body: JSON.stringify('鍵のファイルが読めません') })),
    '状態の取得に失敗：鍵のファイルが読めません', 'err'],
    ['no program behind the page', withoutBridge, null, 'AI-Kavo＆経営アプリの中で開いてください', 'err'],
  ];
  for (const [what, prepare, refuse, wanted, wantedLook] of rereads) {
    it(`answers 状態を再読込: ${what}`, async () => {
      const page = await openPage(env, 'mf', prepare);
      await callsAnswered(page, 'mf_status');
      assert.equal(await text(page, 'mf-msg'), '');
      if (refuse) await refuse(page);
      await page.click('#mf-reload');
      await waitText(page, 'mf-msg', wanted);
      assert.equal(await look(page, 'mf-msg'), wantedLook);
    });
  }

  it('switches start at login through the platform and follows its state', async () => {
    const entry = join(env.program.configDir, 'xdg', 'autostart', 'torvanel.desktop');
    const page = await openPage(env, 'mf');
    const box = page.locator('#mf-autostart');
    assert.equal(await box.isChecked(), false);
    await box.click();
    await waitText(page, 'mf-msg', '次回パソコン起動時から自動で立ち上がります');
    assert.equal(existsSync(entry), true);
    assert.match(readFileSync(entry, 'utf8'), /^Exec=.*--hidden$/m);

    const again = await openPage(env, 'mf');
    await again.waitForFunction(() => document.getElementById('mf-autostart').checked);
    await again.locator('#mf-autostart').click();
    await waitText(again, 'mf-msg', '自動起動を止めました');
    assert.equal(existsSync(entry), false);

    // a folder that cannot hold the entry: the switch goes back
    rmSync(join(env.program.configDir, 'xdg', 'autostart'), { recursive: true, force: true });
    writeFileSync(join(env.program.configDir, 'xdg', 'autostart'), 'not a folder');
    await again.locator('#mf-autostart').click();
    await waitStart(again, 'mf-msg', '自動起動の切り替えに失敗：');
    assert.equal(await look(again, 'mf-msg'), 'err');
    await again.waitForFunction(() => !document.getElementById('mf-autostart').checked && !document.getElementById('mf-autostart').disabled);
  });
});
