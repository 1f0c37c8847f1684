// The address without its token, as a bookmark or a copy of the visible part
// would give it: the page is refused with a Japanese word on what to open,
// a call is refused plainly, and neither reaches the program.
import assert from 'node:assert/strict';
import { describe, it, before, after } from 'node:test';
import { startBrowser, startProgram } from './harness.mjs';

describe('a request without the run token', () => {
  let program, browser;
  before(async () => {
    program = await startProgram();
    browser = await startBrowser();
  });
  after(async () => {
    await browser?.close();
    await program?.stop();
  });

  it('gets a 403 page in Japanese that points to the address the terminal printed', async () => {
    for (const path of ['/', '/?token=' + '0'.repeat(64)]) {
      const page = await browser.context.newPage();
      const response = await page.goto(`http://127.0.0.1:${program.port}${path}`);
      assert.equal(response.status(), 403, path);
      const text = await page.textContent('body');
      assert.match(text, /端末に表示された/, path);
      assert.match(text, /起動のたびに変わります/, path);
      assert.equal(await page.evaluate(() => typeof window.__TORVANEL__), 'undefined', 'no bridge, no page');
      await page.close();
    }
  });

  it('gets a plain 403 for a call and for the page files', async () => {
    const call = await fetch(`http://127.0.0.1:${program.port}/ipc/app_version`, {
      method: 'POST', headers: { 'Content-Type': 'application/json' }, body: '{}',
    });
    assert.deepEqual([call.status, await call.text()], [403, 'forbidden']);
    const script = await fetch(`http://127.0.0.1:${program.port}/mihon.js`);
    assert.deepEqual([script.status, await script.text()], [403, 'forbidden']);
  });
});
