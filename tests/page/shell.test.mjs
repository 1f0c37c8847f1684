import assert from 'node:assert/strict';
import { describe, it, before, after, afterEach } from 'node:test';
import { callsAnswered, withProgram } from './harness.mjs';

describe('the page served by the headless shell', () => {
  const env = withProgram({ before, after, afterEach });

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
    assert.deepEqual(await failure('sanbo_history', { incidentId: '5' }),
      { error: 'invalid args `incidentId` for command `sanbo_history`: invalid type: string "5", expected i64', type: 'string' });
    assert.deepEqual(await page.evaluate(() => window.__TORVANEL__.updater.check().catch((e) => e)),
      'Command plugin:updater|check not allowed by ACL');
    assert.deepEqual(await page.evaluate(() => window.__TORVANEL__.log.log({ level: 1, message: 'x' }).catch((e) => e)),
      'Command plugin:log|log not allowed by ACL');
  });

  it('switches start at login through the autostart plug-in', async () => {
    const page = await env.openPage('/');
    const call = (cmd) => page.evaluate((c) => window.__TORVANEL__.invoke(c).then(
      (v) => ({ ok: v }), (e) => ({ error: e })), cmd);
    assert.deepEqual(await call('plugin:autostart|is_enabled'), { ok: false });
    assert.deepEqual(await call('plugin:autostart|enable'), { ok: null });
    assert.deepEqual(await call('plugin:autostart|is_enabled'), { ok: true });
    assert.deepEqual(await call('plugin:autostart|disable'), { ok: null });
    assert.deepEqual(await call('plugin:autostart|is_enabled'), { ok: false });
    assert.deepEqual(await call('plugin:autostart|disable'), { error: 'No such file or directory' });
    assert.deepEqual(await page.evaluate(() => window.__TORVANEL__.autostart.isEnabled()), false);
  });

  it('subscribes to events through the granted listen call', async () => {
    const page = await env.openPage('/');
    const kind = await page.evaluate(() => window.__TORVANEL__.event.listen('update://phase', () => {}).then((u) => typeof u));
    assert.equal(kind, 'function');
  });

  it('delivers an event the page emits to its own listeners', async () => {
    const page = await env.openPage('/');
    const seen = await page.evaluate(async () => {
      const got = [];
      // the stream hands events over in the order they were sent: once a
      // last mark has come, everything sent before it has
      let marked;
      const mark = new Promise((resolve) => { marked = resolve; });
      await window.__TORVANEL__.event.listen('memo://saved', (e) => got.push(e));
      await window.__TORVANEL__.event.listen('memo://mark', () => marked());
      await window.__TORVANEL__.invoke('plugin:event|emit', { event: 'memo://saved', payload: { id: 7, title: 'メモ' } });
      await window.__TORVANEL__.invoke('plugin:event|emit_to',
        { target: 'settings', event: 'memo://saved', payload: 'not for this page' });
      await window.__TORVANEL__.invoke('plugin:event|emit_to', { target: 'main', event: 'memo://saved', payload: 2 });
      await window.__TORVANEL__.invoke('plugin:event|emit', { event: 'memo://mark', payload: null });
      await mark;
      return got;
    });
    assert.deepEqual(seen, [
      { event: 'memo://saved', payload: { id: 7, title: 'メモ' } },
      { event: 'memo://saved', payload: 2 },
    ]);
    assert.deepEqual(page.errors, []);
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

  it('keeps the kind wrap2 was given after the written page has started, and opens the screen of its fragment', async () => {
    const wrap = await env.openPage('/wrap2.html?kind=dev#getsuji');
    // the written page has loaded, decided its data state and set its own kind
    await wrap.waitForFunction(() => document.readyState === 'complete' && window.__DS && window.__DS.state !== 'browser' &&
      document.documentElement.dataset.appKind === 'dev');
    await callsAnswered(wrap, 'app_kind');
    assert.equal(await wrap.evaluate(() => document.documentElement.dataset.appKind), 'dev');
    await wrap.waitForFunction(() => document.querySelector('.screen.active')?.dataset.screen === 'getsuji');
    assert.match(await wrap.evaluate(() => localStorage.getItem('torvanel_doui_20260827')), /^\d+$/);
    assert.deepEqual(wrap.errors, []);
  });

  it('serves the data-entry mock-up, which the page does not link to', async () => {
    const page = await env.openPage('/toriguchi.html');
    assert.equal(await page.title(), 'トルヴァネル データの入り口');
    assert.equal(await page.evaluate(() => document.querySelector('.app-shell')), null, 'not the main page');
    assert.equal(await page.textContent('h1'), 'データの入り口');
    const buttons = await page.$$eval('button', (all) => all.map((b) => b.disabled));
    assert.ok(buttons.length > 0 && buttons.every(Boolean), 'nothing on it works');
    const main = await (await fetch(env.url('/'))).text();
    assert.doesNotMatch(main, /toriguchi/);
    assert.deepEqual(page.errors, []);
  });
});

describe('the version line', () => {
  const env = withProgram({ before, after, afterEach });

  it('shows the version, kind and build stamp from the program', async () => {
    const page = await env.openPage('/');
    await page.waitForFunction(() => document.getElementById('build-stamp').textContent.startsWith('組み立て '));
    assert.equal(await page.textContent('#app-ver'), 'v1.73.28');
    assert.equal(await page.textContent('#app-kind'), '');
    assert.match(await page.textContent('#build-stamp'), /^組み立て \d{1,2}\/\d{1,2} \d\d:\d\d$/);
    assert.equal(await page.getAttribute('#build-stamp', 'title'),
      'この実行ファイルを組み立てた時刻です。アプリを開き直しても変わりません。変わるのは組み立て直したときだけです。');
    assert.equal(await page.getAttribute('#app-ver', 'title'), '押すと、新しい版が出ていないか確かめます。');
  });

  it('says it runs in a browser when there is no bridge', async () => {
    const page = await env.browser.context.newPage();
    // the same page without the injected bridge, as a copy away from the
    // server: its scripts are in the one document
    const html = await (await fetch(`http://127.0.0.1:${env.program.port}/?token=${env.program.token}`)).text();
    const withoutBridge = html.replace(/<script>\(function \(\) \{\nconst TOKEN[\s\S]*?<\/script>/, '');
    assert.match(withoutBridge, /<script data-src="js\/version_line.js">/);
    await page.setContent(withoutBridge);
    assert.equal(await page.evaluate(() => typeof window.__TORVANEL__), 'undefined');
    assert.equal(await page.textContent('#build-stamp'), '（ブラウザ）');
    assert.equal(await page.textContent('#app-ver'), 'v1.73.28');
  });
});
