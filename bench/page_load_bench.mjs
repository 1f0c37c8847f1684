// Page load of the real program's page in headless Chromium, against the
// floor of a blank page from the same server: the time from navigation to
// the first frame that shows the painted money card and to the `load`
// event, the bytes transferred and the number of requests for the page's own
// files (all but the calls, /ipc/, and the event stream). The blank page is the server's smallest
// HTML document (/_shot.html with scripts off): its bridge script and
// nothing loaded after it. Run as build/page_load_bench [--runs=N].
import { startBrowser, startProgram } from '../tests/page/harness.mjs';

const runsArg = process.argv.find((a) => a.startsWith('--runs='));
const RUNS = runsArg ? Number(runsArg.slice(7)) : 15;
if (!Number.isInteger(RUNS) || RUNS < 1) {
  console.error('usage: page_load_bench [--runs=N]');
  process.exit(2);
}

// Notes the first frame after the money painter wrote the money call's answer
// into the card, which it announces with `torvanel:money` (the parser's
// placeholder and the painter's empty painting come before it).
function watchMoneyCard() {
  document.addEventListener('torvanel:money', () => {
    requestAnimationFrame(() => { window.__cardPaintedMs ??= performance.now(); });
  }, { once: true });
}

const ownFile = (request) => {
  const path = new URL(request.url()).pathname;
  return !path.startsWith('/ipc/') && path !== '/events';
};

async function measure(context, url, { card }) {
  const page = await context.newPage();
  const requests = [];
  page.on('requestfinished', (r) => requests.push(r));
  if (card) await page.addInitScript(watchMoneyCard);
  await page.goto(url, { waitUntil: 'load' });
  if (card) await page.waitForFunction(() => window.__cardPaintedMs !== undefined);
  const times = await page.evaluate(() => ({
    load: performance.getEntriesByType('navigation')[0].loadEventStart,
    card: window.__cardPaintedMs ?? null,
  }));
  let bytes = 0;
  for (const r of requests) {
    const s = await r.sizes();
    bytes += s.responseBodySize + s.responseHeadersSize;
  }
  await page.close();
  return { ...times, bytes, requests: requests.length, files: requests.filter(ownFile).length };
}

const median = (list) => {
  const s = [...list].sort((a, b) => a - b);
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};

const program = await startProgram();
const full = await startBrowser({ viewport: { width: 1280, height: 800 } });
const blank = await startBrowser({ viewport: { width: 1280, height: 800 }, javaScriptEnabled: false });
try {
  const at = (path) => `http://127.0.0.1:${program.port}${path}?token=${program.token}`;
  // one of each first, unmeasured: the browser's own start-up
  await measure(full.context, at('/'), { card: true });
  await measure(blank.context, at('/_shot.html'), { card: false });
  const ours = [];
  const floor = [];
  for (let i = 0; i < RUNS; i++) {
    ours.push(await measure(full.context, at('/'), { card: true }));
    floor.push(await measure(blank.context, at('/_shot.html'), { card: false }));
  }
  const card = median(ours.map((r) => r.card));
  const load = median(ours.map((r) => r.load));
  const floorLoad = median(floor.map((r) => r.load));
  const bytes = median(ours.map((r) => r.bytes));
  const floorBytes = median(floor.map((r) => r.bytes));
  const files = median(ours.map((r) => r.files));
  console.log(`page load, median of ${RUNS} (headless Chromium, real program):`);
  console.log(`  money card painted  ours ${card.toFixed(1)} ms, blank page's load ${floorLoad.toFixed(1)} ms, ratio ${(card / floorLoad).toFixed(2)}`);
  console.log(`  load event          ours ${load.toFixed(1)} ms, blank page ${floorLoad.toFixed(1)} ms, ratio ${(load / floorLoad).toFixed(2)}`);
  console.log(`  transferred         ours ${(bytes / 1024).toFixed(1)} KiB in ${ours[0].requests} requests, ` +
    `blank page ${(floorBytes / 1024).toFixed(1)} KiB in ${floor[0].requests}, ratio ${(bytes / floorBytes).toFixed(2)}`);
  console.log(`  page's own files    ours ${files} requests (all but /ipc/ and /events), goal at most 3`);
} finally {
  await full.close();
  await blank.close();
  await program.stop();
}
