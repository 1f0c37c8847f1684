// This month's face of the monthly screen against the real program and the
// fake Stripe service: the recovery alert with its gap and per-day figure,
// no alert without expense figures, the alert hidden when the subscriptions
// cannot be read, foreign subscriptions in their own units, one refresh at a
// time, a product name that holds markup shown as text, and the note beside
// 更新する: the time of the reading, or why there was none.
import assert from 'node:assert/strict';
import { describe, it, before, after, afterEach } from 'node:test';
import { startFake as startFakeService } from './fake_service.mjs';
import { callProgram, pauseClock, repliesHandled, withProgram, withoutBridge } from './harness.mjs';

const fakeExe = process.env.TORVANEL_SALES_FAKE || new URL('../../build/tests/sales_fake', import.meta.url).pathname;
const KEY = 'sk_test_page_key_0001';

const startFake = () => startFakeService(fakeExe, KEY);

// Noon in Tokyo today (a moment of this local month whose UTC day is the
// same), and a renewal one hour from now that still falls in this month.
function moments() {
  const now = Date.now();
  const tokyo = new Date(now + 9 * 3600e3);
  const noon = Date.UTC(tokyo.getUTCFullYear(), tokyo.getUTCMonth(), tokyo.getUTCDate(), 3) / 1000;
  const nextMonth = Date.UTC(tokyo.getUTCFullYear(), tokyo.getUTCMonth() + 1, 1) / 1000 - 9 * 3600;
  return { noon, due: Math.min(Math.floor(now / 1000) + 3600, nextMonth - 120) };
}

const sub = (id, nickname, unit, end, currency = 'jpy') => ({
  id, currency, current_period_end: end,
  items: { data: [{ quantity: 1, price: { unit_amount: unit, nickname, recurring: { interval: 'month' } } }] },
});

const view = (page) => page.evaluate(() => {
  const t = (id) => document.getElementById(id).textContent;
  return {
    shown: !document.getElementById('gj-sub-alert-card').hidden,
    good: document.getElementById('gj-sub-alert').classList.contains('good'),
    title: t('gj-sub-alert-t'), sentence: t('gj-sub-alert-s'), note: t('gj-sub-alert-n'),
    tiles: ['gj-sub-need', 'gj-sub-paid', 'gj-sub-yotei', 'gj-sub-gap', 'gj-sub-gap-lb'].map(t),
    when: t('gj-kousin-when'),
  };
});

