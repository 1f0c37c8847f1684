// Screen routing: the start screen, the current side item, __LAST_SCREEN,
// one torvanel:screen per change, items with sub-items, the clock across
// midnight and the stored collapse of the side bar.
import assert from 'node:assert/strict';
import { describe, it, before, after, afterEach } from 'node:test';
import { withProgram } from './harness.mjs';

// Every torvanel:screen the page dispatches, from its first script on, and
// the count of fragment changes the page has been told of.
function recordScreens() {
  window.__seenScreens = [];
  document.addEventListener('torvanel:screen', (e) => window.__seenScreens.push(e.detail));
  window.__hashChanges = 0;
  window.addEventListener('hashchange', () => { window.__hashChanges++; });
}

// Runs a step and waits until the page has been told of the fragment change
// the step made, if it made one: the page's own handler of the change runs
// in the same dispatch.
async function settledStep(page, step) {
  const before = await page.evaluate(() => [location.hash, window.__hashChanges]);
  await step();
  await page.waitForFunction(([hash, n]) => location.hash === hash || window.__hashChanges > n, before);
}

const activeScreens = (page) =>
  page.evaluate(() => [...document.querySelectorAll('.screen.active')].map((s) => s.dataset.screen));
const currentItems = (page) =>
  page.evaluate(() => [...document.querySelectorAll('.side .sitem.on')].map((s) => s.textContent.trim()));

