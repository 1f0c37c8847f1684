// The update notice against the real program, whose updates come from the
// fake update host: the offer, "×", the schedule's 60 s gate, the manual
// check's answers, and an install's progress and failure.
import assert from 'node:assert/strict';
import { describe, it, before, after, afterEach } from 'node:test';
import { callCount, callsAnswered, pauseClock, withProgram } from './harness.mjs';
import { installedCopy, startUpdateHost } from './update_host.mjs';

const BADGE_TIP = '押すと落として入れ替え、いったん閉じて開き直します。書きかけがあれば先に済ませてください。';

const notice = (page) => page.evaluate(() => {
  const $ = (id) => document.getElementById(id);
  const progress = $('app-updprogress');
  return {
    notice: !$('app-updtoast').hidden,
    title: document.querySelector('#app-updtoast .ut-t').textContent,
    badge: $('app-upd').textContent,
    entry: !$('ap-upd').hidden,
    entryLabel: $('ap-upd-t').textContent,
    mark: $('acct-av').classList.contains('has-upd'),
    progress: progress && !progress.hidden ? progress.textContent : null,
  };
});
const message = (page) => page.evaluate(() => {
  const m = document.getElementById('app-updmsg');
  return m.hidden ? null : m.textContent;
});

// Counts the page's update checks as they leave it, and waits for the
// answer of the next one to be painted.
function watchChecks(page) {
  const seen = { count: 0 };
  page.on('request', (r) => { if (r.url().includes('/ipc/update_check')) seen.count++; });
  seen.answered = async (act) => {
    const { handled } = await callCount(page, 'update_check');
    await act();
    // a reply has come since, and no check is still out
    await page.waitForFunction((n) => {
      const asked = window.__calls.asked.update_check || 0, done = window.__calls.handled.update_check || 0;
      return done > n && done === asked;
    }, handled);
  };
  // the checks the page has sent, as it notes them itself: a check is sent
  // in the same turn as the event or timer that asks for it
  seen.sent = async () => (await callCount(page, 'update_check')).asked;
  return seen;
}

const pressVersionLine = async (page) => {
  if (await page.isHidden('#acct-pop')) await page.click('#acct-btn');
  await page.click('#app-ver');
};
const focus = (page) => page.evaluate(() => window.dispatchEvent(new Event('focus')));

