// The program at three sizes of business, S, M and L (build/make_bench_data:
// a shop after one year, ×10 over five years, ×100 over ten), each made once
// and kept under build/bench_sets/ by the maker's version, the seed and the
// last day of its books. On each set: every command the page calls at start
// and on each screen, timed one by one through the headless bridge (median
// of 5; cut off at 60 s), with the Stripe and UTAGE services played by the
// tests' fakes, which answer at once; the page in headless Chromium (its
// first figures, every start-up read answered, each screen's reads answered
// after it is shown); an advisor message from the press of its send button
// to the moment its question reaches the chat relay, the tests' fake, which
// answers at once; the program's peak memory. Printed as S, M, L and L/S
// beside the goals.
// Run as build/scale_bench [--sets=S|S,M|S,M,L] [--seed=N] [--anchor=YYYY-MM-DD]
// (also TORVANEL_SCALE_SETS, since scripts/bench.sh gives every benchmark
// the same arguments).
import { execFileSync, spawnSync } from 'node:child_process';
import { cpSync, existsSync, mkdtempSync, readFileSync, renameSync, rmSync, mkdirSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { startFake } from '../tests/page/fake_service.mjs';
import { callProgram, startBrowser, startProgram, storeSetupRecord } from '../tests/page/harness.mjs';
import { startRelayHost } from '../tests/page/relay_host.mjs';

const arg = (name) => process.argv.find((a) => a.startsWith(`--${name}=`))?.slice(name.length + 3);
const SETS = (arg('sets') || process.env.TORVANEL_SCALE_SETS || 'S,M,L').split(',');
const SEED = Number(arg('seed') || 46);
const tokyoToday = () => new Date(Date.now() + 9 * 3600e3).toISOString().slice(0, 10);
const ANCHOR = arg('anchor') || tokyoToday();
if (!SETS.every((s) => ['S', 'M', 'L'].includes(s)) || !Number.isInteger(SEED) || !/^\d{4}-\d\d-\d\d$/.test(ANCHOR)) {
  console.error('usage: scale_bench [--sets=S,M,L] [--seed=N] [--anchor=YYYY-MM-DD]');
  process.exit(2);
}

const BUILD = new URL('../build/', import.meta.url).pathname;
const MAKER = process.env.TORVANEL_BENCH_MAKER || join(BUILD, 'make_bench_data');
const SALES_FAKE = process.env.TORVANEL_SALES_FAKE || join(BUILD, 'tests/sales_fake');
const UTAGE_FAKE = process.env.TORVANEL_UTAGE_FAKE || join(BUILD, 'tests/utage_fake');
const STRIPE_KEY = 'sk_test_bench_key_0001';
const UTAGE_KEY = 'utagebenchkey0001utagebenchkey0001';
const RUNS = 5;
const COMMAND_CUT_MS = 60000;
const START_CUT_MS = 180000;
const SCREEN_CUT_MS = 60000;
const ADVISOR_CUT_MS = 60000;
// no call asked for this long, every call answered: the page has done its reading
const QUIET_MS = 1500;
const OTHER_STATE_CALLS = [{ cmd: 'mf_monthly_series', body: '{}' }, { cmd: 'divuv_rebuild', body: '{}' }];
// screens as the side bar names them; the start screen first
const SCREENS = ['bunseki', 'kokyaku', 'sanbo', 'getsuji', 'manabi', 'settings', 'jisha', 'src', 'aikoza', 'yobo', 'tenken'];

// ---- the data sets ----

function makerVersion() {
  return execFileSync(MAKER, ['--version'], { encoding: 'utf8' }).trim();
}

// The set's folder, made when the cache has none (into a folder of its own
// first, so a maker stopped half way leaves nothing that looks made).
function dataSet(size, version) {
  const folder = join(BUILD, 'bench_sets', `v${version}-seed${SEED}-${ANCHOR}`, size);
  if (existsSync(join(folder, 'torvanel.db'))) return folder;
  const making = `${folder}.making`;
  rmSync(making, { recursive: true, force: true });
  mkdirSync(making, { recursive: true });
  const started = Date.now();
  const made = spawnSync(MAKER, [size, String(SEED), making, '--anchor', ANCHOR], { stdio: ['ignore', 'inherit', 'inherit'] });
  if (made.status !== 0) throw new Error(`make_bench_data ${size} ended with ${made.status}`);
  renameSync(making, folder);
  console.error(`  set ${size} made in ${((Date.now() - started) / 1000).toFixed(1)} s`);
  return folder;
}

// ---- the program on a copy of a set ----

async function startOn(folder, fakes) {
  const config = mkdtempSync(join(tmpdir(), 'torvanel-scale-'));
  cpSync(folder, config, { recursive: true });
  const program = await startProgram({
    TORVANEL_CONFIG_DIR: config, TORVANEL_STRIPE_BASE: fakes.stripe.base, TORVANEL_UTAGE_BASE: fakes.utage.base,
    TORVANEL_RELAY_BASE: fakes.relay.base,
  });
  await storeSetupRecord(program);
  await callProgram(program, 'stripe_save_key', { secretKey: STRIPE_KEY });
  await callProgram(program, 'utage_save_key', { apiKey: UTAGE_KEY });
  return {
    ...program,
    peakKiB() {
      const m = /VmHWM:\s+(\d+) kB/.exec(readFileSync(`/proc/${program.pid}/status`, 'utf8'));
      return m ? Number(m[1]) : null;
    },
    // A command cut off still runs inside the program, holding a worker,
    // and the program waits for it before it ends: it is killed.
    async end({ hard = false } = {}) {
      if (hard) {
        try { process.kill(program.pid, 'SIGKILL'); } catch { /* gone already */ }
        rmSync(program.configDir, { recursive: true, force: true });
      } else {
        await program.stop();
      }
      rmSync(config, { recursive: true, force: true });
    },
  };
}

// ---- the page ----

// Each call through the bridge noted with its arguments, the moment it was
// asked and the moment its reply had been handled (page time: milliseconds
// since navigation), and the first figures' frame.
function recordCalls() {
  const calls = [];
  Object.defineProperty(window, '__scaleCalls', { value: calls });
  const { open, send } = XMLHttpRequest.prototype;
  const meta = new WeakMap();
  XMLHttpRequest.prototype.open = function (method, url) {
    const m = /\/ipc\/([^?#]*)/.exec(String(url));
    if (m) meta.set(this, { cmd: decodeURIComponent(m[1]) });
    return open.apply(this, arguments);
  };
  XMLHttpRequest.prototype.send = function (body) {
    const note = meta.get(this);
    if (note) {
      note.body = typeof body === 'string' ? body : '{}';
      note.asked = performance.now();
      calls.push(note);
      this.addEventListener('loadend', () => {
        const channel = new MessageChannel();
        channel.port1.onmessage = () => { note.done = performance.now(); channel.port1.close(); };
        channel.port2.postMessage(null);
      }, { once: true });
    }
    return send.apply(this, arguments);
  };
  document.addEventListener('torvanel:money', () => {
    requestAnimationFrame(() => { window.__scaleFigures ??= performance.now(); });
  }, { once: true });
}

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// Waits until every call asked since `since` is answered and none has been
// asked for QUIET_MS; the moment the last was answered (page time), or null
// when the page was still reading at the cut.
async function readsAnswered(page, since, cutMs) {
  const cut = Date.now() + cutMs;
  for (;;) {
    const s = await page.evaluate((t) => {
      const mine = window.__scaleCalls.filter((c) => c.asked >= t);
      const open = mine.filter((c) => c.done === undefined).length;
      const lastAsked = Math.max(t, ...mine.map((c) => c.asked));
      const lastDone = Math.max(t, ...mine.map((c) => c.done ?? t));
      return { open, quietFor: performance.now() - lastAsked, lastDone, calls: mine.length };
    }, since);
    if (s.open === 0 && s.quietFor >= QUIET_MS) return s;
    if (Date.now() > cut) return { ...s, lastDone: null };
    await sleep(100);
  }
}

// Shows a screen through the side bar, as the owner goes (some screens read
// on its click); the page time just before the click.
function showScreen(page, screen) {
  return page.evaluate((s) => {
    const t = performance.now();
    const item = document.querySelector(`.sitem[data-goto="${s}"]`);
    if (item) item.click(); else window.__goto(s);
    return t;
  }, screen);
}

// Median of RUNS advisor messages, each from the press of 送る to the moment
// the relay has its question (the program builds the context blocks from
// the database before it sends); the page settles before the next press.
// Null when one did not reach the relay by the cut.
async function timeAdvisor(page, relay) {
  const since = await showScreen(page, 'sanbo');
  await page.waitForSelector('#ai-tabs .sb-row.ai');
  await readsAnswered(page, since, SCREEN_CUT_MS);
  // answered knowing the owner's figures: the preamble of context blocks goes with each question
  await page.evaluate(() => {
    const own = document.getElementById('sb-uselocal-cb');
    if (!own.checked) own.click();
  });
  const times = [];
  for (let i = 0; i < RUNS; i++) {
    await page.fill('#sb-input', `今月の売上の見通しを教えてください（${i + 1}）`);
    const asked = await relay.count();
    const pressed = performance.now();
    await page.evaluate(() => document.getElementById('sb-send').click());
    try {
      await relay.waitFor(asked + 1, ADVISOR_CUT_MS);
    } catch {
      return null;
    }
    times.push(performance.now() - pressed);
    await page.waitForFunction(() => !document.getElementById('sb-send').disabled &&
      !document.querySelector('#sb-log .aim-dots'), null, { timeout: ADVISOR_CUT_MS });
  }
  return median(times);
}

async function measurePage(program, relay) {
  const browser = await startBrowser({ viewport: { width: 1280, height: 800 } });
  try {
    const page = await browser.context.newPage();
    await page.addInitScript(recordCalls);
    await page.goto(`http://127.0.0.1:${program.port}/?noagreement=1&token=${program.token}`);
    const start = await readsAnswered(page, 0, START_CUT_MS);
    const figures = await page.evaluate(() => window.__scaleFigures ?? null);
    const screens = {};
    for (const screen of SCREENS.slice(1)) {
      const since = await showScreen(page, screen);
      const r = await readsAnswered(page, since, SCREEN_CUT_MS);
      screens[screen] = { ms: r.lastDone === null ? null : r.lastDone - since, calls: r.calls };
    }
    const calls = await page.evaluate(() => window.__scaleCalls.map(({ cmd, body }) => ({ cmd, body })));
    const advisor = await timeAdvisor(page, relay);
    return { figures, start: start.lastDone, startCalls: start.calls, screens, calls, advisor };
  } finally {
    await browser.close();
  }
}

// ---- the commands ----

// Each command and arguments once, in the order the page first asked them.
function distinctCalls(calls) {
  const seen = new Map();
  for (const c of calls) {
    const key = `${c.cmd} ${c.body}`;
    if (!seen.has(key)) seen.set(key, c);
  }
  const perCommand = {};
  for (const c of seen.values()) perCommand[c.cmd] = (perCommand[c.cmd] || 0) + 1;
  return [...seen.values()].map((c) => ({
    ...c, label: perCommand[c.cmd] > 1 ? `${c.cmd} ${c.body.length > 40 ? c.body.slice(0, 37) + '…' : c.body}` : c.cmd,
  }));
}

async function timeOnce(program, { cmd, body }) {
  const started = performance.now();
  try {
    const r = await fetch(`http://127.0.0.1:${program.port}/ipc/${encodeURIComponent(cmd)}`, {
      method: 'POST', headers: { 'Content-Type': 'application/json', 'X-Torvanel-Token': program.token }, body,
      signal: AbortSignal.timeout(COMMAND_CUT_MS),
    });
    await r.arrayBuffer();
    return performance.now() - started;
  } catch (e) {
    if (e.name === 'TimeoutError') return null;
    throw e;
  }
}

const median = (list) => {
  const s = [...list].sort((a, b) => a - b);
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};

// Median of RUNS per call; a call cut off is timed no further (null) and the
// program is started again for the calls after it.
async function timeCommands(folder, fakes, calls) {
  const out = {};
  let program = await startOn(folder, fakes);
  for (const call of calls) {
    const times = [];
    for (let i = 0; i < RUNS; i++) {
      const t = await timeOnce(program, call);
      if (t === null) { times.length = 0; break; }
      times.push(t);
    }
    out[call.label] = times.length ? median(times) : null;
    if (!times.length) {
      await program.end({ hard: true });
      program = await startOn(folder, fakes);
    }
  }
  const peak = program.peakKiB();
  await program.end();
  return { times: out, peak };
}

// ---- one set ----

async function measureSet(size, version, fakes) {
  const folder = dataSet(size, version);
  const program = await startOn(folder, fakes);
  let page;
  let pagePeak;
  try {
    page = await measurePage(program, fakes.relay);
    pagePeak = program.peakKiB();
  } finally {
    await program.end({ hard: true });
  }
  // and the readers the page calls in other states: the plain accounting
  // series when the DIVUV figures are missing, the rebuild after a fetch
  const calls = distinctCalls([...page.calls, ...OTHER_STATE_CALLS]);
  if (process.env.TORVANEL_SCALE_CALLS) console.error(JSON.stringify(page.calls.map((c) => c.cmd)));
  const commands = await timeCommands(folder, fakes, calls);
  return { page, commands: commands.times, peakKiB: Math.max(pagePeak ?? 0, commands.peak ?? 0) };
}

// ---- the table ----

const ms = (v) => (v === null || v === undefined ? '—' : v >= 1000 ? `${(v / 1000).toFixed(2)} s` : `${v.toFixed(1)} ms`);

function printTable(results) {
  const cols = SETS.filter((s) => s in results);
  const rows = [];
  const add = (what, values, goal, cut = '—') => {
    const cells = cols.map((s) => (values[s] === null ? cut : values[s] === undefined ? '—' : ms(values[s])));
    const ratio = values.L != null && values.S ? (values.L / values.S).toFixed(1) : '—';
    rows.push([what, ...cells, ratio, goal]);
  };
  const each = (f) => Object.fromEntries(cols.map((s) => [s, f(results[s])]));
  add('page: first figures', each((r) => r.page.figures), 'about 0.2 s (as now)');
  add('page: every start-up read answered', each((r) => r.page.start), '≤ 1.5 s on L', `> ${START_CUT_MS / 1000} s`);
  for (const screen of SCREENS.slice(1))
    add(`page: ${screen} screen's reads answered`, each((r) => r.page.screens[screen].ms),
      screen === 'kokyaku' ? '≤ 1 s on L' : '—', `> ${SCREEN_CUT_MS / 1000} s`);
  add('advisor: message reaches the relay', each((r) => r.page.advisor), '≤ 300 ms on L', `> ${ADVISOR_CUT_MS / 1000} s`);
  const labels = [...new Set(cols.flatMap((s) => Object.keys(results[s].commands)))];
  for (const label of labels)
    add(label, each((r) => (label in r.commands ? r.commands[label] : undefined)),
      '≤ 50 ms on L; L/S ≤ 100 (≤ 3 fixed)', `> ${COMMAND_CUT_MS / 1000} s`);
  const peak = each((r) => r.peakKiB);
  rows.push(['peak memory (VmHWM)', ...cols.map((s) => (peak[s] ? `${(peak[s] / 1024).toFixed(0)} MiB` : '—')),
    peak.L && peak.S ? (peak.L / peak.S).toFixed(1) : '—', '—']);
  rows.push(['page: calls at start', ...cols.map((s) => String(results[s].page.startCalls)), '—', '—']);
  const header = ['what', ...cols, 'L/S', 'goal'];
  const widths = header.map((h, i) => Math.max(h.length, ...rows.map((r) => String(r[i]).length)));
  const line = (r) => r.map((c, i) => (i === 0 || i === r.length - 1 ? String(c).padEnd(widths[i]) : String(c).padStart(widths[i]))).join('  ');
  console.log(`scale benchmark, seed ${SEED}, books to ${ANCHOR} (commands: median of ${RUNS}, through the headless bridge):`);
  console.log(line(header));
  for (const r of rows) console.log(line(r));
}

const version = makerVersion();
const fakes = {
  stripe: await startFake(SALES_FAKE, STRIPE_KEY), utage: await startFake(UTAGE_FAKE, UTAGE_KEY), relay: await startRelayHost(),
};
try {
  const results = {};
  for (const size of SETS) {
    console.error(`== set ${size}`);
    results[size] = await measureSet(size, version, fakes);
    // the sets so far, for a run cut short by L
    if (size !== SETS.at(-1)) printTable(results);
  }
  printTable(results);
} finally {
  fakes.stripe.stop();
  fakes.utage.stop();
  await fakes.relay.stop();
}
