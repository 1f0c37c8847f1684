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

export async function startProgram(extraEnv = {}) {
  const configDir = mkdtempSync(join(tmpdir(), 'torvanel-page-'));
  const child = spawn(exe, ['--headless', '--port', '0'], {
    env: {
      ...process.env, TORVANEL_CONFIG_DIR: configDir, HOME: configDir, XDG_CONFIG_HOME: join(configDir, 'xdg'),
      TORVANEL_OPENER_LOG: join(configDir, 'opened.txt'), TZ: 'Asia/Tokyo', ...extraEnv,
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
    async stop() {
      const ended = new Promise((resolve) => child.once('exit', (code) => resolve(code)));
      child.kill('SIGTERM');
      const code = await ended;
      rmSync(configDir, { recursive: true, force: true });
      return code;
    },
  };
}

export async function startBrowser() {
  const userDataDir = mkdtempSync(join(tmpdir(), 'torvanel-chromium-'));
  const context = await chromium.launchPersistentContext(userDataDir, {
    executablePath: '/usr/bin/chromium',
    headless: true,
    args: CHROMIUM_ARGS,
    locale: 'ja-JP',
    timezoneId: 'Asia/Tokyo',
  });
  return {
    context,
    async close() {
      await context.close();
      rmSync(userDataDir, { recursive: true, force: true });
    },
  };
}

// One program and one browser for a test file; a new page for each test.
export function withProgram(t) {
  const env = {};
  t.before(async () => {
    env.program = await startProgram();
    env.browser = await startBrowser();
  });
  t.after(async () => {
    await env.browser?.close();
    env.exitCode = await env.program?.stop();
  });
  env.openPage = async (path = '/') => {
    const page = await env.browser.context.newPage();
    const errors = [];
    page.on('pageerror', (e) => errors.push(String(e)));
    const sep = path.includes('?') ? '&' : '?';
    await page.goto(`http://127.0.0.1:${env.program.port}${path}${sep}token=${env.program.token}`);
    page.errors = errors;
    return page;
  };
  return env;
}
