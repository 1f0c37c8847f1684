// node shots.mjs FOLDER: a PNG of every screen the page holds, in both
// colour schemes, 1280 x 800, from the real program; scripts/shots.sh runs it.
import { join } from 'node:path';
import { fillCustomers } from './customer_fixture.mjs';
import { startBrowser, startProgram } from './harness.mjs';

const folder = process.argv[2];
if (!folder) {
  console.error('usage: node shots.mjs FOLDER');
  process.exit(2);
}

const program = await startProgram();
// the customer gauges screen shows its live boxes
fillCustomers(program.configDir);
const browser = await startBrowser({ viewport: { width: 1280, height: 800 } });
try {
  const page = await browser.context.newPage();
  const at = (path) => `http://127.0.0.1:${program.port}${path}${path.includes('?') ? '&' : '?'}token=${program.token}`;
  await page.goto(at('/'));
  const screens = await page.evaluate(() => [...document.querySelectorAll('.screen[data-screen]')].map((s) => s.dataset.screen));
  for (const scheme of ['light', 'dark']) {
    for (const screen of screens) {
      // the auxiliary page sets the scheme, skips the first-run dialogs and opens the screen
      await page.goto(at(`/_shot.html?t=${scheme}&s=${screen}`));
      await page.waitForFunction(([s, t]) => document.querySelector(`.screen.active[data-screen="${s}"]`) &&
        document.documentElement.getAttribute('data-theme') === t, [screen, scheme]);
      // the customer gauges have drawn their chart from the fixture
      if (screen === 'kokyaku') await page.waitForSelector('#kk-bubble circle');
      await page.evaluate(() => document.fonts.ready);
      await page.waitForTimeout(200);  // the screen's fade-in
      const file = join(folder, `${screen}-${scheme}.png`);
      await page.screenshot({ path: file });
      console.log(file);
    }
    // the monthly screen's second face (今月); the first is the screen's own picture
    await page.goto(at(`/_shot.html?t=${scheme}&s=getsuji`));
    await page.waitForFunction((t) => window.__pageNav && window.__pageNav.getsuji &&
      document.documentElement.getAttribute('data-theme') === t, scheme);
    await page.evaluate(() => window.__pageNav.getsuji.show('ima'));
    await page.evaluate(() => document.fonts.ready);
    await page.waitForTimeout(200);
    const imaFile = join(folder, `getsuji-ima-${scheme}.png`);
    await page.screenshot({ path: imaFile });
    console.log(imaFile);
    await page.evaluate(() => window.__pageNav.getsuji.show('kessan'));  // the face the next pictures start on
    // each page of the settings screen's 自社情報設定 list
    for (const settingsPage of ['p1', 'p2', 'p3', 'p4', 'p5', 'p6']) {
      await page.goto(at(`/_shot.html?t=${scheme}&s=settings&p=${settingsPage}`));
      await page.waitForFunction(([p, t]) => window.__snavCur && window.__snavCur.settings === p &&
        document.documentElement.getAttribute('data-theme') === t, [settingsPage, scheme]);
      await page.evaluate(() => document.fonts.ready);
      await page.waitForTimeout(200);
      const file = join(folder, `settings-${settingsPage}-${scheme}.png`);
      await page.screenshot({ path: file });
      console.log(file);
    }
  }
} finally {
  await browser.close();
  await program.stop();
}
