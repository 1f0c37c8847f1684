// node shots.mjs FOLDER: a PNG of every screen the page holds, in both
// colour schemes, 1280 x 800, from the real program; scripts/shots.sh runs it.
import { join } from 'node:path';
import { fillCustomers } from './customer_fixture.mjs';
import { callProgram, startBrowser, startProgram, storeSetupRecord } from './harness.mjs';
import { startRelayHost } from './relay_host.mjs';

// A question whose lines run long, as an owner writes them.
const LONG_QUESTION = '値上げをしたいが、お客さんが離れないか心配です。'.repeat(8) + ' https://example.com/' + 'a'.repeat(120);
// The pages of a screen shown one box at a time that get pictures of their own.
const MORE_PAGES = { kokyaku: ['trend', 'bubble'], jisha: ['csv'] };

// A picture of the page as it stands, once its fonts are in and the screen
// has faded in.
async function shoot(page, name) {
  await page.evaluate(() => document.fonts.ready);
  await page.waitForTimeout(200);
  const file = join(folder, name);
  await page.screenshot({ path: file });
  console.log(file);
}

const folder = process.argv[2];
if (!folder) {
  console.error('usage: node shots.mjs FOLDER');
  process.exit(2);
}

// the advisor screen shows a consultation answered by the fake relay
const relay = await startRelayHost();
await relay.answer(200, JSON.stringify({ answer: '**値上げの前に**、優良のお客さんが何人いるかを数えましょう。\n- 優良の人数\n- 値段を触らない人', conversation_id: 'c1' }));
const program = await startProgram({ TORVANEL_RELAY_BASE: relay.base });
// a stored setup record keeps the first-run wizard off the pictures
await storeSetupRecord(program);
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
      if (screen === 'kokyaku') await page.waitForSelector('#kk-bubble circle', { state: 'attached' });
      // the advisor screen with a consultation of long lines open
      if (screen === 'sanbo') {
        await page.waitForSelector('#ai-tabs .sb-row.ai');
        await page.fill('#sb-input', LONG_QUESTION);
        await page.click('#sb-send');
        await page.waitForFunction(() => !document.getElementById('sb-send').disabled && !document.querySelector('#sb-log .aim-dots'));
      }
      await shoot(page, `${screen}-${scheme}.png`);
      // the advisor's list window with its rows
      if (screen === 'sanbo') {
        await page.click('#sb-tabopen');
        await page.waitForSelector('#sb-hist .sb-hrow');
        await shoot(page, `sanbo-list-${scheme}.png`);
      }
      // the boxes of the screens' other pages that the first page does not show
      for (const box of MORE_PAGES[screen] || []) {
        await page.evaluate((b) => window.__pageNav[b[0]].show(b[1]), [screen, box]);
        if (box === 'bubble') await page.waitForSelector('#kk-bubble circle', { state: 'attached' });
        if (box === 'trend') await page.waitForSelector('#kk-trend-live:not([hidden])');
        await shoot(page, `${screen}-${box}-${scheme}.png`);
      }
    }
    // the monthly screen's second face (今月); the first is the screen's own picture
    await page.goto(at(`/_shot.html?t=${scheme}&s=getsuji`));
    await page.waitForFunction((t) => window.__pageNav && window.__pageNav.getsuji &&
      document.documentElement.getAttribute('data-theme') === t, scheme);
    await page.evaluate(() => window.__pageNav.getsuji.show('ima'));
    await shoot(page, `getsuji-ima-${scheme}.png`);
    await page.evaluate(() => window.__pageNav.getsuji.show('kessan'));  // the face the next pictures start on
    // each page of the settings screen's 自社情報設定 list, the account group and パートナー制度
    for (const settingsPage of ['p1', 'p2', 'p3', 'p4', 'p5', 'p6', 'appli', 'shokai']) {
      await page.goto(at(`/_shot.html?t=${scheme}&s=settings&p=${settingsPage}`));
      await page.waitForFunction(([p, t]) => window.__snavCur && window.__snavCur.settings === p &&
        document.documentElement.getAttribute('data-theme') === t, [settingsPage, scheme]);
      await shoot(page, `settings-${settingsPage}-${scheme}.png`);
      // the account group's call-name box, below the first screenful
      if (settingsPage === 'appli') {
        await page.evaluate(() => document.getElementById('acct-call-name-save').scrollIntoView({ block: 'center' }));
        await shoot(page, `settings-appli-yobina-${scheme}.png`);
      }
    }
  }
  // a program of its own, empty at first: the persona card on an empty
  // database, then the analysis screen with the program's sample in (the
  // sample goes only into a database without data), each of its groups in both schemes
  const sampled = await startProgram();
  try {
    await storeSetupRecord(sampled);
    const onEmpty = (path) => `http://127.0.0.1:${sampled.port}${path}${path.includes('?') ? '&' : '?'}token=${sampled.token}`;
    // the persona card works on an empty database
    for (const scheme of ['light', 'dark']) {
      await page.goto(onEmpty(`/_shot.html?t=${scheme}&s=kokyaku`));
      await page.waitForFunction((t) => window.__DS && window.__DS.state === 'empty' && window.__pageNav && window.__pageNav.kokyaku &&
        document.documentElement.getAttribute('data-theme') === t, scheme);
      await page.evaluate(() => window.__pageNav.kokyaku.show('persona'));
      await shoot(page, `kokyaku-persona-empty-${scheme}.png`);
    }
    await callProgram(sampled, 'sample_data_install');
    const inSample = (path) => `http://127.0.0.1:${sampled.port}${path}${path.includes('?') ? '&' : '?'}token=${sampled.token}`;
    for (const scheme of ['light', 'dark']) {
      for (const group of ['ima', 'idou', 'divuv', 'hyakuen', 'guinness']) {
        await page.goto(inSample(`/_shot.html?t=${scheme}&s=bunseki`));
        await page.waitForFunction((t) => window.__DS && window.__DS.state === 'sample' && window.__snavShow && window.__snavShow.bunseki &&
          window.__TORVANEL_MONTHLY__ && Array.isArray(window.__TORVANEL_MONTHLY__.human) &&
          document.documentElement.getAttribute('data-theme') === t, scheme);
        await page.evaluate((g) => window.__snavShow.bunseki(g), group);
        await shoot(page, `bunseki-sample-${group}-${scheme}.png`);
      }
    }
  } finally {
    await sampled.stop();
  }
} finally {
  await browser.close();
  await program.stop();
  await relay.stop();
}
