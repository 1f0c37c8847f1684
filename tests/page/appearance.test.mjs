// Appearance: the colour scheme and its tokens, the type choice, the send
// key, the column grips, and storage that refuses writes.
import assert from 'node:assert/strict';
import { describe, it, before, after, afterEach } from 'node:test';
import { pauseClock, withProgram } from './harness.mjs';

// The colour tokens as the frame's style sheet defines them: [dark, light].
const COLOUR_TOKENS = {
  '--bg': ['#0b0f14', '#ffffff'],
  '--win': ['#10161d', '#fcfcff'],
  '--card': ['#161e27', '#fcfcff'],
  '--card2': ['#1b2530', '#f7f8fc'],
  '--line': ['#223041', '#e3e6f0'],
  '--line2': ['#2c3d52', '#ccd2e4'],
  '--tx': ['#d7e1ea', '#212529'],
  '--sub': ['#8fa1b3', '#505461'],
  '--dim': ['#a0a9b2', '#525764'],
  '--amber': ['#e8b33e', '#7a5e1f'],
  '--good': ['#4cc38a', '#1f6b45'],
  '--bad': ['#e5534b', '#a63f3f'],
  '--info': ['#58a6ff', '#11159f'],
  '--purple': ['#a371f7', '#0a0d6b'],
  '--good-judge': ['#3fb9c4', '#0f7c86'],
  '--tg-off': ['#2c3d52', '#d1d5db'],
  '--tg-on': ['#e8b33e', '#11159f'],
  '--hari-tx': ['#4cc38a', '#137a4f'],
  '--edit-tx': ['#e8b33e', '#7a5218'],
  '--gray-bg': ['rgba(180,190,205,.05)', '#eef1f5'],
  '--gray-bd': ['rgba(180,190,205,.15)', '#d5dae0'],
  '--gray-note-bg': ['rgba(180,190,205,.10)', '#eef1f5'],
  '--gray-note-tx': ['#8fa1b3', '#5a6570'],
  '--link': ['#6ea8ff', '#1a5fd0'],
};
const SYS_FONT = '-apple-system, "Hiragino Sans", "Yu Gothic UI", sans-serif';
const MINCHO_FONT = '"Hiragino Mincho ProN", "Yu Mincho", "YuMincho", serif';

const tokens = (page, names) => page.evaluate((list) => {
  const style = getComputedStyle(document.documentElement);
  return Object.fromEntries(list.map((n) => [n, style.getPropertyValue(n).trim()]));
}, names);
const scheme = (page) => page.evaluate(() => ({
  theme: document.documentElement.getAttribute('data-theme'),
  pref: document.documentElement.dataset.themePref,
  stored: localStorage.getItem('torvanel_haishoku'),
}));
const typeLook = (page) => page.evaluate(() => {
  const root = getComputedStyle(document.documentElement);
  const px = (sel) => getComputedStyle(document.querySelector(sel)).fontSize;
  return {
    font: root.getPropertyValue('--app-font').trim(),
    size: root.getPropertyValue('--app-size').trim(),
    body: getComputedStyle(document.body).fontSize,
    section: px('.screen[data-screen="settings"] .bt'),
    lineHeights: ['--lh-tight', '--lh-num', '--lh-body', '--lh-note'].map((n) => root.getPropertyValue(n).trim()),
    fontOn: [...document.querySelectorAll('.moji-font.on')].map((b) => b.dataset.font),
    sizeOn: [...document.querySelectorAll('.moji-size.on')].map((b) => b.dataset.size),
    sizeLabel: document.getElementById('moji-size-now').textContent,
  };
});

// The appearance boxes stand on the settings screen's page パソコンの設定.
const onPcSettings = async (page) => {
  await page.evaluate(() => window.__snavShow.settings('sosa'));
  return page;
};

// Seeds local storage once for a page (not again on its reloads).
const seed = (entries) => (page) => page.addInitScript((e) => {
  if (sessionStorage.getItem('seeded')) return;
  for (const [k, v] of Object.entries(e)) localStorage.setItem(k, v);
  sessionStorage.setItem('seeded', '1');
}, entries);

