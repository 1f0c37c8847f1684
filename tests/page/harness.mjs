// Starts `torvanel --headless --port 0` on a fresh configuration folder and
// Debian's Chromium, and hands each test a page opened on the program.
import { spawn } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { createInterface } from 'node:readline';
import { chromium } from 'playwright-core';

const exe = process.env.TORVANEL_EXE || new URL('../../build/torvanel', import.meta.url).pathname;

export const CHROMIUM_ARGS = [
  '--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
  '--disable-background-networking', '--disable-component-update', '--disable-sync',
];

export async function startProgram(extraEnv = {}, program = exe) {
  const configDir = mkdtempSync(join(tmpdir(), 'torvanel-page-'));
  const child = spawn(program, ['--headless', '--port', '0'], {
    env: {
      ...process.env, TORVANEL_CONFIG_DIR: configDir, HOME: configDir, XDG_CONFIG_HOME: join(configDir, 'xdg'),
      TORVANEL_OPENER_LOG: join(configDir, 'opened.txt'), TZ: 'Asia/Tokyo',
      // the daily accounting fetch weeks away, unless a test brings it near
      TORVANEL_FETCH_TIME_SCALE: '0.00001', ...extraEnv,
    },
    stdio: ['ignore', 'pipe', 'inherit'],
  });
  const lines = createInterface({ input: child.stdout });
  const address = await new Promise((resolve, reject) => {
    child.once('exit', (code) => reject(new Error(`torvanel ended early with status ${code}`)));
    lines.once('line', (line) => {
      const m = /^torvanel: serving (http:\/\/127\.0\.0\.1:(\d+)\/\?token=([0-9a-f]{64}))$/.exec(line);
      if (m) resolve({ url: m[1], port: Number(m[2]), token: m[3] });
      else reject(new Error(`unexpected first line: ${line}`));
    });
  });
  return {
    ...address,
    configDir,
    pid: child.pid,
    async stop() {
      const ended = new Promise((resolve) => child.once('exit', (code) => resolve(code)));
      child.kill('SIGTERM');
      const code = await ended;
      rmSync(configDir, { recursive: true, force: true });
      return code;
    },
  };
}

// `options` are further context options (colorScheme, viewport, ...).
export async function startBrowser(options = {}) {
  const userDataDir = mkdtempSync(join(tmpdir(), 'torvanel-chromium-'));
  const context = await chromium.launchPersistentContext(userDataDir, {
    executablePath: '/usr/bin/chromium',
    headless: true,
    args: CHROMIUM_ARGS,
    locale: 'ja-JP',
    timezoneId: 'Asia/Tokyo',
    ...options,
  });
  return {
    context,
    async close() {
      await context.close();
      rmSync(userDataDir, { recursive: true, force: true });
    },
  };
}

// A setup record stored through the program's own command, so that the
// first-run wizard stays away from pages that are not about it.
export async function storeSetupRecord(program) {
  const r = await fetch(`http://127.0.0.1:${program.port}/ipc/setup_set`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json', 'X-Torvanel-Token': program.token },
    body: '{}',
  });
  if (r.status !== 200) throw new Error(`setup_set answered ${r.status}: ${await r.text()}`);
}

// A command of the program called as the page calls it; the answer, or a
// thrown error with the program's error text.
export async function callProgram(program, name, args = {}) {
  const r = await fetch(`http://127.0.0.1:${program.port}/ipc/${encodeURIComponent(name)}`, {
    method: 'POST', headers: { 'Content-Type': 'application/json', 'X-Torvanel-Token': program.token }, body: JSON.stringify(args),
  });
  const body = await r.json();
  if (r.status !== 200) throw new Error(`${name}: ${body}`);
  return body;
}

// The address with "noagreement=1" added to its query.
function withoutConsentDialog(path) {
  const hash = path.indexOf('#');
  const [base, fragment] = hash < 0 ? [path, ''] : [path.slice(0, hash), path.slice(hash)];
  return `${base}${base.includes('?') ? '&' : '?'}noagreement=1${fragment}`;
}

