// The fake update host (tests/fakes/update_host.cpp) for the page tests, and
// a copy of the program where the update guard lets updates through: in a
// folder named "torvanel".
import { spawn } from 'node:child_process';
import { chmodSync, copyFileSync, mkdirSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { createInterface } from 'node:readline';

const hostExe = process.env.TORVANEL_FAKE_UPDATE_HOST ||
  new URL('../../build/tests/fake_update_host', import.meta.url).pathname;
const programExe = process.env.TORVANEL_EXE || new URL('../../build/torvanel', import.meta.url).pathname;

export async function startUpdateHost() {
  const child = spawn(hostExe, [], { stdio: ['pipe', 'pipe', 'inherit'] });
  const lines = createInterface({ input: child.stdout });
  const waiting = [];
  const first = new Promise((resolve, reject) => {
    child.once('exit', (code) => reject(new Error(`fake update host ended with status ${code}`)));
    waiting.push(resolve);
  });
  lines.on('line', (line) => waiting.shift()?.(line));
  const m = /^fake update host: (http:\/\/127\.0\.0\.1:\d+) (\S+)$/.exec(await first);
  if (!m) throw new Error('the fake update host did not start');
  // One order, one answer line; orders are sent one after another.
  const order = (line) => new Promise((resolve, reject) => {
    waiting.push((answer) => (answer === 'ok' ? resolve() : reject(new Error(`${line}: ${answer}`))));
    child.stdin.write(line + '\n');
  });
  return {
    origin: m[1],
    pubkey: m[2],
    // `mode` "plain" or "chunked" (no Content-Length); the transfer stops
    // after `hold` bytes until release().
    offer: (version, { size = 1048576, mode = 'plain', hold = 0, notes = '' } = {}) =>
      order(`offer ${version} ${size} ${mode} ${hold} ${notes}`),
    manifest: (status, body = '') => order(`manifest ${status} ${body}`),
    release: () => order('release'),
    async stop() {
      const ended = new Promise((resolve) => child.once('exit', resolve));
      child.stdin.end();
      await ended;
    },
  };
}

// The program copied into <temporary>/torvanel/torvanel.
export function installedCopy() {
  const folder = mkdtempSync(join(tmpdir(), 'torvanel-installed-'));
  mkdirSync(join(folder, 'torvanel'));
  const exe = join(folder, 'torvanel', 'torvanel');
  copyFileSync(programExe, exe);
  chmodSync(exe, 0o755);
  return { exe, remove: () => rmSync(folder, { recursive: true, force: true }) };
}
