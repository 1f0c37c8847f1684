// Painting the analysis screen for 120 months of DIVUV figures in headless
// Chromium on the real program's page: the time from `__bunsekiRefresh` to
// the frame after its last SVG node, against the floor of appending the
// same number of SVG nodes to the same figures in one plain loop and
// waiting for the same frame. Run as build/bunseki_paint_bench [--runs=N].
import { startBrowser, startProgram } from '../tests/page/harness.mjs';

const runsArg = process.argv.find((a) => a.startsWith('--runs='));
const RUNS = runsArg ? Number(runsArg.slice(7)) : 30;
if (!Number.isInteger(RUNS) || RUNS < 1) {
  console.error('usage: bunseki_paint_bench [--runs=N]');
  process.exit(2);
}

// 120 months ending last month, with the four kinds, as `divuv_series` answers.
function series120() {
  const now = new Date();
  const months = [];
  for (let i = 120; i >= 1; i--) {
    const d = new Date(now.getFullYear(), now.getMonth() - i, 1);
    months.push(`${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, '0')}`);
  }
  const of = (f) => months.map((_, i) => Math.round(f(i)));
  return {
    has_data: true, months,
    sales: of((i) => 5000000 + 40000 * i + 300000 * Math.sin(i)), gross: of((i) => 3000000 + 20000 * i),
    expense: of((i) => 2000000 + 9000 * i), pretax: of((i) => 1000000 + 11000 * i),
    human: of((i) => 1100000 + 4000 * i), fixed: of(() => 600000), future: of((i) => 300000 + 5000 * (i % 3)),
    variable: of((i) => 2000000 + 20000 * i), unmapped: of(() => 0),
  };
}

const median = (list) => {
  const s = [...list].sort((a, b) => a - b);
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};

const program = await startProgram();
const browser = await startBrowser({ viewport: { width: 1280, height: 800 } });
try {
  const page = await browser.context.newPage();
  await page.goto(`http://127.0.0.1:${program.port}/?token=${program.token}#bunseki`);
  await page.waitForFunction(() => typeof window.__bunsekiRefresh === 'function');
  const figures = ['mv-chart', 'gi-bars', 'dv-chart', 'eq-strip'];
  const run = (s) => page.evaluate(([series, ids]) => new Promise((resolve) => {
    const t0 = performance.now();
    if (!window.__bunsekiRefresh(series)) throw new Error('series refused');
    const nodes = ids.reduce((n, id) => n + document.getElementById(id).childNodes.length, 0);
    requestAnimationFrame(() => resolve({ ms: performance.now() - t0, nodes }));
  }), [s, figures]);
  const floorRun = (nodes) => page.evaluate(([count, ids]) => new Promise((resolve) => {
    const t0 = performance.now();
    const svgs = ids.map((id) => document.getElementById(id));
    svgs.forEach((svg) => svg.replaceChildren());
    for (let i = 0; i < count; i++) {
      const r = document.createElementNS('http://www.w3.org/2000/svg', 'rect');
      r.setAttribute('x', i % 800); r.setAttribute('y', 10); r.setAttribute('width', 2); r.setAttribute('height', 20);
      svgs[i % svgs.length].appendChild(r);
    }
    requestAnimationFrame(() => resolve(performance.now() - t0));
  }), [nodes, figures]);
  const s = series120();
  const warm = await run(s);
  await floorRun(warm.nodes);
  const ours = [], floor = [];
  for (let i = 0; i < RUNS; i++) {
    ours.push((await run(s)).ms);
    floor.push(await floorRun(warm.nodes));
  }
  const o = median(ours), f = median(floor);
  console.log(`analysis screen paint, 120 months of DIVUV figures, median of ${RUNS} (headless Chromium, real program):`);
  console.log(`  __bunsekiRefresh to the next frame  ours ${o.toFixed(1)} ms, floor (${warm.nodes} bare SVG nodes) ${f.toFixed(1)} ms, ratio ${(o / f).toFixed(2)}`);
} finally {
  await browser.close();
  await program.stop();
}
