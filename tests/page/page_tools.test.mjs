// The page-wide file pickers, trend marks and chart zoom in the real page.
import assert from 'node:assert/strict';
import { describe, it, before, after, afterEach } from 'node:test';
import { ownDataState, withProgram } from './harness.mjs';

describe('the page-wide tools', () => {
  const env = withProgram({ before, after, afterEach });

  it('puts a Japanese picker before every file input and keeps its own handler', async () => {
    const page = await env.openPage('/', (p) => p.addInitScript(() => {
      document.addEventListener('DOMContentLoaded', () => {
        for (const [id, multiple] of [['one-file', false], ['many-files', true]]) {
          const input = document.createElement('input');
          input.type = 'file';
          input.id = id;
          input.multiple = multiple;
          input.addEventListener('change', () => { window.__changed = (window.__changed || 0) + 1; });
          document.body.appendChild(input);
        }
      });
    }));
    await page.waitForSelector('#many-files + .fp-btn');
    assert.equal(await page.textContent('#one-file + .fp-btn'), 'ファイルを選ぶ');
    assert.equal(await page.textContent('#many-files + .fp-btn'), 'ファイルを選ぶ（何枚でも）');
    assert.equal(await page.textContent('#one-file + .fp-btn + .fp-name'), 'まだ選んでいません');
    assert.equal(await page.isHidden('#one-file'), true);
    const file = (name) => ({ name, mimeType: 'text/csv', buffer: Buffer.from('a,b\n') });
    await page.setInputFiles('#one-file', [file('顧客.csv')]);
    await page.setInputFiles('#many-files', [file('a.csv'), file('b.csv'), file('c.csv')]);
    assert.equal(await page.textContent('#one-file + .fp-btn + .fp-name'), '顧客.csv');
    assert.equal(await page.textContent('#many-files + .fp-btn + .fp-name'), '3 枚を選びました');
    assert.equal(await page.evaluate(() => window.__changed), 2);
    const chooser = page.waitForEvent('filechooser');
    await page.click('#one-file + .fp-btn');
    assert.equal((await chooser).isMultiple(), false);
  });

  it('marks a figure once, by its trend, and hides an empty mark', async () => {
    const page = await env.openPage('/');
    const marks = await page.evaluate(() => {
      window.__trend('no-such-figure', '+3', true);
      const figure = document.createElement('b');
      figure.id = 'fig';
      document.body.appendChild(figure);
      const seen = [];
      for (const [text, improved] of [['+3%', true], ['-2%', false], ['±0', null], ['', true]]) {
        window.__trend('fig', text, improved);
        const mark = figure.nextElementSibling;
        seen.push([mark.className, mark.textContent, mark.hidden, document.querySelectorAll('.trend-mark').length]);
      }
      return seen;
    });
    assert.deepEqual(marks, [
      ['trend-mark ok', '+3%', false, 1], ['trend-mark ng', '-2%', false, 1],
      ['trend-mark flat', '±0', false, 1], ['trend-mark ok', '', true, 1],
    ]);
    assert.deepEqual(page.errors, []);
  });

  it('opens the moving-average chart larger, and closes it by a press outside or Escape', async () => {
    const page = await env.openPage('/#bunseki', ownDataState());
    await page.waitForFunction(() => document.querySelectorAll('#mv-chart polyline').length > 0 && window.__snavShow?.bunseki);
    await page.evaluate(() => window.__snavShow.bunseki('idou'));
    const wrap = page.locator('.chart-zoom:has(> #mv-chart)');
    assert.equal(await wrap.getAttribute('title'), '押すと大きく表示します');
    assert.equal(await wrap.evaluate((e) => getComputedStyle(e).cursor), 'zoom-in');
    // The key listeners the page adds and removes from here on.
    await page.evaluate(() => {
      const live = window.__keyListeners = new Set();
      const add = document.addEventListener, remove = document.removeEventListener;
      document.addEventListener = function (type, fn, o) { if (type === 'keydown') live.add(fn); return add.call(this, type, fn, o); };
      document.removeEventListener = function (type, fn, o) { if (type === 'keydown') live.delete(fn); return remove.call(this, type, fn, o); };
    });
    await page.click('#mv-tabs [data-mv-range="12"]');
    assert.equal(await page.locator('.cz-overlay').count(), 0);
    const original = () => page.$eval('#mv-chart', (svg) => [svg.outerHTML, svg.parentElement.className, svg.getBoundingClientRect().width]);
    const before = await original();

    const opened = async () => {
      await wrap.click();
      await page.waitForSelector('.cz-overlay .cz-card > svg');
      return page.evaluate(() => {
        const overlay = document.querySelector('.cz-overlay');
        const card = overlay.querySelector('.cz-card');
        const copy = card.querySelector(':scope > svg');
        const hint = card.querySelector('.cz-hint').getBoundingClientRect();
        const box = card.getBoundingClientRect();
        return {
          background: getComputedStyle(overlay).backgroundColor, level: getComputedStyle(overlay).zIndex,
          ids: overlay.querySelectorAll('[id]').length,
          attrs: ['id', 'width', 'height'].filter((a) => copy.hasAttribute(a)),
          lines: copy.querySelectorAll('polyline').length === document.querySelectorAll('#mv-chart polyline').length,
          legend: card.querySelector('.chart-legend')?.textContent === document.querySelector('.chart-zoom .chart-legend').textContent,
          hint: card.querySelector('.cz-hint').textContent,
          hintAtBottomRight: box.right - hint.right < 20 && box.bottom - hint.bottom < 20,
          copyWidth: copy.getBoundingClientRect().width, cardWidth: box.width, windowWidth: innerWidth,
          keyListeners: window.__keyListeners.size,
        };
      });
    };
    const shown = await opened();
    assert.equal(shown.background, 'rgba(0, 0, 0, 0.78)');
    assert.equal(shown.level, '9999');
    assert.equal(shown.ids, 0);
    assert.deepEqual(shown.attrs, []);
    assert.equal(shown.lines, true);
    assert.equal(shown.legend, true);
    assert.equal(shown.hint, '外側を押すか Esc で閉じます');
    assert.equal(shown.hintAtBottomRight, true);
    assert.ok(shown.cardWidth <= Math.min(shown.windowWidth * 0.94, 1400) + 1, JSON.stringify(shown));
    assert.ok(shown.copyWidth > before[2] && shown.copyWidth > shown.cardWidth * 0.9, JSON.stringify(shown));
    assert.equal(shown.keyListeners, 1);

    await page.click('.cz-card > svg');
    assert.equal(await page.locator('.cz-overlay').count(), 1);
    await page.mouse.click(4, 4);
    assert.equal(await page.locator('.cz-overlay').count(), 0);
    assert.equal(await page.evaluate(() => window.__keyListeners.size), 0);

    assert.equal((await opened()).keyListeners, 1);
    await page.keyboard.press('Escape');
    assert.equal(await page.locator('.cz-overlay').count(), 0);
    assert.equal(await page.evaluate(() => window.__keyListeners.size), 0);
    await page.keyboard.press('Escape');
    assert.equal(await page.locator('.cz-overlay').count(), 0);
    assert.deepEqual(await original(), before);
    assert.deepEqual(page.errors, []);
  });
});
