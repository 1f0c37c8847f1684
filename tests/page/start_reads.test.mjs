// What the page asks the program while it starts and as its screens are
// shown, counted by command in the page (the harness's `__calls`), on the
// program's own databases: each reading goes out once at start and is
// shared by every screen that paints from it; the customer screen reads its
// boxes once per show; a saved setup and the timed money reload are read
// anew.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { join } from 'node:path';
import { describe, it, before, after, afterEach } from 'node:test';
import { fillCustomers } from './customer_fixture.mjs';
import { callProgram as call, callCount, callsAnswered, pauseClock, repliesHandled, withProgram } from './harness.mjs';

const OWN = new URL('./fixtures/bunseki_own.sql', import.meta.url).pathname;
const ownFigures = (env) => execFileSync('sqlite3', ['-bail', join(env.program.configDir, 'torvanel.db'), `.read ${OWN}`]);

// Asked more than once at start by design: the monthly card's second run
// 2.5 s after its first, and one event subscription per event name.
const REPEATS = { stripe_subs_this_month: 2, 'plugin:event|listen': Infinity };
// The readings several screens paint from at start.
const SHARED = ['setup_get', 'data_status', 'sample_data_status', 'metrics_money', 'divuv_series', 'app_kind'];
const CUSTOMER_READS = ['kokyaku_status10', 'kokyaku_xray_list', 'kokyaku_xray_get', 'kokyaku_monthly_series', 'kokyaku_bubble'];

const asked = (page) => page.evaluate(() => ({ ...window.__calls.asked }));
const counts = async (page, commands) => {
  const all = await asked(page);
  return commands.map((c) => all[c] || 0);
};
const clickSide = (page, screen) => page.evaluate((s) => document.querySelector(`.side .sitem[data-goto="${s}"]`).click(), screen);

// The start is over once the monthly card has run twice (its second run is
// the start's last timer) and every call asked has been answered.
async function startDone(page) {
  await repliesHandled(page, 'stripe_subs_this_month', 2);
  for (const c of SHARED) await repliesHandled(page, c, 1);
  await callsAnswered(page);
}

const STATES = [
  ['the sample installed', 'sample', (env) => call(env.program, 'sample_data_install')],
  ['the owner\'s figures and customers', 'own', (env) => { ownFigures(env); fillCustomers(env.program.configDir); }],
  ['an empty database', 'empty', () => {}],
];

for (const [what, state, fill] of STATES) {
  describe(`the page's start on ${what}`, () => {
    const env = withProgram({ before, after, afterEach });
    before(() => fill(env));

    it('asks each reading once and shares it among the screens', async () => {
      const page = await env.openPage('/');
      await page.waitForFunction((s) => window.__DS && window.__DS.state === s, state);
      await startDone(page);
      const all = await asked(page);
      assert.deepEqual(Object.entries(all).filter(([c, n]) => n > (REPEATS[c] || 1)), []);
      assert.deepEqual(SHARED.map((c) => all[c]), SHARED.map(() => 1));
      assert.deepEqual(page.errors, []);
    });
  });
}

describe('the customer screen on the owner\'s customers', () => {
  const env = withProgram({ before, after, afterEach });
  before(() => fillCustomers(env.program.configDir));

  it('reads its five boxes once per show, however its start timers and the click fall', async () => {
    // the clock stands from before the page loads: the side bar's click comes
    // before every timer of the screen's start has run
    const page = await env.openPage('/', async (p) => {
      await p.clock.install();
      await pauseClock(p);
    });
    await page.waitForFunction(() => window.__DS && window.__DS.state === 'own');
    for (const round of [1, 2]) {
      if (round === 2) await clickSide(page, 'bunseki');
      await clickSide(page, 'kokyaku');
      await page.clock.runFor(2000);
      await repliesHandled(page, 'kokyaku_xray_get', round);
      await callsAnswered(page, 'kokyaku_');
      assert.deepEqual(await counts(page, CUSTOMER_READS), CUSTOMER_READS.map(() => round), `show ${round}`);
    }
    assert.equal(await page.locator('#kk-xray-pick option').count(), 25);
    assert.deepEqual(page.errors, []);
  });
});

describe('the monthly screen after the officer pay is saved', () => {
  const env = withProgram({ before, after, afterEach });
  before(() => ownFigures(env));
  const note = (page) => page.locator('#gj-yakuin-note').textContent();

  it('paints the saved amount at its next render, and reads the figures and the setup again at the timed reload', async () => {
    const page = await env.openPage('/#getsuji', (p) => p.clock.install({ time: new Date('2026-09-15T10:00:00+09:00') }));
    await startDone(page);
    assert.equal(await note(page), '経費は直近 12ヶ月の平均・役員報酬未設定');
    await page.evaluate(() => { window.goto('settings'); window.__snavShow.settings('p6'); });
    await page.locator('#sw-yakuin-input').fill('400,000');
    await page.locator('#sw-yakuin-save').click();
    await page.locator('#sw-yakuin-msg', { hasText: '保存しました' }).waitFor();
    await page.evaluate(() => { window.goto('getsuji'); window.__renderGetsuji(); });
    await page.waitForFunction(() => document.getElementById('gj-yakuin-note').textContent === '役員報酬 400,000円 込み');

    // the owner's figures change behind the page; the reload paints them
    await call(env.program, 'setup_set', { yakuinHoshuMonthly: 500000 });
    await pauseClock(page);
    const before = await counts(page, ['metrics_money', 'divuv_series', 'setup_get']);
    await page.clock.runFor(60000);
    await page.waitForFunction(() => document.getElementById('gj-yakuin-note').textContent === '役員報酬 500,000円 込み');
    await callsAnswered(page);
    const afterReload = await counts(page, ['metrics_money', 'divuv_series', 'setup_get']);
    assert.deepEqual(afterReload.map((n, i) => n - before[i]), [1, 1, 1]);
    assert.equal((await callCount(page, 'setup_set')).asked, 1);
    assert.deepEqual(page.errors, []);
  });
});
