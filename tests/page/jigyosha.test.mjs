// The business-information card of the settings screen: the fiscal month,
// the months left, the calendar step and the months since the start of use,
// from the real page at fixed dates; the line that answers 自分で入力する.
import assert from 'node:assert/strict';
import { describe, it, before, after, afterEach } from 'node:test';
import { withProgram } from './harness.mjs';

describe('the business-information card', () => {
  const env = withProgram({ before, after, afterEach });
  const at = async (iso) => {
    const page = await env.openPage('/#settings', async (p) => {
      await p.evaluate(() => localStorage.setItem('torvanel_settei_group', 'appli'));
      await p.clock.install({ time: new Date(iso) });
    });
    await page.waitForSelector('#jg-start option', { state: 'attached' });
    return page;
  };
  const read = (page) => page.evaluate(() => {
    const t = (id) => document.getElementById(id).textContent;
    return {
      end: t('jg-end'), n: t('jg-n'), left: t('jg-r'), since: t('jg-since-n'), note: t('jg-note'),
      passed: [...document.querySelectorAll('#jg-steps li.passed')].length,
      current: [...document.querySelectorAll('#jg-steps li.current')].map((li) => li.dataset.left),
    };
  });

  for (const [when, start, want] of [
    ['2026-03-15T12:00:00+09:00', '1', { end: '12', n: '3', left: '9', passed: 0, current: [],
      note: '期首から間がありません。残り6ヶ月「数字・妄想」に入ってから切り替わります（あと 3 ヶ月）。' }],
    ['2026-03-15T12:00:00+09:00', '4', { end: '3', n: '12', left: '0', passed: 6, current: [],
      note: '最終月です。行動開始の後半に入っています。' }],
    ['2026-12-01T00:30:00+09:00', '4', { end: '3', n: '9', left: '3', passed: 3, current: ['3'],
      note: 'いまは 残り3ヶ月「儲けの設計図」 の時期です。' }],
  ]) {
    it(`start month ${start} on ${when.slice(0, 10)}`, async () => {
      const page = await at(when);
      await page.selectOption('#jg-start', start);
      const got = await read(page);
      assert.deepEqual({ end: got.end, n: got.n, left: got.left, passed: got.passed, current: got.current, note: got.note }, want);
      assert.equal(JSON.parse(await page.evaluate(() => localStorage.getItem('torvanel_jigyosha'))).startMonth, Number(start));
    });
  }

  it('counts a start of use in the future as month 1, and keeps the stored sample', async () => {
    const page = await at('2026-03-15T12:00:00+09:00');
    await page.fill('#jg-since', '2027-01-10');
    assert.equal((await read(page)).since, '1');
    await page.fill('#jg-since', '2025-04-30');
    assert.equal((await read(page)).since, '12');
    await page.click('.jg-fill[data-fill="sample"]');
    await page.fill('#jg-name', '');
    await page.click('.jg-fill[data-fill="sample"]');
    await page.click('.jg-fill[data-fill="self"]');
    assert.equal(await page.inputValue('#jg-name'), 'ABC商会');
    assert.deepEqual(page.errors, []);
  });

  // [what was there before, the step that put it there, the line, the name shown]
  const OWN = '自分で入力する形にしました。欄を書き換えると、その場で保存されます。';
  const ON_SAMPLE = '自分で入力する形にしました。いまは見本の値が入っています。欄を書き換えると、その場で保存されます。';
  for (const [what, first, line, name] of [
    ['nothing stored', async () => {}, OWN, ''],
    ['the stored sample', (page) => page.click('.jg-fill[data-fill="sample"]'), ON_SAMPLE, 'ABC商会'],
    ['a name of the owner', (page) => page.fill('#jg-name', 'さくら商店'), OWN, 'さくら商店'],
  ]) {
    it(`says what 自分で入力する changed over ${what}`, async () => {
      const page = await at('2026-03-15T12:00:00+09:00');
      await first(page);
      assert.equal(await page.isVisible('#jg-msg'), false);
      await page.click('.jg-fill[data-fill="self"]');
      await page.waitForFunction((w) => document.getElementById('jg-msg').textContent === w, line);
      assert.equal(await page.isVisible('#jg-msg'), true);
      assert.equal(await page.inputValue('#jg-name'), name);
      assert.equal(JSON.parse(await page.evaluate(() => localStorage.getItem('torvanel_jigyosha'))).name, name);
      // the sample's press takes the line away again
      await page.click('.jg-fill[data-fill="sample"]');
      assert.equal(await page.isVisible('#jg-msg'), false);
    });
  }
});
