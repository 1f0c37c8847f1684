// The advisor's cards against the real program: the data-consistency band
// of the advisor screen, the strategy card and the call-name field of the
// settings screen; and the partner program's copy button there.
import assert from 'node:assert/strict';
import { describe, it, before, after, afterEach } from 'node:test';
import { fillCustomers } from './customer_fixture.mjs';
import { callsAnswered, pauseClock, withProgram } from './harness.mjs';

describe('the data-consistency band', () => {
  const env = withProgram({ before, after, afterEach });
  // The band reads its snapshot at start and again a moment after the
  // advisor screen is shown: the clock is moved past that moment, and every
  // reading is answered and painted.
  const open = async () => {
    const page = await env.openPage('/#sanbo', (p) => p.clock.install());
    await pauseClock(page);
    await page.clock.runFor(200);
    await callsAnswered(page, 'sanbo_seigousei_snapshot');
    return page;
  };

  it('stays hidden on an empty database and stores nothing', async () => {
    const page = await open();
    await page.waitForSelector('#ai-tabs .sb-row.ai');
    assert.equal(await page.isHidden('#seigousei'), true);
    assert.equal(await page.evaluate(() => localStorage.getItem('torvanel_seigousei_snapshot_v1')), null);
  });

  it('shows the counts of the real database, escaped, and marks a change for 3 s', async () => {
    fillCustomers(env.program.configDir);
    const page = await open();
    await page.waitForSelector('#seigousei:not([hidden])');
    const rows = await page.$$eval('#seigousei-rows > span', (els) => els.map((e) => e.textContent));
    assert.equal(rows[0], '顧客の名簿にいる方');
    assert.equal(rows[1], '25 人');
    assert.equal(rows.at(-2), '商品マスターに登録されている商品');
    assert.ok((await page.textContent('#seigousei-foot')).startsWith('更新 '));
    assert.equal(await page.isHidden('#seigousei-flag'), true);
    const snapshot = await page.evaluate(() => window.__TORVANEL__.core.invoke('sanbo_seigousei_snapshot', {}));
    await page.evaluate((s) => window.__seigousei_render__({ ...s, n_pay: 1234567, n_pay_unmatched: 2, n_pay_matched: 1234565,
      sum_pay_unmatched: 5000, latest_pay: '<b>2024-03-31</b>', max_customer_month: '2024-03-01', gap_days_pay_vs_month: 30 }), snapshot);
    assert.equal(await page.isVisible('#seigousei-flag'), true);
    assert.equal(await page.evaluate(() => document.getElementById('seigousei').classList.contains('updated')), true);
    const kui = await page.$$eval('#seigousei-kui-ul li', (els) => els.map((e) => e.textContent));
    assert.ok(kui[0].startsWith('決済台帳は 1,234,567 件ありますが、顧客と紐づいているのは 1,234,565 件です。'), kui[0]);
    assert.equal(kui[1], '決済の最新は <b>2024-03-31</b> ですが、顧客月別購入の記録は 2024-03-01 で止まっています （30日ぶんの差）。');
    assert.equal(await page.locator('#seigousei-kui-ul b').count(), 0);
    await page.clock.runFor(3000);
    assert.equal(await page.isHidden('#seigousei-flag'), true);
    assert.deepEqual(page.errors, []);
  });
});