describe('the update notice', () => {
  let host;
  let copy;
  const env = withProgram({ before, after, afterEach }, {
    program: async () => {
      host = await startUpdateHost();
      copy = installedCopy();
      return [{ TORVANEL_UPDATE_ENDPOINT: host.origin + '/latest.json', TORVANEL_UPDATE_PUBKEY: host.pubkey }, copy.exe];
    },
  });
  after(async () => {
    await host?.stop();
    copy?.remove();
  });
  // The page's clock stands still from the start: only the test moves it on.
  const open = async () => {
    const page = await env.openPage('/', async (p) => {
      await p.clock.install();
      await pauseClock(p);
    });
    return { page, checks: watchChecks(page) };
  };

  it('offers a newer version 6 s after load, with the notes in the tooltip', async () => {
    await host.offer('1.73.29', { notes: '表の並びを直しました' });
    const { page, checks } = await open();
    assert.equal((await notice(page)).notice, false);
    await checks.answered(() => page.clock.runFor(6000));
    assert.equal(checks.count, 1);
    assert.deepEqual(await notice(page), {
      notice: true, title: '新しい版 v1.73.29 があります', badge: 'v1.73.29 に入れ替える',
      entry: true, entryLabel: '新しい版 v1.73.29 に入れ替える', mark: true, progress: null,
    });
    assert.equal(await page.getAttribute('#app-upd', 'title'), BADGE_TIP + '\n\n表の並びを直しました');
    assert.equal(await message(page), null, 'a scheduled check says nothing in the top bar');
    assert.deepEqual(page.errors, []);
  });

  it('checks on focus only when the last check is 60 s old', async () => {
    await host.offer('1.73.29');
    const { page, checks } = await open();
    await checks.answered(() => page.clock.runFor(6000));
    await page.clock.runFor(30000);
    await focus(page);
    assert.equal(await checks.sent(), 1, 'focus 30 s after a check');
    assert.equal(checks.count, 1, 'focus 30 s after a check');
    await page.clock.runFor(31000);
    await checks.answered(() => focus(page));
    assert.equal(checks.count, 2, 'focus 61 s after a check');
    await focus(page);
    await page.evaluate(() => document.dispatchEvent(new Event('visibilitychange')));
    assert.equal(await checks.sent(), 2, 'focus right after a check');
    assert.equal(checks.count, 2, 'focus right after a check');
    // the 30-minute check resets the gate
    await checks.answered(() => page.clock.runFor(1800000 - 67000));
    assert.equal(checks.count, 3);
  });

  it('keeps a version put aside with "×" from silent checks, not from the version line', async () => {
    await host.offer('1.73.29');
    const { page, checks } = await open();
    await checks.answered(() => page.clock.runFor(6000));
    await page.click('#app-updx');
    assert.equal(await page.evaluate(() => localStorage.getItem('torvanel_upd_later')), '1.73.29');
    assert.deepEqual(await notice(page), {
      notice: false, title: '新しい版 v1.73.29 があります', badge: 'v1.73.29 に入れ替える',
      entry: true, entryLabel: '新しい版 v1.73.29 に入れ替える', mark: true, progress: null,
    });
    await page.clock.runFor(61000);
    await checks.answered(() => focus(page));
    assert.equal((await notice(page)).notice, false, 'the same version on a silent check');
    await checks.answered(() => pressVersionLine(page));
    assert.equal((await notice(page)).notice, true, 'a press on the version line shows it again');
    await page.click('.main');  // closes the corner menu, which lies over the notice
    assert.equal(await page.isHidden('#acct-pop'), true);
    await page.click('#app-updx');
    await host.offer('1.73.30');
    await page.clock.runFor(61000);
    await checks.answered(() => focus(page));
    assert.deepEqual(await notice(page), {
      notice: true, title: '新しい版 v1.73.30 があります', badge: 'v1.73.30 に入れ替える',
      entry: true, entryLabel: '新しい版 v1.73.30 に入れ替える', mark: true, progress: null,
    });
  });

  it('answers a manual check in the top bar for 4 s', async () => {
    const cases = [
      { name: 'nothing newer', set: () => host.manifest(200, '{"version":"1.73.27","notes":""}'), text: '今の版が最新です。' },
      { name: 'an empty update host', set: () => host.manifest(204), text: '今の版が最新です。' },
      // the check's answer carries an error: the host was not reached
      { name: 'a failing update host', set: () => host.manifest(500, 'down'), text: '置き場に届きませんでした。' },
      { name: 'a manifest that does not read', set: () => host.manifest(200, 'not json'), text: '置き場に届きませんでした。' },
      { name: 'a failed call', route: true, set: () => host.manifest(204), text: '置き場に届きませんでした。' },
    ];
    for (const c of cases) {
      await c.set();
      const { page, checks } = await open();
      // the check waits here until its "checking" line has been seen
      let letGo;
      const held = new Promise((resolve) => { letGo = resolve; });
      await page.route('**/ipc/update_check', async (r) => {
        await held;
        if (c.route) await r.fulfill({ status: 400, body: '"壊れた答え"' });
        else await r.continue();
      });
      await page.click('#acct-btn');
      await page.click('#app-ver');
      assert.equal(await message(page), '確かめています…', c.name);
      await checks.answered(async () => letGo());
      assert.equal(await message(page), c.text, c.name);
      await page.clock.runFor(3500);
      assert.equal(await message(page), c.text, c.name);
      await page.clock.runFor(600);
      assert.equal(await message(page), null, c.name);
      // a scheduled check with the same answer stays silent
      await checks.answered(() => page.clock.runFor(6000));
      assert.equal(await message(page), null, c.name);
      await page.close();
    }
  });

  it('withdraws an offer when a later check has none', async () => {
    await host.offer('1.73.29');
    const { page, checks } = await open();
    await checks.answered(() => page.clock.runFor(6000));
    await host.manifest(200, '{"version":"1.73.28","notes":""}');
    await checks.answered(() => pressVersionLine(page));
    const after = await notice(page);
    assert.deepEqual([after.notice, after.entry, after.mark], [false, false, false]);
    assert.equal(await page.isHidden('#app-upd'), true);
    assert.equal(await message(page), '今の版が最新です。');
  });

  it('installs from the badge, paints the progress and the back end\'s failure', async () => {
    await host.offer('1.73.29', { size: 1048576, hold: 524288 });
    const { page, checks } = await open();
    let installs = 0;
    page.on('request', (r) => { if (r.url().includes('/ipc/update_install')) installs++; });
    await checks.answered(() => page.clock.runFor(6000));
    await page.click('#app-upd');
    assert.equal(await page.getAttribute('#app-upd', 'aria-busy'), 'true');
    assert.equal(await page.textContent('#app-upd'), '入れ替えています…');
    await page.waitForFunction(() => document.getElementById('app-updprogress')?.textContent === '落としています…　50%（0.5 / 1.0 MB）');
    await page.click('#app-upd');  // busy: nothing happens
    await page.click('#acct-btn');
    await page.click('#ap-upd');  // the corner entry presses the badge: still busy
    assert.equal(await page.isHidden('#acct-pop'), true);
    await host.release();
    await page.waitForFunction(() => document.getElementById('app-upd').getAttribute('aria-busy') === null);
    const failure = await page.getAttribute('#app-upd', 'title');
    assert.equal(failure, 'invalid updater binary format');
    assert.equal(await page.textContent('#app-upd'), '入れ替えられませんでした　もう一度');
    assert.equal((await notice(page)).progress, '入れ替えられませんでした：' + failure);
    assert.equal(installs, 1);
    assert.deepEqual(page.errors, []);
  });

  it('shows an install of unknown size in mebibytes alone', async () => {
    await host.offer('1.73.29', { size: 1048576, mode: 'chunked', hold: 524288 });
    const { page, checks } = await open();
    await checks.answered(() => page.clock.runFor(6000));
    await page.click('#app-upd');
    await page.waitForFunction(() => document.getElementById('app-updprogress')?.textContent === '落としています…　0.5 MB');
    await host.release();
    await page.waitForFunction(() => document.getElementById('app-upd').getAttribute('aria-busy') === null);
  });

  it('paints every phase and progress the back end sends', async () => {
    await host.manifest(204);
    const { page } = await open();
    const send = (event, payload) => page.evaluate(([e, p]) =>
      window.__TORVANEL__.invoke('plugin:event|emit', { event: e, payload: p }), [event, payload]);
    // The page's own listeners are in place; a listener of the test's, on the
    // same events, notes every event as the page is handed it. The stream
    // brings earlier tests' events first, and a mark sent now comes after
    // them: the events heard after it are this test's.
    await callsAnswered(page, 'plugin:event|listen');
    await page.evaluate(async () => {
      window.__heard = [];
      const hear = (e) => window.__heard.push(e.event);
      for (const name of ['update://phase', 'update://progress', 'test://mark']) await window.__TORVANEL__.event.listen(name, hear);
    });
    await send('test://mark', null);
    await page.waitForFunction(() => window.__heard.includes('test://mark'));
    let heard = await page.evaluate(() => window.__heard.length);
    const cases = [
      ['update://phase', 'check', '新しい版を確かめています…'],
      ['update://phase', 'download', '落としています…'],
      ['update://progress', { downloaded: 0, total: null }, '落としています…　0.0 MB'],
      ['update://progress', { downloaded: 524288, total: 1048576 }, '落としています…　50%（0.5 / 1.0 MB）'],
      ['update://progress', { downloaded: 1, total: 8 }, '落としています…　13%（0.0 / 0.0 MB）'],
      ['update://progress', { downloaded: 2097152, total: 1048576 }, '落としています…　100%（2.0 / 1.0 MB）'],
      ['update://progress', {}, '落としています…　0.0 MB'],
      ['update://phase', 'error:署名が合いません', '入れ替えられませんでした：署名が合いません'],
      ['update://phase', 'something else', '入れ替えられませんでした：署名が合いません'],
      ['update://phase', 'restart', '入れ替わりました。立ち上げ直します…'],
    ];
    for (const [event, payload, text] of cases) {
      await send(event, payload);
      await page.waitForFunction((n) => window.__heard.length >= n, ++heard);
      assert.equal((await notice(page)).progress, text, JSON.stringify(payload));
    }
    assert.equal(await page.evaluate(() => [window.fmtMB(0), window.fmtMB(1572864), window.fmtMB(104857)]).then((v) => v.join()),
      '0.0,1.5,0.1');
  });
});
