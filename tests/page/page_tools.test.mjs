// The page-wide file pickers and trend marks in the real page.
import assert from 'node:assert/strict';
import { describe, it, before, after, afterEach } from 'node:test';
import { withProgram } from './harness.mjs';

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
});