// One program and one browser for a test file; a new page for each test.
// `options.browser` are context options for the browser; `options.program`
// an async function giving [extraEnv, executable] for the program;
// `options.firstRun` leaves the configuration folder without a setup record.
// With `t.afterEach`, the pages a test opened are closed after it: each
// page holds an event stream, and the browser keeps only six connections
// to one server.
export function withProgram(t, options = {}) {
  const env = { pages: [] };
  t.afterEach?.(async () => {
    const open = env.pages.splice(0);
    for (const page of open) await page.close().catch(() => {});
    // a clock the test stopped runs again for the next test's pages
    const context = env.browser?.context;
    if (context && pausedClocks.has(context)) {
      pausedClocks.delete(context);
      await context.clock.resume();
    }
  });
  t.before(async () => {
    const [extraEnv, program] = options.program ? await options.program() : [{}, exe];
    env.program = await startProgram(extraEnv, program);
    if (!options.firstRun) await storeSetupRecord(env.program);
    env.browser = await startBrowser(options.browser);
  });
  t.after(async () => {
    await env.browser?.close();
    env.exitCode = await env.program?.stop();
  });
  env.url = (path = '/') => {
    const sep = path.includes('?') ? '&' : '?';
    const hash = path.indexOf('#');
    const [base, fragment] = hash < 0 ? [path, ''] : [path.slice(0, hash), path.slice(hash)];
    return `http://127.0.0.1:${env.program.port}${base}${sep}token=${env.program.token}${fragment}`;
  };
  // Each test's page starts on empty local storage; `prepare(page)` runs
  // before the page is opened (init scripts, routes, the clock). The
  // consent dialog of the first start is left away ("noagreement=1")
  // unless `consentDialog` is set.
  env.openPage = async (path = '/', prepare = null, { consentDialog = false } = {}) => {
    const page = await env.browser.context.newPage();
    env.pages.push(page);
    await page.addInitScript(noteCalls);
    // a file of the same origin that runs nothing, for its local storage
    await page.goto(env.url('/img/kavo.png'));
    await page.evaluate(() => localStorage.clear());
    const errors = [];
    page.on('pageerror', (e) => errors.push(String(e)));
    page.errors = errors;
    if (prepare) await prepare(page);
    await page.goto(env.url(consentDialog ? path : withoutConsentDialog(path)));
    return page;
  };
  return env;
}

