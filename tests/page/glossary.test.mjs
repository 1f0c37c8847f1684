// Glossary marks on the real page: the earliest term first over passes, at
// most twelve marks per call, the elements never marked, the pop-up's
// place and width, a mark inside a clickable row, and what closes it.
import assert from 'node:assert/strict';
import { describe, it, before, after, afterEach } from 'node:test';
import { withMarkup, withProgram } from './harness.mjs';

const FIXTURES = {
  // the one screen that holds nothing of its own yet, so that its own
  // content neither moves the fixture nor repaints over it
  src: '<div class="bsec" id="g-fix">' +
    '<p id="g-two">＠の次に100円損益を見る</p>' +
    `<p id="g-many">${'＠'.repeat(20)}</p>` +
    '<p id="g-split">DI<b>VUV</b></p>' +
    '<div id="g-skip"><button type="button">＠</button><select><option>＠</option></select><textarea>＠</textarea>' +
    '<svg width="40" height="20"><text x="0" y="15">＠</text><tspan>＠</tspan></svg><code>＠</code>' +
    '<label>粗利 <input value="＠"></label></div>' +
    '<div id="g-row" style="cursor:pointer">この行の粗利を見る</div>' +
    '<div id="g-pos" style="position:fixed;left:0;top:0">固定費</div>' +
    '</div>',
};

// A press where the element stands now, without scrolling it into view first.
async function pressWhereItIs(page, selector) {
  // a screen that was just shown still slides into place; its mark would move under the pop-up
  await page.waitForFunction(() => document.getAnimations().every((a) => a.playState !== 'running'));
  const box = await page.locator(selector).boundingBox();
  await page.mouse.click(box.x + box.width / 2, box.y + box.height / 2);
}
const marks = (page, id) => page.evaluate((i) => [...document.querySelectorAll(`#${i} .tm`)].map((m) => m.dataset.t), id);
// The open pop-up's box, with the box of the mark it belongs to read in the
// same moment.
const popup = (page) => page.evaluate(() => {
  const all = document.querySelectorAll('.tmpop');
  if (all.length === 0) return null;
  const r = all[0].getBoundingClientRect();
  const mark = document.querySelector('#g-pos .tm')?.getBoundingClientRect();
  return {
    count: all.length, title: all[0].querySelector('.tmpop-t').textContent, left: r.left, top: r.top, bottom: r.bottom, width: r.width,
    markTop: mark?.top, markBottom: mark?.bottom, fixtureTop: document.getElementById('g-pos')?.getBoundingClientRect().top,
  };
});