describe('colour scheme on a computer that prefers dark', () => {
  const env = withProgram({ before, after, afterEach }, { browser: { colorScheme: 'dark' } });

  it('opens light, follows the computer at once in "auto", and ignores it otherwise', async () => {
    const page = await onPcSettings(await env.openPage('/#settings'));
    assert.deepEqual(await scheme(page), { theme: 'light', pref: 'light', stored: null });
    assert.equal(await page.isChecked('input[name="haishoku"][value="light"]'), true);
    await page.click('text=パソコンの設定に合わせる');
    assert.deepEqual(await scheme(page), { theme: 'dark', pref: 'auto', stored: 'auto' });
    await page.emulateMedia({ colorScheme: 'light' });
    // the media query's change arrives with the next frame
    await page.waitForFunction(() => document.documentElement.getAttribute('data-theme') === 'light');
    assert.deepEqual(await scheme(page), { theme: 'light', pref: 'auto', stored: 'auto' });
    await page.click('text=黒背景の配色');
    assert.deepEqual(await scheme(page), { theme: 'dark', pref: 'dark', stored: 'dark' });
    await page.evaluate(() => { window.__changes = 0; matchMedia('(prefers-color-scheme: dark)').onchange = () => window.__changes++; });
    await page.emulateMedia({ colorScheme: 'dark' });
    await page.waitForFunction(() => window.__changes === 1);
    assert.deepEqual(await scheme(page), { theme: 'dark', pref: 'dark', stored: 'dark' });
    await page.emulateMedia({ colorScheme: 'light' });
    await page.waitForFunction(() => window.__changes === 2);
    assert.deepEqual(await scheme(page), { theme: 'dark', pref: 'dark', stored: 'dark' });
    await page.reload();
    assert.deepEqual(await scheme(page), { theme: 'dark', pref: 'dark', stored: 'dark' });
    assert.equal(await page.isChecked('input[name="haishoku"][value="dark"]'), true);
    assert.deepEqual(page.errors, []);
  });
});

