// A fake outside service run as a program of its own (sales_fake,
// utage_fake): it prints "NAME: serving http://127.0.0.1:PORT" and serves
// until it is stopped; tests script it through "/_fake/script" and read what
// it was asked through "/_fake/requests".
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { createInterface } from 'node:readline';

export async function startFake(exe, key) {
  const child = spawn(exe, [key], { stdio: ['ignore', 'pipe', 'inherit'] });
  const line = await new Promise((resolve, reject) => {
    child.once('exit', (code) => reject(new Error(`${exe} ended with ${code}`)));
    createInterface({ input: child.stdout }).once('line', resolve);
  });
  const base = /serving (http:\/\/127\.0\.0\.1:\d+)$/.exec(line)[1];
  return {
    base,
    async script(body) {
      const r = await fetch(base + '/_fake/script', { method: 'POST', body: JSON.stringify(body) });
      assert.equal(r.status, 200);
    },
    async asked(path) { return (await (await fetch(base + '/_fake/requests')).json()).filter((p) => p === path).length; },
    stop() { child.kill('SIGTERM'); },
  };
}