describe('glossary marks', () => {
  const env = withProgram({ before, after, afterEach });
  const open = async (viewport) => {
    const page = await env.openPage('/#src', async (p) => {
      if (viewport) await p.setViewportSize(viewport);
      await withMarkup(FIXTURES)(p);
    });
    await page.waitForFunction(() => document.querySelector('#g-two .tm'));
    return page;
  };
  const show = (page, key) => page.evaluate((k) => window.__goto(k), key);

  it('marks "＠" before "100円損益" and then the rest, 12 marks a call', async () => {
    const page = await open();
    assert.deepEqual(await marks(page, 'g-two'), ['＠', '100円損益']);
    assert.equal(await page.textContent('#g-two'), '＠iの次に100円損益iを見る');
    assert.equal(await page.getAttribute('#g-two .tm > i', 'title'), '＠（アットマーク） — 押すと説明が出ます');
    assert.equal((await marks(page, 'g-many')).length, 12);
    await show(page, 'bunseki');
    await show(page, 'src');
    await page.waitForFunction(() => document.querySelectorAll('#g-many .tm').length > 12);
    assert.equal((await marks(page, 'g-many')).length, 20);
    assert.deepEqual(await marks(page, 'g-split'), [], 'a term split across elements');
    assert.deepEqual(page.errors, []);
  });

  it('leaves buttons, inputs, selects, text areas, code, drawings and pop-ups alone', async () => {
    const page = await open();
    assert.deepEqual(await marks(page, 'g-skip'), ['粗利']);
    await page.click('#g-two .tm >> nth=0');
    assert.equal((await popup(page)).title, '＠（アットマーク）');
    await page.evaluate(() => window.markTerms(document.body));
    assert.equal(await page.locator('.tmpop .tm').count(), 0);
  });

  it('places the pop-up below or above the mark, 240 px wide in a 260 px window', async () => {
    const cases = [
      // [viewport, mark's top, where]
      [{ width: 1280, height: 800 }, 100, 'below'],
      [{ width: 1280, height: 800 }, 740, 'above'],
      [{ width: 1280, height: 220 }, 120, 'below'],
    ];
    for (const [viewport, top, where] of cases) {
      const page = await open(viewport);
      await page.evaluate((t) => { document.getElementById('g-pos').style.top = t + 'px'; document.getElementById('g-pos').style.left = '1200px'; }, top);
      // the fixed fixture stands where it was put only once its screen has slid into place
      await pressWhereItIs(page, '#g-pos .tm');
      const p = await popup(page);
      assert.ok(Math.abs(p.fixtureTop - top) < 1, 'the fixture stands where it was put: ' + JSON.stringify([viewport, top, p]));
      if (where === 'below') assert.ok(Math.abs(p.top - (p.markBottom + 7)) < 1, JSON.stringify([viewport, top, p]));
      else assert.ok(Math.abs(p.bottom - (p.markTop - 7)) < 1, JSON.stringify([viewport, top, p]));
      assert.deepEqual([p.width, p.left + p.width], [340, viewport.width - 12], 'kept 12 px from the right edge');
      await page.close();
    }
    const narrow = await open({ width: 260, height: 600 });
    await narrow.evaluate(() => { document.getElementById('g-pos').style.left = '100px'; document.getElementById('g-pos').style.top = '50px'; });
    await pressWhereItIs(narrow, '#g-pos .tm');
    const p = await popup(narrow);
    assert.deepEqual([p.width, p.left], [240, 12]);
  });

  it('opens from a mark inside a clickable row without triggering the row', async () => {
    const page = await open();
    await page.evaluate(() => {
      window.__rowClicks = 0;
      document.getElementById('g-row').addEventListener('click', () => { window.__rowClicks++; });
    });
    await page.click('#g-row .tm');
    assert.equal((await popup(page)).title, '粗利（あらり）');
    assert.equal(await page.evaluate(() => window.__rowClicks), 0);
    await page.click('#g-row', { position: { x: 5, y: 5 } });
    assert.deepEqual([await popup(page), await page.evaluate(() => window.__rowClicks)], [null, 1], 'a click elsewhere closes it');
    await page.click('#g-row .tm');
    await page.click('#g-two .tm >> nth=1');
    assert.deepEqual([(await popup(page)).count, (await popup(page)).title], [1, '100円損益'], 'another mark opens in its place');
  });

  it('closes on a scroll of the main column, on Escape and on a screen change', async () => {
    const page = await open({ width: 1280, height: 400 });
    await page.evaluate(() => { document.getElementById('g-fix').style.paddingBottom = '2000px'; });
    const closers = [
      ['Escape', () => page.keyboard.press('Escape')],
      ['screen change', () => show(page, 'bunseki').then(() => show(page, 'src'))],
      // last: a click first brings its target back into view, which is a scroll too
      ['scroll', () => page.evaluate(() => { document.querySelector('.main').scrollTop += 40; })],
    ];
    for (const [name, close] of closers) {
      await pressWhereItIs(page, '#g-two .tm >> nth=0');
      assert.notEqual(await popup(page), null, name);
      await close();
      await page.waitForFunction(() => document.querySelectorAll('.tmpop').length === 0);
    }
    await show(page, 'src');
    await page.click('#g-two .tm >> nth=0');
    await page.click('.tmpop .tmgo');
    assert.equal(await popup(page), null);
    assert.deepEqual(await page.evaluate(() => [...document.querySelectorAll('.screen.active')].map((s) => s.dataset.screen)), ['manabi']);
    assert.deepEqual(page.errors, []);
  });
});
