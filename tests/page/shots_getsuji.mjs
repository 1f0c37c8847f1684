// node shots_getsuji.mjs FOLDER: the monthly screen's two faces in both
// colour schemes, and the analysis screen's pages in the light one, 1280 x
// 800, with the shipped sample installed, from the real program;
// scripts/shots.sh runs it after shots.mjs.
import { join } from 'node:path';
import { startBrowser, startProgram, storeSetupRecord } from './harness.mjs';

const folder = process.argv[2];
if (!folder) {
  console.error('usage: node shots_getsuji.mjs FOLDER');
  process.exit(2);
}

const program = await startProgram();
await storeSetupRecord(program);
const r = await fetch(`http://127.0.0.1:${program.port}/ipc/sample_data_install`, {
  method: 'POST', headers: { 'Content-Type': 'application/json', 'X-Torvanel-Token': program.token }, body: '{}',
});
if (r.status !== 200) throw new Error(`sample_data_install answered ${r.status}: ${await r.text()}`);
const browser = await startBrowser({ viewport: { width: 1280, height: 800 } });
try {
  const page = await browser.context.newPage();
  const at = (path) => `http://127.0.0.1:${program.port}${path}${path.includes('?') ? '&' : '?'}token=${program.token}`;
  for (const scheme of ['light', 'dark']) {
    for (const face of ['kessan', 'ima']) {
      await page.goto(at(`/_shot.html?t=${scheme}&s=getsuji`));
      await page.waitForFunction((t) => window.__pageNav && window.__pageNav.getsuji && window.__DS && window.__DS.state === 'sample' &&
        document.documentElement.getAttribute('data-theme') === t, scheme);
      await page.evaluate((f) => window.__pageNav.getsuji.show(f), face);
      // the closed month has been painted from the sample's figures
      await page.waitForFunction(() => document.getElementById('gj-prev-label-s').textContent !== '—');
      await page.evaluate(() => document.fonts.ready);
      await page.waitForTimeout(200);  // the screen's fade-in
      const file = join(folder, `getsuji-sample-${face}-${scheme}.png`);
      await page.screenshot({ path: file });
      console.log(file);
    }
  }
  // the analysis screen's pages: the four-leaf figure beside the goal boxes, the records, DIVUV
  for (const p of ['ima', 'guinness', 'divuv', 'idou']) {
    await page.goto(at('/_shot.html?t=light&s=bunseki'));
    await page.waitForFunction(() => window.__snavShow && window.__snavShow.bunseki && window.__DS && window.__DS.state === 'sample' &&
      Array.isArray((window.__TORVANEL_MONTHLY__ || {}).human) && document.getElementById('mk_now_at').textContent !== '—');
    await page.evaluate((k) => window.__snavShow.bunseki(k), p);
    await page.evaluate(() => document.fonts.ready);
    await page.waitForTimeout(200);  // the screen's fade-in
    const file = join(folder, `bunseki-sample-${p}-light.png`);
    await page.screenshot({ path: file });
    console.log(file);
  }
} finally {
  await browser.close();
  await program.stop();
}