describe('this month on the monthly screen', () => {
  let fake;
  const env = withProgram({ before, after, afterEach }, {
    program: async () => {
      fake = await startFake();
      return [{ TORVANEL_STRIPE_BASE: fake.base }, process.env.TORVANEL_EXE || new URL('../../build/torvanel', import.meta.url).pathname];
    },
  });
  after(() => fake?.stop());

  // The page with a fixed browser day and a monthly series whose equator-day
  // expense is the recovery amount; the program holds
  // 1,200,000 yen paid this month and the fake a renewal of 300,000 due.
  // The page's clock stands still, so that the start's second refresh
  // (2.5 s after start) comes only when a test moves the clock on; the
  // start's first refresh, asked before the key was saved, is over before
  // the test's own.
  async function open(need, day, products = ['月額プラン']) {
    const { noon, due } = moments();
    await fake.script({
      charges: [{ id: 'ch_1', created: noon, currency: 'jpy', status: 'succeeded', amount: 1200000, amount_refunded: 0 }],
      subscriptions: products.map((p, i) => sub('sub_' + i, p, i === 0 ? 300000 : 0, due)),
    });
    const page = await env.openPage('/#getsuji', async (p) => {
      if (day) await p.clock.setFixedTime(day);
      else await p.clock.install();
    });
    await pauseClock(page);
    await page.evaluate(async ({ key, need }) => {
      await window.__kongetsuHakobu();
      // The amount to recover is the equator day's expense figure: a series
      // whose expenses stay at `need` every month makes every average `need`.
      const months = ['2025-10', '2025-11', '2025-12', '2026-01'];
      const ok = window.__bunsekiRefresh({ has_data: true, months,
        gross: months.map(() => 2 * need), sales: months.map(() => 3 * need), expense: months.map(() => need) });
      if (!ok || window.__eqNeed !== need) throw new Error(`the series did not set the amount to recover: ${window.__eqNeed}`);
      const invoke = window.__TORVANEL__.core.invoke;
      await invoke('stripe_save_key', { secretKey: key });
      await invoke('stripe_fetch', { fromYmd: '2000-01-01', toYmd: '2099-12-31' });
      await window.__kongetsuHakobu();
    }, { key: KEY, need });
    return page;
  }

  // The page as it opens, the program holding the month's payment and the
  // fake these subscriptions, without the monthly series of `open`.
  async function openOnSubscriptions(subscriptions) {
    const { noon } = moments();
    await fake.script({
      charges: [{ id: 'ch_1', created: noon, currency: 'jpy', status: 'succeeded', amount: 1200000, amount_refunded: 0 }],
      subscriptions,
    });
    const page = await env.openPage('/#getsuji', (p) => p.clock.install());
    await pauseClock(page);
    await page.evaluate(async (key) => {
      await window.__kongetsuHakobu();
      const invoke = window.__TORVANEL__.core.invoke;
      await invoke('stripe_save_key', { secretKey: key });
      await invoke('stripe_fetch', { fromYmd: '2000-01-01', toYmd: '2099-12-31' });
      await window.__kongetsuHakobu();
    }, KEY);
    return page;
  }

  it('shows no alert and no amount to recover without accounting months, and the alert once they come', async () => {
    const page = await openOnSubscriptions([sub('sub_0', '月額プラン', 300000, moments().due)]);
    const tilesShown = () => page.evaluate(() => getComputedStyle(document.querySelector('#gj-sub-alert .gj-sub-tiles')).display !== 'none');
    const v = await view(page);
    assert.equal(v.shown, true);
    assert.equal(v.title, '経費の数字がまだありません');
    assert.equal(v.sentence, '');
    assert.equal(v.note, '');
    assert.equal(v.tiles[0], '—');
    assert.equal(await tilesShown(), false);
    assert.equal(await page.evaluate(() => document.getElementById('gj-sub-tsuki-memo').textContent), '1件');

    // the accounting months arrive: the alert follows without a new refresh
    await page.evaluate(() => {
      const months = ['2025-10', '2025-11', '2025-12', '2026-01'];
      window.__bunsekiRefresh({ has_data: true, months, gross: months.map(() => 2800000), sales: months.map(() => 4200000),
        expense: months.map(() => 1400000) });
    });
    const after = await view(page);
    assert.equal(after.title, '今月の入金で、経費を回収できます。');
    assert.deepEqual(after.tiles, ['1,400,000', '1,200,000', '300,000', '100,000', '上回る額']);
    assert.equal(await tilesShown(), true);
  });

  it('writes a foreign subscription in its own units, won and yen without hundredths', async () => {
    const { due } = moments();
    const page = await openOnSubscriptions([sub('sub_usd', 'Dollar plan', 1200, due, 'usd'),
      sub('sub_krw', 'Won plan', 5000, due + 1, 'krw')]);
    const tags = await page.evaluate(() => [...document.querySelectorAll('#gj-sub-rows .gj-sub-row .tag')].map((t) => t.textContent));
    assert.deepEqual(tags, ['予定／$12.00', '予定／₩5,000']);
  });

  it('says the outlook passes the amount to recover, and by how much', async () => {
    const page = await open(1400000);
    const v = await view(page);
    assert.equal(v.shown, true);
    assert.equal(v.good, true);
    assert.equal(v.title, '今月の入金で、経費を回収できます。');
    assert.equal(v.sentence, '入っている分に、解約が無ければ入るサブスクを足すと 1,500,000円。回収する額を 100,000円 上回ります。');
    assert.deepEqual(v.tiles, ['1,400,000', '1,200,000', '300,000', '100,000', '上回る額']);
    assert.match(v.when, /^更新しました（\d{2}:\d{2}）$/);
  });

  it('says what is missing and what it takes per day on the 20th of a 30-day month', async () => {
    const page = await open(1600000, new Date('2026-06-20T10:00:00+09:00'));
    const v = await view(page);
    assert.equal(v.good, false);
    assert.equal(v.title, '今月の入金では、経費を回収し切れません。');
    assert.equal(v.sentence, '入っている分に、解約が無ければ入るサブスクを足しても 100,000円 足りません。');
    assert.deepEqual(v.tiles, ['1,600,000', '1,200,000', '300,000', '100,000', '足りない額']);
    assert.equal(v.note, '回収する額は経費の移動平均です（赤道日と同じ数字）。足りない 100,000円 は、サブスク以外で今月中に作る分です。'
      + '残り 10日で1日あたり 10,000円。');
  });

  it('hides the alert when the subscriptions cannot be read, keeping the paid figure', async () => {
    const page = await open(1400000);
    assert.equal((await view(page)).shown, true);
    const v = await page.evaluate(async () => {
      await window.__TORVANEL__.core.invoke('stripe_save_key', { secretKey: 'sk_test_not_the_fakes_key' });
      await window.__kongetsuHakobu();
      const t = (id) => document.getElementById(id).textContent;
      return { hidden: document.getElementById('gj-sub-alert-card').hidden, when: t('gj-kousin-when'),
        sales: t('gj-c-sales'), yotei: t('gj-c-yotei'), memo: t('gj-c-yotei-memo') };
    });
    assert.equal(v.hidden, true);
    assert.match(v.when, /^サブスクが読めませんでした：Stripe が 401 を返しました：/);
    assert.equal(v.sales, '1,200,000');
    assert.equal(v.yotei, '—');
    assert.match(v.memo, /^Stripe が 401 を返しました：/);
  });

  it('starts no second refresh while one runs', async () => {
    const page = await open(1400000);
    // the start's second refresh is asked, and over
    await page.clock.runFor(2500);
    await page.evaluate(() => window.__kongetsuHakobu());
    const before = await fake.asked('/v1/subscriptions');
    const disabled = await page.evaluate(() => {
      const b = document.getElementById('gj-kousin');
      b.click();
      const during = [b.disabled, document.getElementById('gj-kousin-when').textContent];
      b.click();
      b.dispatchEvent(new MouseEvent('click'));
      return during;
    });
    assert.deepEqual(disabled, [true, '読み直しています…']);
    await page.waitForFunction(() => !document.getElementById('gj-kousin').disabled);
    assert.equal(await fake.asked('/v1/subscriptions'), before + 1);
  });

  it('shows a product name holding markup as text', async () => {
    const name = '<img src=x onerror="window.__hit=1">講座';
    const page = await open(1400000, null, [name]);
    const r = await page.evaluate(() => ({
      text: document.querySelector('#gj-sub-rows .gj-sub-row span').textContent,
      imgs: document.querySelectorAll('#gj-sub-rows img').length, hit: window.__hit,
    }));
    assert.equal(r.imgs, 0);
    assert.equal(r.hit, undefined);
    assert.ok(r.text.endsWith('　' + name), r.text);
    assert.deepEqual(page.errors, []);
  });

  describe('the note beside 更新する', () => {
    const press = (page) => page.evaluate(() => document.getElementById('gj-kousin').click());
    const note = (page) => page.evaluate(() => {
      const el = document.getElementById('gj-kousin-when');
      return { text: el.textContent, bad: el.classList.contains('bad') };
    });
    const noteReads = (page, wanted) => page.waitForFunction(
      (w) => document.getElementById('gj-kousin-when').textContent === w, wanted);

    // The page at a fixed moment, once the start's two readings are in.
    async function openAt(iso) {
      const page = await env.openPage('/#getsuji', (p) => p.clock.setFixedTime(new Date(iso)));
      await repliesHandled(page, 'stripe_subs_this_month', 2);
      return page;
    }

    it('gives the time of the reading a press made, hours and minutes in two digits', async () => {
      await fake.script({ charges: [], subscriptions: [] });
      await callProgram(env.program, 'stripe_save_key', { secretKey: KEY });
      const page = await openAt('2026-06-20T09:05:00+09:00');
      assert.deepEqual(await note(page), { text: '更新しました（09:05）', bad: false });
      await page.clock.setFixedTime(new Date('2026-06-20T10:07:00+09:00'));
      await press(page);
      await noteReads(page, '更新しました（10:07）');
      assert.equal((await note(page)).bad, false);
    });

    // [what, how the next reading is refused, the note after a press]
    const refusals = [
      ['no key stored', () => callProgram(env.program, 'stripe_delete_key'),
        'サブスクが読めませんでした：Stripe の鍵がまだ入っていません（設定 › つなぐ）'],
      ['a key Stripe refuses', () => callProgram(env.program, 'stripe_save_key', { secretKey: 'sk_test_not_the_fakes_key' }),
        /^サブスクが読めませんでした：Stripe が 401 を返しました：/],
      ['the program refuses the call', (page) => page.route('**/ipc/stripe_subs_this_month', (r) => r.fulfill({
        status: 400, contentType: 'application/json', body: JSON.stringify('データベースを開けませんでした') })),
      '読み直せませんでした：データベースを開けませんでした'],
      ['an answer without its rows', (page) => page.route('**/ipc/stripe_subs_this_month', (r) => r.fulfill({
        status: 200, contentType: 'application/json', body: '{}' })),
      '読み直せませんでした：答えに明細がありません'],
    ];
    for (const [what, refuse, wanted] of refusals) {
      it(`says why a press read nothing: ${what}`, async () => {
        await fake.script({ charges: [], subscriptions: [] });
        await callProgram(env.program, 'stripe_save_key', { secretKey: KEY });
        const page = await openAt('2026-06-20T09:05:00+09:00');
        assert.deepEqual(await note(page), { text: '更新しました（09:05）', bad: false });
        await refuse(page);
        await press(page);
        await page.waitForFunction(() => !document.getElementById('gj-kousin').disabled &&
          !['更新しました（09:05）', '読み直しています…'].includes(document.getElementById('gj-kousin-when').textContent));
        const got = await note(page);
        if (typeof wanted === 'string') assert.equal(got.text, wanted);
        else assert.match(got.text, wanted);
        assert.equal(got.bad, true);
      });
    }

    it('says where it works when the page has no program behind it', async () => {
      const page = await env.openPage('/#getsuji', withoutBridge);
      await page.waitForSelector('#gj-kousin', { state: 'attached' });
      await press(page);
      await noteReads(page, 'AI-Kavo＆経営アプリの中で開いてください');
      assert.equal((await note(page)).bad, true);
      assert.equal(await page.evaluate(() => document.getElementById('gj-kousin').disabled), false);
    });
  });
});
