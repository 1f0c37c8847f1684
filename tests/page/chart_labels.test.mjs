// Where the charts' labels stand (`torvanel.charts.labels`, a script without the
// document): the first free place of each label, obstacles hard and soft,
// the chart's bounds, labels left out, and text boxes that hold the text the
// page really paints.
import assert from 'node:assert/strict';
import { describe, it, before, after, afterEach, beforeEach } from 'node:test';
import { withProgram } from './harness.mjs';

const box = (x, y, w = 10, h = 10) => ({ x, y, w, h });

describe('the charts\' label places', () => {
  const env = withProgram({ before, after, afterEach });
  let page;
  const calc = (name, ...args) => page.evaluate(([n, a]) => window.torvanel.charts.labels[n](...a), [name, args]);

  beforeEach(async () => { page = await env.openPage('/'); });

  it('gives each label its first free place, in the order served, or none', async () => {
    const bounds = box(0, 0, 100, 100);
    const cases = [
      { name: 'two labels after one place: the second takes its next one',
        labels: [[box(10, 10)], [box(10, 10), box(10, 30)]], options: { bounds }, want: [box(10, 10), box(10, 30)] },
      { name: 'an obstacle on the first place',
        labels: [[box(10, 10), box(40, 10)]], options: { bounds, obstacles: [box(15, 15, 2, 2)] }, want: [box(40, 10)] },
      { name: 'a circle obstacle: its bounding corner is free, its inside is not',
        labels: [[box(12, 12, 5, 5), box(0, 0, 5, 5)]], options: { bounds, obstacles: [{ cx: 20, cy: 20, r: 10 }] }, want: [box(0, 0, 5, 5)] },
      { name: 'outside the bounds: the label is left out, and the next still placed',
        labels: [[box(95, 10), box(-2, 10)], [box(95, 10), box(50, 50)]], options: { bounds }, want: [null, box(50, 50)] },
      { name: 'every place taken: left out',
        labels: [[box(10, 10)], [box(12, 12), box(5, 5)]], options: { bounds }, want: [box(10, 10), null] },
      { name: 'a soft obstacle is avoided while another place is free',
        labels: [[box(10, 10), box(60, 60)]], options: { bounds, soft: [{ cx: 15, cy: 15, r: 8 }] }, want: [box(60, 60)] },
      { name: 'a soft obstacle is covered when nothing else is free',
        labels: [[box(10, 10), box(60, 60)]], options: { bounds, obstacles: [box(55, 55)], soft: [{ cx: 15, cy: 15, r: 8 }] }, want: [box(10, 10)] },
      { name: 'boxes that only touch are apart without a gap',
        labels: [[box(10, 10)], [box(20, 10)]], options: { bounds }, want: [box(10, 10), box(20, 10)] },
      { name: 'a gap keeps touching boxes apart',
        labels: [[box(10, 10)], [box(20, 10), box(22, 10)]], options: { bounds, gap: 1 }, want: [box(10, 10), box(22, 10)] },
      { name: 'without bounds, any place',
        labels: [[box(-50, -50)]], options: {}, want: [box(-50, -50)] },
    ];
    for (const c of cases) assert.deepEqual(await calc('place', c.labels, c.options), c.want, c.name);
  });

  it('offers places around a circle nearest first, none of the first ring on the circle, and boxes up and down a line', async () => {
    const circle = { cx: 100, cy: 100, r: 20 };
    const around = await calc('aroundCircle', circle, 40, 12);
    assert.deepEqual(around[0], { x: 80, y: 123, w: 40, h: 12 }, 'first: centred below the circle');
    assert.deepEqual(around[1], { x: 80, y: 65, w: 40, h: 12 }, 'then above it');
    assert.equal(around.length, 32);
    const onCircle = await page.evaluate(([c, boxes]) => boxes.map((b) => window.torvanel.charts.labels.meets(b, c, 0)), [circle, around.slice(0, 8)]);
    assert.deepEqual(onCircle, Array(8).fill(false));
    const along = await calc('alongY', box(5, 50), 2);
    assert.deepEqual(along.map((b) => b.y), [50, 51, 49, 52, 48]);
  });

  it('boxes a text where the page paints it, for every anchor', async () => {
    const texts = ['ベスト10平均 191万', '累計 70,000円', '3 流行・現役', '1,234万', '優良の日数 210日'];
    for (const size of [9, 11]) {
      const painted = await page.evaluate(([list, sz]) => {
        const svg = document.body.appendChild(document.createElementNS('http://www.w3.org/2000/svg', 'svg'));
        svg.setAttribute('viewBox', '0 0 800 200');
        svg.style.width = '800px';
        const out = [];
        for (const anchor of ['start', 'middle', 'end']) {
          for (const text of list) {
            const t = svg.appendChild(document.createElementNS('http://www.w3.org/2000/svg', 'text'));
            Object.entries({ x: 400, y: 100, 'font-size': sz, 'text-anchor': anchor }).forEach(([k, v]) => t.setAttribute(k, v));
            t.textContent = text;
            const b = t.getBBox();
            out.push({ text, anchor, painted: { x: b.x, y: b.y, w: b.width, h: b.height }, est: window.torvanel.charts.labels.textBox(text, sz, 400, 100, anchor) });
            t.remove();
          }
        }
        svg.remove();
        return out;
      }, [texts, size]);
      for (const p of painted) {
        const what = `${p.text} ${p.anchor} ${size}`;
        // the estimate holds the painted text and is not far wider
        assert.ok(p.est.x <= p.painted.x + 0.5 && p.est.x + p.est.w >= p.painted.x + p.painted.w - 0.5, `${what}: ${JSON.stringify(p)}`);
        assert.ok(p.est.w <= p.painted.w * 1.25, `${what}: ${JSON.stringify(p)}`);
        assert.ok(p.est.y <= p.painted.y + 0.5 && p.est.y + p.est.h >= p.painted.y + p.painted.h - 0.5, `${what}: ${JSON.stringify(p)}`);
        const back = await calc('anchorOf', p.est, size, p.anchor);
        assert.deepEqual([back.x, back.y].map((v) => Math.round(v * 1000) / 1000), [400, 100], what);
      }
    }
  });
});
