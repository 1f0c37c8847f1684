// The fake chat relay (tests/fakes/relay_host.cpp) for the page tests: it
// is started before the program, whose TORVANEL_RELAY_BASE points at it.
import { spawn } from 'node:child_process';
import { createInterface } from 'node:readline';

const hostExe = process.env.TORVANEL_FAKE_RELAY_HOST ||
  new URL('../../build/tests/fake_relay_host', import.meta.url).pathname;

export async function startRelayHost() {
  const child = spawn(hostExe, [], { stdio: ['pipe', 'pipe', 'inherit'] });
  const lines = createInterface({ input: child.stdout });
  const waiting = [];
  const first = new Promise((resolve, reject) => {
    child.once('exit', (code) => reject(new Error(`fake relay ended with status ${code}`)));
    waiting.push(resolve);
  });
  lines.on('line', (line) => waiting.shift()?.(line));
  const m = /^fake relay: (http:\/\/127\.0\.0\.1:\d+)$/.exec(await first);
  if (!m) throw new Error('the fake relay did not start');
  // One order, one answer line; the text after "ok ", if any, is the result.
  const order = (line) => new Promise((resolve, reject) => {
    waiting.push((answer) => (answer.startsWith('ok') ? resolve(answer.slice(3)) : reject(new Error(`${line}: ${answer}`))));
    child.stdin.write(line + '\n');
  });
  return {
    base: m[1],
    // Every request from now on waits `delay` ms and gets `status` and `body`.
    answer: (status, body, delay = 0) => order(`answer ${status} ${delay} ${body}`),
    count: async () => Number(await order('count')),
    // Resolves as soon as `n` requests have come in all (rejects after limitMs).
    waitFor: (n, limitMs) => order(`wait ${n} ${limitMs}`),
    async stop() {
      const ended = new Promise((resolve) => child.once('exit', resolve));
      child.stdin.end();
      await ended;
    },
  };
}

// `withProgram` with the fake relay started before the program and stopped
// after it; `env.relay` is the relay.
export function withRelayProgram(t, withProgram) {
  let relay;
  const env = withProgram(t, {
    program: async () => {
      relay = await startRelayHost();
      env.relay = relay;
      return [{ TORVANEL_RELAY_BASE: relay.base }, undefined];
    },
  });
  t.after(async () => { await relay?.stop(); });
  return env;
}
