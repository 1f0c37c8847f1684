// The classification editor and the officer amount on the settings page
// 4 : 2 : 2 : 2 の仕分け, outside the program and inside it.
import assert from 'node:assert/strict';
import { describe, it, before, after, afterEach } from 'node:test';
import { pauseClock, withProgram, withoutBridge } from './harness.mjs';

describe('the classification editor', () => {
  const env = withProgram({ before, after, afterEach });
  const openP6 = async (prepare) => {
    const page = await env.openPage('/#settings', prepare);
    await page.evaluate(() => window.__snavShow.settings('p6'));
    return page;
  };

  it('shows the sample chart outside the program and refuses to save', async () => {
    const page = await openP6(withoutBridge);
    await page.locator('#sw-tbody tr.sw-acc').nth(24).waitFor({ state: 'attached' });
    assert.equal(await page.locator('#sw-tbody tr.sw-acc').count(), 25);
    assert.equal(await page.locator('#ssum-future').textContent(), '8 件');
    assert.equal(await page.locator('#ssum-variable').textContent(), '15 件');
    assert.equal(await page.locator('#ssum-ratio').textContent(), '─');
    await page.locator('#sw-save').click();
    assert.equal(await page.locator('#sw-msg').textContent(), 'AI-Kavo＆経営アプリの中で開くと保存できます');
    // A sub-account of its own kind: the groups close and its mark is gone.
    await page.locator('#sw-tbody tr.sw-acc').filter({ hasText: '支払手数料' }).locator('.sw-mark').click();
    const sub = page.locator('#sw-tbody tr.sw-sub').filter({ hasText: '振込手数料' });
    assert.match(await sub.textContent(), /（親を継承）/);
    await sub.locator('input[value="variable"]').check();
    assert.equal(await page.locator('#ssum-variable').textContent(), '16 件');
    assert.equal(await sub.isHidden(), true);
    assert.doesNotMatch(await sub.textContent(), /（親を継承）/);
    assert.deepEqual(page.errors, []);
  });

  it('stores the officer amount as typed, 50万 as 500,000 and empty as 0', async () => {
    // a save's notice goes 3 s after it: only the test moves the clock on,
    // so that no earlier save's timer takes a later save's notice away
    const page = await openP6((p) => p.clock.install());
    await pauseClock(page);
    // The setup's other fields go back as they were read.
    await page.evaluate(() => window.__TORVANEL__.core.invoke('setup_set', { headcount: 2, katachi: '個人', targetAtmark: 20000000 }));
    const cases = [['500,000', 500000, '500,000'], ['¥500000', 500000, '500,000'], ['50万', 500000, '500,000'], ['', 0, '']];
    for (const [typed, stored, shown] of cases) {
      await page.locator('#sw-yakuin-input').fill(typed);
      const sent = page.waitForRequest((r) => r.url().includes('/ipc/setup_set'));
      await page.locator('#sw-yakuin-save').click();
      assert.deepEqual((await sent).postDataJSON(),
        { headcount: 2, targetAtmark: 20000000, targetBy: null, since: null, katachi: '個人', yakuinHoshuMonthly: stored }, typed);
      await page.locator('#sw-yakuin-msg', { hasText: '保存しました' }).waitFor();
      const rec = await page.evaluate(() => window.__TORVANEL__.core.invoke('setup_get'));
      assert.equal(rec.yakuin_hoshu_monthly, stored, typed);
      assert.equal(rec.headcount, 2);
      assert.equal(await page.locator('#sw-yakuin-input').inputValue(), shown);
    }
    // A stored 0 shows 0 at the next load.
    const next = await openP6();
    await next.waitForFunction(() => document.getElementById('sw-yakuin-input').value !== '');
    assert.equal(await next.locator('#sw-yakuin-input').inputValue(), '0');
  });
});
