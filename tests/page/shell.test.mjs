import assert from 'node:assert/strict';
import { describe, it, before, after } from 'node:test';
import { withProgram } from './harness.mjs';

describe('the page served by the headless shell', () => {
  const env = withProgram({ before, after });

  it('has the bridge before its first script and calls real commands', async () => {
    const page = await env.openPage('/');
    // mihon.js is the page's first script: the bridge must already be there.
    const seenFirst = await page.evaluate(() => typeof window.__TORVANEL__.core.invoke);
    assert.equal(seenFirst, 'function');
    assert.equal(await page.evaluate(() => window.__TORVANEL__.invoke === window.__TORVANEL__.core.invoke), true);
    assert.equal(await page.evaluate(() => window.__TORVANEL__.core.invoke('app_version')), '1.73.28');
    assert.equal(await page.evaluate(() => window.__TORVANEL__.invoke('app_kind', {})), '');
    const questions = await page.evaluate(() => window.__TORVANEL__.invoke('taiwa_questions'));
    assert.equal(questions.length, 33);
    assert.equal(await page.textContent('#app-ver'), 'v1.73.28');
    assert.deepEqual(page.errors, []);
  });

  it('fails refused and unknown calls with the plain error text', async () => {
    const page = await env.openPage('/');
    const failure = (cmd, args) =>
      page.evaluate(([c, a]) => window.__TORVANEL__.invoke(c, a).then(
        (v) => ({ ok: v }), (e) => ({ error: e, type: typeof e })), [cmd, args]);
    assert.deepEqual(await failure('appkind'), { error: 'Command appkind not found', type: 'string' });
    assert.deepEqual(await failure('plugin:updater|check'),
      { error: 'Command plugin:updater|check not allowed by ACL', type: 'string' });
    assert.deepEqual(await failure('plugin:sql|execute', { db: 'sqlite:torvanel.db', query: 'DROP TABLE x' }),
      { error: 'Command execute not found', type: 'string' });
    assert.deepEqual(await failure('sanbo_history', { incidentId: '5' }), { error: 'Command sanbo_history not found', type: 'string' });
    assert.deepEqual(await page.evaluate(() => window.__TORVANEL__.updater.check().catch((e) => e)),
      'Command plugin:updater|check not allowed by ACL');
    assert.deepEqual(await page.evaluate(() => window.__TORVANEL__.log.log({ level: 1, message: 'x' }).catch((e) => e)),
      'Command plugin:log|log not allowed by ACL');
  });

  it('subscribes to events through the granted listen call', async () => {
    const page = await env.openPage('/');
    const kind = await page.evaluate(() => window.__TORVANEL__.event.listen('update://phase', () => {}).then((u) => typeof u));
    assert.equal(kind, 'function');
  });

  it('serves the auxiliary pages, which hand over to the main page', async () => {
    const page = await env.openPage('/_shot.html?t=dark&s=kokyaku');
    await page.waitForURL(/\/index\.html#kokyaku$/);
    assert.equal(await page.evaluate(() => localStorage.getItem('torvanel_haishoku')), 'dark');
    assert.equal(await page.evaluate(() => typeof window.__TORVANEL__), 'object');
    const wrap = await env.openPage('/wrap2?kind=dev');
    await wrap.waitForFunction(() => document.documentElement.dataset.appKind === 'dev');
    assert.equal(await wrap.evaluate(() => typeof window.__TORVANEL__), 'object');
  });
});
