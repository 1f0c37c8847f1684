// The glossary pop-up on the data check screen, for a term that stands below
// the screen's own rows: the pop-up stays open beside its mark through the
// scroll events that do not move the mark, and still closes on one that does.
import assert from 'node:assert/strict';
import { describe, it, before, after, afterEach } from 'node:test';
import { withMarkup, withProgram } from './harness.mjs';

const FIXTURES = {
  tenken: '<div class="bsec" id="g-below" style="padding-bottom:1500px"><p id="g-term">この月の粗利を見る</p></div>',
};
const MARK = '#g-term .tm';

// The open pop-up's box and the mark's, or null when none is open.
const boxes = (page) => page.evaluate((sel) => {
  const pop = document.querySelector('.tmpop');
  if (!pop) return null;
  const p = pop.getBoundingClientRect();
  const m = document.querySelector(sel).getBoundingClientRect();
  return { popTop: p.top, markBottom: m.bottom };
}, MARK);
// Counts the scroll events from now on, each once the glossary's own handler
// of it has run (a handler added later on the same node runs after it); a
// scroll's events are sent with the next frame after it.
const countScrolls = (page) => page.evaluate(() => {
  window.__scrolls = 0;
  document.addEventListener('scroll', () => { window.__scrolls++; }, true);
});
const scrolled = (page) => page.waitForFunction(() => window.__scrolls > 0);
// Scrolls the main column to put the mark at the top, once its scroll event has gone round.
const scrollToMark = (page) => page.evaluate((sel) => new Promise((resolve) => {
  document.addEventListener('scroll', () => resolve(), { capture: true, once: true });
  document.querySelector(sel).scrollIntoView({ block: 'start' });
}), MARK);
// A press where the mark stands now, without scrolling it into view first.
async function pressMark(page) {
  const box = await page.locator(MARK).boundingBox();
  await page.mouse.click(box.x + box.width / 2, box.y + box.height / 2);
}
const assertBesideMark = (b, what) => {
  assert.notEqual(b, null, what);
  assert.ok(Math.abs(b.popTop - (b.markBottom + 7)) < 1, `${what}: ${JSON.stringify(b)}`);
};

describe('glossary pop-up on the data check screen', () => {
  const env = withProgram({ before, after, afterEach });
  // The snapshot's answers are held until `release` is called, as a slow
  // database would keep them.
  const open = async () => {
    let release;
    const released = new Promise((r) => { release = r; });
    const page = await env.openPage('/#tenken', async (p) => {
      await p.setViewportSize({ width: 1000, height: 500 });
      await p.route('**/ipc/bansou_tenken_snapshot', async (route) => { await released; await route.continue(); });
      await withMarkup(FIXTURES)(p);
    });
    await page.waitForFunction((sel) => document.querySelector(sel), MARK);
    return { page, release };
  };
  const painted = (page) => page.waitForFunction(() => document.getElementById('tk-n-1').textContent !== '\u2500');

  it('stays open while the rows above are painted from the snapshot', async () => {
    const { page, release } = await open();
    await scrollToMark(page);
    await pressMark(page);
    assertBesideMark(await boxes(page), 'opened');
    const rowsBefore = await page.evaluate(() => document.querySelector('.tk-table').offsetHeight);
    // the rows grow above the mark, and the engine scrolls to hold the mark in place
    await countScrolls(page);
    release();
    await painted(page);
    await scrolled(page);
    assert.ok(await page.evaluate(() => document.querySelector('.tk-table').offsetHeight) > rowsBefore, 'the rows grew');
    assertBesideMark(await boxes(page), 'after the paint');
    await page.evaluate(() => { document.querySelector('.main').scrollTop += 40; });
    await page.waitForFunction(() => document.querySelectorAll('.tmpop').length === 0);
    assert.deepEqual(page.errors, []);
  });

  it('stays open when pressed in the frame that scrolled the mark into view', async () => {
    const { page, release } = await open();
    release();
    await painted(page);
    await countScrolls(page);
    await page.evaluate((sel) => {
      const mark = document.querySelector(sel);
      mark.scrollIntoView({ block: 'start' });
      mark.click();
    }, MARK);
    await scrolled(page);
    assertBesideMark(await boxes(page), 'after the scroll event');
    assert.deepEqual(page.errors, []);
  });
});
