// Where the labels of a hand-drawn chart stand, so that none covers
// another: each label offers the boxes it could take, best first, and takes
// the first one that lies inside the chart and meets neither an obstacle nor
// a label placed before it. Soft obstacles (the other bubbles of a chart)
// are avoided while any box allows it. A label with no free box is left
// out; its value stays in the chart's legend or figures. No function here
// touches the document: the charts measure nothing, they estimate a text's
// width from its characters.
(function () {
  'use strict';

  // Full-width characters (kana, kanji, full-width forms) take a whole em;
  // digits, Latin letters and spaces a little more than half of one.
  const WIDE = 1, NARROW = 0.62;
  // A text's box reaches this far above its baseline, and its height, in em:
  // the font box of the Japanese faces (1.2 em above the baseline, 0.3 below).
  const ASCENT = 1.2, HEIGHT = 1.5;

  function textWidth(text, size) {
    let em = 0;
    for (const ch of String(text)) em += ch.codePointAt(0) >= 0x2E80 ? WIDE : NARROW;
    return em * size;
  }

  // The box of a text drawn at (x, baseline) with its SVG text-anchor.
  function textBox(text, size, x, baseline, anchor) {
    const w = textWidth(text, size);
    const left = anchor === 'end' ? x - w : anchor === 'middle' ? x - w / 2 : x;
    return { x: left, y: baseline - ASCENT * size, w: w, h: HEIGHT * size };
  }

  // Where a text whose box is `box` has its baseline, for the given anchor.
  function anchorOf(box, size, anchor) {
    const x = anchor === 'end' ? box.x + box.w : anchor === 'middle' ? box.x + box.w / 2 : box.x;
    return { x: x, y: box.y + ASCENT * size };
  }

  function clamp(v, lo, hi) { return Math.min(hi, Math.max(lo, v)); }

  // Whether a box (x, y, w, h) meets a shape: a box, or a circle (cx, cy, r),
  // with `gap` free around the box.
  function meets(box, shape, gap) {
    const g = gap || 0;
    if (typeof shape.r === 'number') {
      const nx = clamp(shape.cx, box.x - g, box.x + box.w + g);
      const ny = clamp(shape.cy, box.y - g, box.y + box.h + g);
      return (nx - shape.cx) * (nx - shape.cx) + (ny - shape.cy) * (ny - shape.cy) < shape.r * shape.r;
    }
    return box.x - g < shape.x + shape.w && shape.x < box.x + box.w + g &&
      box.y - g < shape.y + shape.h && shape.y < box.y + box.h + g;
  }

  function inside(box, bounds) {
    return !bounds || (box.x >= bounds.x && box.y >= bounds.y &&
      box.x + box.w <= bounds.x + bounds.w && box.y + box.h <= bounds.y + bounds.h);
  }

  // labels: [[box, box, ...], ...], each label's candidate boxes, best first,
  // in the order the labels are to be served. options: bounds (a box),
  // obstacles and soft (shapes), gap (free space kept around each label).
  // Answers, per label, the box it takes, or null when it is left out.
  function place(labels, options) {
    const o = options || {};
    const obstacles = o.obstacles || [], soft = o.soft || [], gap = o.gap || 0;
    const taken = [];
    const free = function (box, strict) {
      const hit = function (shape) { return meets(box, shape, gap); };
      return inside(box, o.bounds) && !obstacles.some(hit) && !taken.some(hit) && !(strict && soft.some(hit));
    };
    return labels.map(function (candidates) {
      const box = candidates.find(function (b) { return free(b, true); }) ||
        candidates.find(function (b) { return free(b, false); }) || null;
      if (box) taken.push(box);
      return box;
    });
  }

  // The boxes of size w × h around a circle, nearest first: below, above,
  // right, left, then the four corners, then the same again further out.
  function aroundCircle(c, w, h, options) {
    const o = options || {};
    const near = o.near === undefined ? 3 : o.near, step = o.step || h + 2, rings = o.rings || 4;
    const diag = Math.SQRT1_2;
    const out = [];
    for (let k = 0; k < rings; k++) {
      const d = c.r + near + k * step;
      const dd = c.r * diag + near + k * step;
      out.push(
        { x: c.cx - w / 2, y: c.cy + d, w: w, h: h },
        { x: c.cx - w / 2, y: c.cy - d - h, w: w, h: h },
        { x: c.cx + d, y: c.cy - h / 2, w: w, h: h },
        { x: c.cx - d - w, y: c.cy - h / 2, w: w, h: h },
        { x: c.cx + dd, y: c.cy + dd, w: w, h: h },
        { x: c.cx - dd - w, y: c.cy + dd, w: w, h: h },
        { x: c.cx + dd, y: c.cy - dd - h, w: w, h: h },
        { x: c.cx - dd - w, y: c.cy - dd - h, w: w, h: h });
    }
    return out;
  }

  // The box moved up and down by 1, 2, … up to `reach`, nearest first (down
  // before up at the same distance), the box itself first.
  function alongY(box, reach) {
    const out = [box];
    for (let d = 1; d <= reach; d++) {
      out.push({ x: box.x, y: box.y + d, w: box.w, h: box.h }, { x: box.x, y: box.y - d, w: box.w, h: box.h });
    }
    return out;
  }

  window.torvanel.charts.labels = {
    textWidth: textWidth, textBox: textBox, anchorOf: anchorOf, meets: meets,
    place: place, aroundCircle: aroundCircle, alongY: alongY,
  };
})();
