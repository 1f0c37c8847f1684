// One call of the glossary marking over the whole assembled page (every
// screen, the wizard and the three documents), in headless Chromium against
// the real program, beside its floor: a walk over the same text nodes with
// the same element filter that finds and changes nothing, the least any
// marking has to do. Each run is a fresh load, with the router's own
// marking of the start screen held back so that the whole page is unmarked.
// Run as build/glossary_bench [--runs=N].
import { startBrowser, startProgram, storeSetupRecord } from '../tests/page/harness.mjs';

const runsArg = process.argv.find((a) => a.startsWith('--runs='));
const RUNS = runsArg ? Number(runsArg.slice(7)) : 15;
if (!Number.isInteger(RUNS) || RUNS < 1) {
  console.error('usage: glossary_bench [--runs=N]');
  process.exit(2);
}

// Keeps the page's marking function aside and gives the router a no-op.
function holdMarking() {
  let real = null;
  Object.defineProperty(window, 'markTerms', {
    configurable: true,
    get() { return real ? () => {} : undefined; },
    set(fn) { real = fn; window.__markTerms = fn; },
  });
}

function measureOnce() {
  const SKIP = new Set(['SCRIPT', 'STYLE', 'TEXTAREA', 'INPUT', 'BUTTON', 'CODE', 'OPTION', 'SELECT', 'svg', 'text', 'tspan']);
  const root = document.body;
  const t0 = performance.now();
  const walker = document.createTreeWalker(root, NodeFilter.SHOW_ELEMENT | NodeFilter.SHOW_TEXT, {
    acceptNode(node) {
      if (node.nodeType === Node.ELEMENT_NODE) {
        return SKIP.has(node.tagName) || node.classList.contains('tm') || node.classList.contains('tmpop')
          ? NodeFilter.FILTER_REJECT : NodeFilter.FILTER_SKIP;
      }
      return /\S/.test(node.nodeValue) ? NodeFilter.FILTER_ACCEPT : NodeFilter.FILTER_SKIP;
    },
  });
  let texts = 0;
  while (walker.nextNode()) texts++;
  const t1 = performance.now();
  window.__markTerms(root);
  const t2 = performance.now();
  return { floor: t1 - t0, ours: t2 - t1, texts, marks: document.querySelectorAll('.tm').length };
}

const median = (list) => {
  const s = [...list].sort((a, b) => a - b);
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};

const program = await startProgram();
await storeSetupRecord(program);
const browser = await startBrowser({ viewport: { width: 1280, height: 800 } });
try {
  const page = await browser.context.newPage();
  await page.addInitScript(holdMarking);
  const url = `http://127.0.0.1:${program.port}/?noagreement=1&token=${program.token}`;
  const run = async () => {
    await page.goto(url, { waitUntil: 'load' });
    await page.waitForFunction(() => typeof window.__markTerms === 'function');
    return page.evaluate(measureOnce);
  };
  await run();  // unmeasured: the browser's own start-up
  const results = [];
  for (let i = 0; i < RUNS; i++) results.push(await run());
  const ours = median(results.map((r) => r.ours));
  const floor = median(results.map((r) => r.floor));
  console.log(`glossary marking of the whole page, median of ${RUNS} (headless Chromium, real program):`);
  console.log(`  ${results[0].texts} text nodes, ${results[0].marks} marks set`);
  console.log(`  one marking call  ours ${ours.toFixed(2)} ms, floor (bare text walk) ${floor.toFixed(2)} ms, ratio ${(ours / floor).toFixed(2)}`);
} finally {
  await browser.close();
  await program.stop();
}