describe('the strategy card and the call name', () => {
  const env = withProgram({ before, after, afterEach });
  const onAccount = (group) => async (p) => { await p.evaluate((g) => localStorage.setItem('torvanel_settei_group', g), group); };

  it('paints the stance from the back end and sets each half alone', async () => {
    const page = await env.openPage('/#settings', onAccount('tachii'));
    await page.waitForFunction(() => document.getElementById('sr-status').textContent !== '読み込んでいます…');
    assert.equal(await page.textContent('#sr-status'), '打ち手の向きはまだ決まっていません。会計をつなぐと＠が出て、自動で決まります。');
    assert.deepEqual(await page.$$eval('#senryaku .sr-btn.on', (els) => els.map((e) => e.dataset.move || e.dataset.cpf)), ['auto']);
    const set = page.waitForRequest(/\/ipc\/stance_set$/);
    await page.evaluate(() => document.querySelector('#sr-cpf [data-cpf="F"]').click());
    assert.deepEqual(JSON.parse((await set).postData()), { cpf: 'F' });
    await page.waitForSelector('#sr-cpf [data-cpf="F"].on', { state: 'attached' });
    await page.evaluate(() => document.querySelector('#sr-move [data-move="tate"]').click());
    await page.waitForSelector('#sr-move [data-move="tate"].on', { state: 'attached' });
    assert.equal(await page.textContent('#sr-status'), '今は 縦移動（単価を上げる・客を選ぶ）　── 設定で手で選んだ向き');
    assert.deepEqual(await page.$$eval('#senryaku .sr-btn.on', (els) => els.map((e) => e.dataset.move || e.dataset.cpf)), ['F', 'tate']);
  });

  it('saves the call name trimmed, refuses one too long and loads it back', async () => {
    const page = await env.openPage('/#settings', onAccount('appli'));
    await page.waitForSelector('#acct-call-name');
    const save = async (text) => {
      await page.evaluate((t) => {
        document.getElementById('acct-call-name').value = t;
        document.getElementById('acct-call-name-save').click();
      }, text);
      await page.waitForFunction(() => !document.getElementById('acct-call-name-msg').hidden &&
        !document.getElementById('acct-call-name-save').disabled);
      return page.evaluate(() => [document.getElementById('acct-call-name-msg').textContent, document.getElementById('acct-call-name-msg').className]);
    };
    assert.deepEqual(await save('  山本さん　'), ['保存しました。次に話しかけたときから「山本さん」で呼ばれます。', 'yb-msg good']);
    assert.deepEqual(await save('あ'.repeat(81)), ['呼び名は80文字までにしてください', 'yb-msg bad']);
    assert.equal(await page.evaluate(() => window.__TORVANEL__.core.invoke('auth_call_name_get', {})), '山本さん');
    assert.equal(await page.textContent('#acct-call-name-save'), '保存');
    // the card reads the stored name when it comes into view
    const again = await env.openPage('/#settings', onAccount('appli'));
    await again.locator('#yobina').scrollIntoViewIfNeeded();
    await again.waitForFunction(() => document.getElementById('acct-call-name').value === '山本さん');
    assert.deepEqual(await save('　'), ['呼び名を空にしました。', 'yb-msg good']);
  });
});

describe('the partner program\'s copy button', () => {
  const env = withProgram({ before, after, afterEach });
  afterEach(() => env.browser.context.clearPermissions());

  // [what, the page's preparation, what happens before the press, the line]
  const cases = [
    ['the clipboard takes the link', (p) => p.context().grantPermissions(['clipboard-read', 'clipboard-write']), null, 'コピーしました'],
    ['the clipboard refuses it', (p) => p.addInitScript(() => {
      navigator.clipboard.writeText = () => Promise.reject(new DOMException('Write permission denied.', 'NotAllowedError'));
    }), null, 'コピーできませんでした（クリップボードが使えません）'],
    ['there is no clipboard', (p) => p.addInitScript(() => {
      Object.defineProperty(Navigator.prototype, 'clipboard', { get: () => undefined });
    }), null, 'コピーできませんでした（クリップボードが使えません）'],
    ['there is nothing to copy', null, (page) => page.evaluate(() => { document.getElementById('sk-url-set').value = ''; }),
      'コピーするものがありません'],
  ];
  for (const [what, prepare, first, line] of cases) {
    it(`answers beside itself when ${what}`, async () => {
      const page = await env.openPage('/#settings', async (p) => {
        await p.evaluate(() => localStorage.setItem('torvanel_settei_group', 'shokai'));
        if (prepare) await prepare(p);
      });
      await page.waitForSelector('#sk-copy-set', { state: 'visible' });
      if (first) await first(page);
      assert.equal(await page.textContent('#sk-copy-note'), '');
      await page.click('#sk-copy-set');
      await page.waitForFunction((w) => document.getElementById('sk-copy-note').textContent === w, line);
      assert.equal(await page.isVisible('#sk-copy-note'), true);
      if (line === 'コピーしました') {
        assert.equal(await page.evaluate(() => navigator.clipboard.readText()), await page.inputValue('#sk-url-set'));
      }
      assert.deepEqual(page.errors, []);
    });
  }
});
