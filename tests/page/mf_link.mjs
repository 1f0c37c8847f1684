// The fake accounting service as its own program, and the link to it made
// as the owner makes it, for the page tests that reach the service.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { existsSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { createInterface } from 'node:readline';
import { callProgram as call, until } from './harness.mjs';

const fakeExe = process.env.TORVANEL_MF_FAKE || new URL('../../build/tests/mf_fake', import.meta.url).pathname;

export async function startFake() {
  const child = spawn(fakeExe, [], { stdio: ['ignore', 'pipe', 'inherit'] });
  const line = await new Promise((resolve, reject) => {
    child.once('exit', (code) => reject(new Error(`mf_fake ended with ${code}`)));
    createInterface({ input: child.stdout }).once('line', resolve);
  });
  const base = /^mf_fake: serving (http:\/\/127\.0\.0\.1:\d+)$/.exec(line)[1];
  return {
    base,
    async script(body) {
      const r = await fetch(base + '/_fake/script', { method: 'POST', body: JSON.stringify(body) });
      assert.equal(r.status, 200);
    },
    stop() { child.kill('SIGTERM'); },
  };
}

// The link as the owner makes it: the keys saved, then the consent page
// opened in "the browser", whose redirect reaches the program's callback.
export async function link(program) {
  await call(program, 'mf_save_credentials', { clientId: 'fake-client', clientSecret: 'fake-secret' });
  const connected = call(program, 'mf_connect');
  const opened = join(program.configDir, 'opened.txt');
  // the opener's line is whole once its line feed is written
  const line = () => (existsSync(opened) ? readFileSync(opened, 'utf8') : '');
  await until(() => line().includes('\n'), 'the consent page opened');
  const consent = line().split('\n')[0];
  await fetch(consent);  // follows the fake's redirect to the loopback callback
  assert.equal(await connected, null);
}