describe('screen routing', () => {
  const env = withProgram({ before, after, afterEach });

  it('starts on the screen the fragment names, else on bunseki', async () => {
    const cases = [
      { fragment: '#kokyaku', screen: 'kokyaku', current: ['顧客の計器'] },
      { fragment: '#getsuji', screen: 'getsuji', current: ['月次'] },
      { fragment: '#nope', screen: 'bunseki', current: ['お金・分析'] },
      { fragment: '#', screen: 'bunseki', current: ['お金・分析'] },
      { fragment: '', screen: 'bunseki', current: ['お金・分析'] },
      // both items of the settings screen open a group: neither is current
      { fragment: '#settings', screen: 'settings', current: [] },
    ];
    for (const c of cases) {
      const page = await env.openPage('/' + c.fragment, (p) => p.addInitScript(recordScreens));
      assert.deepEqual(await activeScreens(page), [c.screen], c.fragment);
      assert.deepEqual(await currentItems(page), c.current, c.fragment);
      assert.deepEqual(await page.evaluate(() => window.__seenScreens), [c.screen], c.fragment);
      assert.equal(await page.evaluate(() => location.hash), c.fragment === '#' ? '' : c.fragment, 'the fragment is not rewritten');
      await page.close();
    }
  });

  it('keeps __LAST_SCREEN on the screen the user came from', async () => {
    const page = await env.openPage('/#kokyaku');
    assert.equal(await page.evaluate(() => window.__LAST_SCREEN), 'kokyaku');
    // an item that opens a group of the settings screen without a list of its own
    await page.click('.side .sitem[data-snav="shokai"]');
    assert.deepEqual(await activeScreens(page), ['settings']);
    assert.equal(await page.evaluate(() => location.hash), '#settings');
    assert.equal(await page.evaluate(() => window.__LAST_SCREEN), 'kokyaku');
    await page.evaluate(() => window.__goto('src'));
    assert.deepEqual(await activeScreens(page), ['src']);
    assert.equal(await page.evaluate(() => window.__LAST_SCREEN), 'kokyaku');
    await page.evaluate(() => window.goto('getsuji'));
    assert.equal(await page.evaluate(() => window.__LAST_SCREEN), 'getsuji');
    assert.deepEqual(page.errors, []);
  });

  it('dispatches torvanel:screen exactly once for every change, whatever the route', async () => {
    const page = await env.openPage('/', (p) => p.addInitScript(recordScreens));
    const routes = [
      ['a side item', () => page.click('.side .sitem[data-goto="kokyaku"]'), 'kokyaku'],
      ['__goto', () => page.evaluate(() => window.__goto('getsuji')), 'getsuji'],
      ['a link inside a screen', async () => {
        await page.evaluate(() => {
          const a = document.createElement('a');
          a.id = 'to-manabi';
          a.dataset.goto = 'manabi';
          a.textContent = '学びへ';
          document.querySelector('.screen.active').appendChild(a);
        });
        await page.click('#to-manabi');
      }, 'manabi'],
      ['a fragment set from outside', () => page.evaluate(() => { location.hash = '#yobo'; }), 'yobo'],
      ['the same screen again', () => page.evaluate(() => window.__goto('yobo')), 'yobo'],
    ];
    const expected = ['bunseki'];
    for (const [route, act, screen] of routes) {
      await settledStep(page, act);
      expected.push(screen);
      assert.deepEqual(await page.evaluate(() => window.__seenScreens), expected, route);
      assert.deepEqual(await activeScreens(page), [screen], route);
    }
  });

  it('never changes the screen from an item that holds sub-items', async () => {
    const page = await env.openPage('/#kokyaku', (p) => p.addInitScript(recordScreens));
    await page.evaluate(() => document.querySelector('.side .sitem[data-goto="getsuji"]').classList.add('has-sub'));
    await settledStep(page, () => page.click('.side .sitem[data-goto="getsuji"]'));
    assert.deepEqual(await activeScreens(page), ['kokyaku']);
    assert.deepEqual(await page.evaluate(() => window.__seenScreens), ['kokyaku']);
    assert.equal(await page.evaluate(() => location.hash), '#kokyaku');
  });

  it('shows the local date and time and follows midnight within 30 s', async () => {
    const page = await env.openPage('/', (p) => p.clock.install({ time: new Date('2026-03-31T23:59:50+09:00') }));
    assert.equal(await page.textContent('#shell-date'), '2026年3月31日（火）');
    assert.equal(await page.textContent('#shell-clock'), '23:59');
    await page.clock.runFor(30000);
    assert.equal(await page.textContent('#shell-date'), '2026年4月1日（水）');
    assert.equal(await page.textContent('#shell-clock'), '00:00');
  });

  it('opens collapsed when the collapse was stored, and stores each press', async () => {
    const page = await env.openPage('/', (p) => p.addInitScript(() => {
      if (!sessionStorage.getItem('seeded')) {
        localStorage.setItem('torvanel.sideOff', '1');
        sessionStorage.setItem('seeded', '1');
      }
    }));
    const look = () => page.evaluate(() => {
      const button = document.getElementById('side-toggle');
      const amber = getComputedStyle(document.documentElement).getPropertyValue('--amber').trim();
      const probe = document.createElement('i');
      probe.style.color = amber;
      document.body.appendChild(probe);
      const amberRgb = getComputedStyle(probe).color;
      probe.remove();
      return {
        collapsed: document.body.classList.contains('side-off'),
        sideShown: getComputedStyle(document.querySelector('.side')).display !== 'none',
        expanded: button.getAttribute('aria-expanded'),
        title: button.title,
        amberButton: getComputedStyle(button).color === amberRgb,
        stored: localStorage.getItem('torvanel.sideOff'),
        // every element of the shell is still there
        items: document.querySelectorAll('.side .sitem').length,
        notice: !!document.getElementById('app-updtoast') && !!document.getElementById('acct-pop'),
      };
    });
    assert.deepEqual(await look(), { collapsed: true, sideShown: false, expanded: 'false', title: 'メニューを開く',
      amberButton: true, stored: '1', items: 9, notice: true });
    await page.click('#side-toggle');
    assert.deepEqual(await look(), { collapsed: false, sideShown: true, expanded: 'true', title: 'メニューを畳む',
      amberButton: false, stored: '0', items: 9, notice: true });
    await page.reload();
    assert.equal((await look()).collapsed, false);
  });
});
