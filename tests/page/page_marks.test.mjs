// The page-wide marks: the direction strip that boxes declare in their
// markup and the grey of empty figure cells (the number format of amounts
// is in number_format.test.mjs).
import assert from 'node:assert/strict';
import { describe, it, before, after, afterEach } from 'node:test';
import { pauseClock, withProgram, ownDataState } from './harness.mjs';

// Boxes and cells put in before the page's own scripts look at the document.
const withBoxes = (page) => page.addInitScript(() => {
  document.addEventListener('DOMContentLoaded', () => {
    const main = document.querySelector('main');
    main.insertAdjacentHTML('beforeend',
      '<div class="bsec" id="t-up" data-dir-good="粗利が増える" data-dir-bad="粗利が減る" data-dir-mark="up">' +
      '<div class="bh"><span class="bt">t</span></div><div class="bb"></div></div>' +
      '<div class="bsec" id="t-nobad" data-dir-good="g"><div class="bh"></div></div>' +
      '<div class="bsec" id="t-nohead" data-dir-good="g" data-dir-bad="b"><div class="bb"></div></div>' +
      '<div class="bv"><b class="bn" id="t-cell">─</b><span class="real" id="t-real">12</span></div>');
  });
});

describe('the page-wide marks', () => {
  const env = withProgram({ before, after, afterEach });

  it('puts one strip after the header of each box that declares both sides', async () => {
    const page = await env.openPage('/#kokyaku', ownDataState(withBoxes));
    const strips = await page.evaluate(() => Object.fromEntries(['t-up', 't-nobad', 't-nohead', 'kk-class-box', 'kk-trend-box',
      'kk-xray-box'].map((id) => {
      const box = document.getElementById(id);
      const all = box.querySelectorAll('.dir-strip');
      return [id, all.length === 1 && all[0].previousElementSibling?.classList.contains('bh')
        ? [...all[0].children].map((c) => c.textContent) : all.length];
    })));
    assert.deepEqual(strips, {
      't-up': ['経営が良くなる向き', '▲ 粗利が増える', '', '粗利が減る'],
      't-nobad': 0,
      't-nohead': 0,
      'kk-class-box': ['経営が良くなる向き', '◀ 優良・コツコツが多い', '', '初回・ヨチヨチのまま', 'なぜ？ 学びで見る ›'],
      'kk-trend-box': ['経営が良くなる向き', '◀ 現役が増える', '', '離脱が増える', 'なぜ？ 学びで見る ›'],
      'kk-xray-box': 0,
    });
    await page.click('#kk-class-box .dir-learn');
    await page.waitForFunction(() => window.__LAST_SCREEN === 'manabi');
  });

  it('greys an empty figure cell until a figure is painted in', async () => {
    const page = await env.openPage('/', async (p) => {
      await withBoxes(p);
      await p.clock.install();
    });
    // the cells are looked at again every 1.2 s: only the test moves the clock on
    await pauseClock(page);
    const grey = (id) => page.$eval(`#${id}`, (c) => c.classList.contains('karappo'));
    assert.equal(await grey('t-cell'), true);
    assert.equal(await grey('t-real'), false);
    await page.evaluate(() => { document.getElementById('t-cell').textContent = '1,234'; });
    await page.clock.runFor(1200);
    assert.equal(await grey('t-cell'), false);
    await page.evaluate(() => { document.getElementById('t-real').textContent = ' — '; });
    await page.clock.runFor(1200);
    assert.equal(await grey('t-real'), true);
  });

});