describe('appearance settings', () => {
  const env = withProgram({ before, after, afterEach });

  it('gives every colour token its value in both schemes', async () => {
    for (const [index, mode] of [[0, 'dark'], [1, 'light']]) {
      const page = await env.openPage('/', seed({ torvanel_haishoku: mode }));
      const expected = Object.fromEntries(Object.entries(COLOUR_TOKENS).map(([k, v]) => [k, v[index]]));
      assert.deepEqual(await tokens(page, Object.keys(COLOUR_TOKENS)), expected, mode);
      await page.close();
    }
  });

  it('reads the stored type choice, falling back part by part', async () => {
    const cases = [
      { stored: 'not json', font: SYS_FONT, size: '17px', fontOn: ['sys'], sizeOn: ['17'] },
      { stored: '{"font":"mincho","size":21}', font: MINCHO_FONT, size: '21px', fontOn: ['mincho'], sizeOn: ['21'] },
      { stored: '{"font":"comic","size":19}', font: SYS_FONT, size: '19px', fontOn: ['sys'], sizeOn: ['19'] },
      { stored: '{"font":"hira","size":16}', font: '"Hiragino Sans", "Hiragino Kaku Gothic ProN", sans-serif', size: '17px', fontOn: ['hira'], sizeOn: ['17'] },
      { stored: 'null', font: SYS_FONT, size: '17px', fontOn: ['sys'], sizeOn: ['17'] },
    ];
    for (const c of cases) {
      const page = await onPcSettings(await env.openPage('/#settings', seed({ torvanel_moji: c.stored })));
      const look = await typeLook(page);
      assert.deepEqual([look.font, look.size, look.body, look.fontOn, look.sizeOn, look.sizeLabel],
        [c.font, c.size, c.size, c.fontOn, c.sizeOn, c.size], c.stored);
      await page.close();
    }
  });

  it('changes every text size with the base size, and no line height', async () => {
    const page = await onPcSettings(await env.openPage('/#settings'));
    const before17 = await typeLook(page);
    assert.equal(before17.section, '22.1px');
    await page.click('.moji-size[data-size="21"]');
    await page.click('.moji-font[data-font="mincho"]');
    const after21 = await typeLook(page);
    assert.deepEqual([after21.size, after21.body, after21.section, after21.font], ['21px', '21px', '27.3px', MINCHO_FONT]);
    assert.deepEqual(after21.lineHeights, before17.lineHeights);
    assert.deepEqual(after21.lineHeights, ['1', '1.35', '1.65', '1.8']);
    assert.deepEqual(JSON.parse(await page.evaluate(() => localStorage.getItem('torvanel_moji'))), { font: 'mincho', size: 21 });
  });

  it('switches the send key and tells the advisor through __ENTER_SENDS', async () => {
    const page = await onPcSettings(await env.openPage('/#settings'));
    const state = () => page.evaluate(() => [window.__ENTER_SENDS(), document.getElementById('enter-sends-note').textContent,
      localStorage.getItem('torvanel_enter_sends')]);
    assert.deepEqual(await state(), [false, 'Shift＋Enter で送信 ／ 改行は Enter', null]);
    await page.click('.tg:has(#enter-sends)');
    assert.deepEqual(await state(), [true, 'Enter で送信 ／ 改行は Shift＋Enter', '1']);
    await page.click('.tg:has(#enter-sends)');
    assert.deepEqual(await state(), [false, 'Shift＋Enter で送信 ／ 改行は Enter', '0']);
  });

  it('drags the side bar within 140 to 380 px and a double click brings back 172', async () => {
    const page = await env.openPage('/');
    const width = () => page.evaluate(() => [document.querySelector('.side').getBoundingClientRect().width,
      localStorage.getItem('torvanel_side_w')]);
    const drag = async (toX) => {
      const box = await page.locator('#side-grip').boundingBox();
      const y = box.y + box.height / 2;
      await page.mouse.move(box.x + box.width / 2, y);
      await page.mouse.down();
      await page.mouse.move(toX, y, { steps: 4 });
      assert.equal(await page.evaluate(() => document.body.classList.contains('side-resizing')), true);
      await page.mouse.up();
      assert.equal(await page.evaluate(() => document.body.classList.contains('side-resizing')), false);
    };
    assert.deepEqual(await width(), [172, null]);
    for (const [toX, expected] of [[500, 380], [50, 140], [250, 250]]) {
      await drag(toX);
      assert.deepEqual(await width(), [expected, String(expected)], `to ${toX}`);
    }
    await page.reload();
    assert.deepEqual(await width(), [250, '250']);
    await page.dblclick('#side-grip');
    assert.deepEqual(await width(), [172, '172']);
  });

  it('gives an index built after load its grip within 2 s, and one width to every index', async () => {
    const page = await env.openPage('/#sanbo', (p) => p.clock.install());
    await pauseClock(page);  // only runFor moves it: a loaded machine is slow
    await page.evaluate(() => {
      const nav = document.createElement('div');
      nav.className = 'sb-nav late';
      nav.textContent = '相談の一覧';
      document.querySelector('.screen[data-screen="sanbo"]').appendChild(nav);
    });
    assert.equal(await page.locator('.sb-nav.late > .snav-grip').count(), 0);
    await page.clock.runFor(2000);
    assert.equal(await page.locator('.sb-nav.late > .snav-grip').count(), 1);
    assert.equal(await page.getAttribute('.sb-nav.late > .snav-grip', 'title'), 'つまんで幅を変える（2回押すと元に戻る）');
    const navLeft = (await page.locator('.sb-nav.late').boundingBox()).x;
    const grip = await page.locator('.sb-nav.late > .snav-grip').boundingBox();
    await page.mouse.move(grip.x + grip.width / 2, grip.y + 10);
    await page.mouse.down();
    await page.mouse.move(navLeft + 1000, grip.y + 10, { steps: 3 });
    await page.mouse.up();
    assert.equal(await page.evaluate(() => localStorage.getItem('torvanel_snav_w')), '420');
    assert.equal(Math.round((await page.locator('.sb-nav.late').boundingBox()).width), 420);
  });

  it('keeps every setting working when storage refuses to write', async () => {
    const page = await onPcSettings(await env.openPage('/#settings', (p) => p.addInitScript(() => {
      Storage.prototype.setItem = function () { throw new DOMException('refused', 'QuotaExceededError'); };
    })));
    await page.click('.moji-font[data-font="mincho"]');
    await page.click('.moji-size[data-size="15"]');
    await page.click('text=黒背景の配色');
    await page.click('.tg:has(#enter-sends)');
    const box = await page.locator('#side-grip').boundingBox();
    await page.mouse.move(box.x + 3, box.y + 100);
    await page.mouse.down();
    await page.mouse.move(300, box.y + 100, { steps: 3 });
    await page.mouse.up();
    await page.click('#side-toggle');
    assert.deepEqual(await page.evaluate(() => ({
      font: getComputedStyle(document.documentElement).getPropertyValue('--app-font').trim(),
      size: getComputedStyle(document.body).fontSize,
      theme: document.documentElement.getAttribute('data-theme'),
      enter: window.__ENTER_SENDS(),
      side: getComputedStyle(document.documentElement).getPropertyValue('--side-w').trim(),
      collapsed: document.body.classList.contains('side-off'),
      stored: localStorage.length,
    })), { font: MINCHO_FONT, size: '15px', theme: 'dark', enter: true, side: '300px', collapsed: true, stored: 0 });
    assert.deepEqual(page.errors, []);
  });
});