// The page's calls through the bridge, noted by command in the page itself
// as `window.__calls`: `asked` when the bridge sends one, `handled` once its
// reply has been read and the page's own handlers of it have run. The bridge
// reads a reply at the request's `load` event, and the page's handlers follow
// as reactions to it; `loadend` comes after them, and a message posted from
// it is delivered later still.
function noteCalls() {
  const calls = { asked: {}, handled: {} };
  Object.defineProperty(window, '__calls', { value: calls });
  const add = (counts, cmd) => { counts[cmd] = (counts[cmd] || 0) + 1; };
  const handled = (cmd) => {
    const channel = new MessageChannel();
    channel.port1.onmessage = () => {
      add(calls.handled, cmd);
      channel.port1.close();
    };
    channel.port2.postMessage(null);
  };
  const commandOf = (url) => {
    const m = /\/ipc\/([^?#]*)/.exec(String(url));
    return m ? decodeURIComponent(m[1]) : null;
  };
  const commands = new WeakMap();
  const { open, send } = XMLHttpRequest.prototype;
  XMLHttpRequest.prototype.open = function (method, url) {
    commands.set(this, commandOf(url));
    return open.apply(this, arguments);
  };
  XMLHttpRequest.prototype.send = function () {
    const cmd = commands.get(this);
    if (cmd !== null && cmd !== undefined) {
      add(calls.asked, cmd);
      this.addEventListener('loadend', () => handled(cmd), { once: true });
    }
    return send.apply(this, arguments);
  };
}

// Waits until every call the page has made to a command whose name begins
// with one of `prefixes` (to any command when none are given) has been
// answered and its reply handled.
export function callsAnswered(page, ...prefixes) {
  return page.waitForFunction((names) => {
    const { asked, handled } = window.__calls;
    return Object.keys(asked).filter((c) => names.length === 0 || names.some((n) => c.startsWith(n)))
      .every((c) => handled[c] === asked[c]);
  }, prefixes);
}

// The number of calls to `command` the page has made, and of their replies
// it has handled.
export const callCount = (page, command) => page.evaluate((c) => ({
  asked: window.__calls.asked[c] || 0, handled: window.__calls.handled[c] || 0,
}), command);

// Waits until the page has handled `n` replies to `command` in all.
export function repliesHandled(page, command, n) {
  return page.waitForFunction(([c, k]) => (window.__calls.handled[c] || 0) >= k, [command, n]);
}

// The contexts whose clock a test has stopped (see pauseClock).
const pausedClocks = new WeakSet();

// Stops the page's clock a second ahead of where it stands, so that only the
// test moves it on (runFor): a loaded machine may be slow to get from one
// step of a test to the next. The browser context keeps its clock's state
// for the pages opened after; `withProgram` lets it run again after each
// test. A pause aimed at a moment the clock has already passed (more than
// that second went by before the pause was made) fails; it is aimed again,
// each time further ahead, as a machine that slow needs.
const PAUSE_AHEAD_MS = [1000, 5000, 15000, 30000];
export async function pauseClock(page) {
  pausedClocks.add(page.context());
  for (let attempt = 0; ; attempt++) {
    const now = await page.evaluate(() => Date.now());
    try {
      await page.clock.pauseAt(now + PAUSE_AHEAD_MS[attempt]);
      return;
    } catch (e) {
      if (attempt + 1 >= PAUSE_AHEAD_MS.length || !/fast-forward to the past/.test(String(e?.message))) throw e;
    }
  }
}

// Waits until `condition()` (which may answer a promise) holds, asking again
// every 50 ms, for as long as a Playwright wait would (30 s).
export async function until(condition, what = String(condition), timeout = 30000) {
  const end = Date.now() + timeout;
  while (!(await condition())) {
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
}

// The page as a browser outside the program sees it: the same files from
// the same server, without the bridge the program writes into the page.
export async function withoutBridge(page) {
  await page.route(/\/(index\.html)?(\?[^#]*)?$/, async (route) => {
    const response = await route.fetch();
    const html = (await response.text()).replace(/<script>\(function \(\) \{\nconst TOKEN[\s\S]*?<\/script>/, '');
    await route.fulfill({ response, body: html });
  });
}

// Markup added at the end of screens of the served page, by screen key: the
// fixtures of a test, on the real page.
export function withMarkup(additions) {
  return async (page) => {
    await page.route(/\/(index\.html)?(\?[^#]*)?$/, async (route) => {
      const response = await route.fetch();
      let html = await response.text();
      for (const [screen, markup] of Object.entries(additions)) {
        html = html.replace(new RegExp(`(<section class="screen" data-screen="${screen}">[\\s\\S]*?)(</section>)`), (m, a, b) => a + markup + b);
      }
      await route.fulfill({ response, body: html });
    });
  };
}

// The page as it stands once the owner's own figures are in: the fresh
// database of a test is empty, and the empty state folds the data screens'
// boxes away behind their door bands. Combine with another preparation as
// `ownDataState(prepare)`.
export function ownDataState(prepare = null) {
  return async (page) => {
    await page.addInitScript(() => { window.__DS = { state: 'own' }; });
    if (prepare) await prepare(page);
  };
}

// The text of the element `selector` names, without the letters of the
// glossary marks the page sets into it.
export const textWithoutMarks = (page, selector) => page.evaluate((s) => {
  const copy = document.querySelector(s).cloneNode(true);
  copy.querySelectorAll('.tm > i').forEach((i) => i.remove());
  return copy.textContent;
}, selector);
