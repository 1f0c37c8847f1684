// Learning and help in the page: the lesson lists (the page's copy without
// the bridge, the back end's with it), the toast, the learning links under
// goal sections, the help openers and buttons, and the ask button's jump to
// the advisor. The opener recorder shows the address each press asked for:
// the same line the opener command writes when called with the expected key.
import assert from 'node:assert/strict';
import { existsSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { describe, it, before, after, afterEach } from 'node:test';
import { callsAnswered, callCount, repliesHandled, withMarkup, withProgram, withoutBridge, ownDataState } from './harness.mjs';

// each row's title (without the letters of glossary marks) and its video mark
const rows = (page) => page.evaluate(() => ['戦略', 'リズム', '仕事'].map((g) =>
  [...document.querySelectorAll(`.manabi-list[data-group="${g}"] .manabi-row`)].map((r) => {
    const title = r.querySelector('.mr-t').cloneNode(true);
    title.querySelectorAll('.tm > i').forEach((i) => i.remove());
    return [title.textContent, !!r.querySelector('.mr-yt')];
  })));
const toastState = (page) => page.evaluate(() => {
  const all = document.querySelectorAll('#__torvanel_toast');
  const t = all[0];
  return t ? { count: all.length, text: t.textContent, fill: getComputedStyle(t).backgroundColor } : { count: 0 };
});
const ERR_FILL = 'rgb(74, 42, 42)';
const OK_FILL = 'rgb(38, 74, 53)';

describe('learning and help in an ordinary browser', () => {
  const env = withProgram({ before, after, afterEach });

  it('draws the twelve rows of the page\'s copy; a press shows the error toast for 4.2 s', async () => {
    const page = await env.openPage('/#manabi', async (p) => {
      await withoutBridge(p);
      await p.clock.install();
    });
    assert.deepEqual(await rows(page), [
      [['PPM（商品の位置づけ）', false], ['DMi（ダイヤモンドマトリックス）', false], ['CPF軸', false], ['FBAS（時間配分）', false],
        ['KAZEOKE（風桶）', false], ['CPF（流れ・左から中央へ）', false]],
      [['年のリズム', true], ['月のリズム', true], ['毎月 5 日 ── 月次決算（反省会）', true], ['年と月は同じ三拍子', true]],
      [['仕事測定', false], ['3つの時給', false]],
    ]);
    assert.equal(await page.getAttribute('.manabi-row .mr-yt', 'title'), 'YouTube が開きます');
    await page.clock.pauseAt(Date.now() + 60000);
    await page.click('.manabi-row >> nth=0', { position: { x: 2, y: 2 } });
    assert.deepEqual(await toastState(page), { count: 1, text: '会員サイトはアプリの中でだけ開けます', fill: ERR_FILL });
    await page.clock.runFor(4199);
    assert.equal((await toastState(page)).count, 1);
    await page.clock.runFor(1);
    assert.equal((await toastState(page)).count, 0, 'removed 4.2 s after');
    assert.deepEqual(page.errors, []);
  });

  it('lets a second toast replace the first, and go 4.2 s after the second', async () => {
    const page = await env.openPage('/', async (p) => {
      await withoutBridge(p);
      await p.clock.install();
    });
    await page.clock.pauseAt(Date.now() + 60000);
    await page.evaluate(() => window.__torvanelToast('一つ目', 'ok'));
    assert.deepEqual(await toastState(page), { count: 1, text: '一つ目', fill: OK_FILL });
    await page.clock.runFor(3000);
    await page.evaluate(() => window.__torvanelToast('二つ目', 'err'));
    assert.deepEqual(await toastState(page), { count: 1, text: '二つ目', fill: ERR_FILL });
    await page.clock.runFor(4199);
    assert.equal((await toastState(page)).count, 1, 'the first one\'s timer is cancelled');
    await page.clock.runFor(1);
    assert.equal((await toastState(page)).count, 0);
    await page.evaluate(() => window.__torvanelToast('三つ目'));
    assert.deepEqual(await toastState(page), { count: 1, text: '三つ目', fill: ERR_FILL }, 'made anew, error look by default');
  });
});

describe('learning and help in the program', () => {
  const env = withProgram({ before, after, afterEach });
  const log = () => {
    const file = join(env.program.configDir, 'opened.txt');
    return existsSync(file) ? readFileSync(file, 'utf8').split('\n').filter(Boolean) : [];
  };
  // The address a press asked for, and the one the command opens for `args`.
  // The command writes its line before it answers: once the page has the
  // answer to the press's call, the press's lines are all there.
  const pressAndCompare = async (page, press, command, args) => {
    const before = log().length;
    const { asked } = await callCount(page, command);
    await press();
    await repliesHandled(page, command, asked + 1);
    const pressed = log().slice(before);
    await page.evaluate(([c, a]) => window.__TORVANEL__.invoke(c, a), [command, args]);
    const expected = log().slice(before + pressed.length);
    assert.equal(pressed.length, 1, 'one address per press');
    assert.deepEqual(pressed, expected, `${command} ${JSON.stringify(args)}`);
    return pressed[0];
  };

  it('opens each lesson row through open_manabi_page with its title, and says so', async () => {
    const page = await env.openPage('/#manabi');
    await page.waitForSelector('.manabi-row');
    assert.equal((await rows(page)).flat().length, 12);
    const lesson = await pressAndCompare(page, () => page.click('.manabi-row >> nth=0', { position: { x: 2, y: 2 } }),
      'open_manabi_page', { title: 'PPM（商品の位置づけ）' });
    await page.waitForSelector('#__torvanel_toast');
    assert.deepEqual(await toastState(page), { count: 1, fill: OK_FILL,
      text: 'ブラウザで会員サイトを開きました。ログイン画面が出たら、入ったあともう一度押してください。' });
    const video = await pressAndCompare(page, () => page.click('.manabi-row >> nth=6', { position: { x: 2, y: 2 } }),
      'open_manabi_page', { title: '年のリズム' });
    assert.notEqual(video, lesson);
    await page.waitForFunction(() => document.getElementById('__torvanel_toast')?.textContent === 'ブラウザで YouTube を開きました。');
  });

  it('adds a learning link once under a title that begins with a head, even when the builder runs twice', async () => {
    const page = await env.openPage('/#bunseki', ownDataState(async (p) => {
      await withMarkup({
        bunseki: '<div class="bsec" id="t-goal"><div class="bh"><span class="bt">① 目標を決める</span><span class="bu">と、その先</span></div><div class="bb"><p>本文</p></div></div>' +
          // a title that begins with a glossary term, its mark already set
          '<div class="bsec" id="t-term"><div class="bh"><span class="bt"><span class="tm" data-t="＠">＠<i>i</i></span>の道のり</span></div><div class="bb"></div></div>' +
          '<div class="bsec" id="t-inside"><div class="bh"><span class="bt">まず ① 目標を決める</span></div><div class="bb"></div></div>' +
          '<div class="card" id="t-card"><h4>2年程度の目標   を立てる</h4></div>',
      })(p);
      // the learning script's own start, kept so that the test can run it again
      await p.addInitScript(() => {
        window.__learningStarts = [];
        const add = document.addEventListener;
        document.addEventListener = function (type, fn, ...rest) {
          if (type === 'DOMContentLoaded' && document.currentScript?.dataset.src === 'js/learning.js') window.__learningStarts.push(fn);
          return add.call(this, type, fn, ...rest);
        };
      });
    }));
    await page.waitForFunction(() => document.querySelector('.screen[data-screen="bunseki"]').dataset.manabi === 'done');
    assert.equal(await page.evaluate(() => window.__learningStarts.length), 1);
    await page.evaluate(() => { window.__learningStarts[0](); window.__learningStarts[0](); });
    // whatever the two runs asked for is answered and painted
    await callsAnswered(page, 'manabi_links');
    const links = () => page.evaluate(() => ['t-goal', 't-term', 't-inside', 't-card'].map((id) =>
      [...document.querySelectorAll(`#${id} .manabi`)].map((m) => [m.parentElement.className, m.querySelector('.mb-go').textContent,
        m.classList.contains('undecided'), !!m.querySelector('.manabi-note')])));
    assert.deepEqual(await links(), [
      [['bb', '粗利の目標を立てる（ギネスの線・必要粗利・配分）', false, true]],
      [['bb', '＠の道のり ── PPM・DMi・風桶で戦略を組む', false, true]],
      [],
      [['card', 'カヴォ公式サイト（この段に当たる教材はまだ決めていません）', true, false]],
    ]);
    await pressAndCompare(page, () => page.click('#t-goal .mb-go'), 'open_manabi', { head: '① 目標を決める' });
    await pressAndCompare(page, () => page.click('#t-card .mb-go'), 'open_manabi', { head: '2年程度の目標' });
    await pressAndCompare(page, () => page.click('#t-term .mb-go'), 'open_manabi', { head: '＠の道のり' });
  });

  it('puts each learning link of the table under its goal card of the built page', async () => {
    const page = await env.openPage('/#settings', ownDataState());
    await page.waitForFunction(() => ['settings', 'bunseki'].every((k) => document.querySelector(`.screen[data-screen="${k}"]`).dataset.manabi === 'done'));
    const table = await page.evaluate(() => window.__TORVANEL__.invoke('manabi_links'));
    const nameOf = Object.fromEntries(table.map((r) => [r.head, r.name]));
    // every section holding a link: its own title (without the glossary marks' letters) and the link's text
    const held = await page.evaluate(() => [...document.querySelectorAll('.screen :is(.card, .bsec):has(> .bb > .manabi, > .manabi)')].map((s) => {
      const title = s.querySelector('.bh .bt, h4, h3, h5').cloneNode(true);
      title.querySelectorAll('.tm > i').forEach((i) => i.remove());
      return [s.closest('.screen').dataset.screen, title.textContent, s.querySelector('.manabi .mb-go').textContent];
    }));
    // the goal cards carry the course's step names without their numbers
    const cards = [
      ['目標を決める', '① 目標を決める'],
      ['目標純利益 → 今期の目標 1・2・3（逆算）', '③ 目標純利益'],
      ['必要粗利 ＝ 経費 ＋ 役員報酬', '④ 必要粗利'],
      ['粗利の配分 4 : 2 : 2 : 2', '⑤ 粗利の配分'],
      ['粗利のギネスの線', '② 粗利のギネスの線'],
      ['余裕度24（無給でも回る期間）の逆算', '⑥ 余裕度24'],
    ];
    assert.deepEqual(held, cards.map(([title, head]) => ['settings', title, nameOf[head]]));
    for (const [k, [, head]] of cards.entries()) {
      const link = page.locator('.screen[data-screen="settings"] .manabi .mb-go').nth(k);
      await pressAndCompare(page, () => link.click(), 'open_manabi', { head });
    }
    assert.deepEqual(page.errors, []);
  });

  it('opens each monthly-screen video once for one press, and says so', async () => {
    const page = await env.openPage('/#getsuji', ownDataState());
    for (const [id, command, name] of [['getsuji-kiso', 'open_getsuji_kiso', '月次決算の学び先（基礎）'],
      ['getsuji-tsuika', 'open_getsuji_tsuika', '月次決算の学び先（追加）']]) {
      const before = log().length;
      await page.click('#' + id);
      // every call the press made has been answered: its lines are all written
      await repliesHandled(page, command, 1);
      await callsAnswered(page, 'open_getsuji');
      const pressed = log().slice(before);
      await page.evaluate((c) => window.__TORVANEL__.invoke(c), command);
      assert.deepEqual(pressed, log().slice(before + pressed.length), `${id}: one open, of its own address`);
      await page.waitForFunction((t) => document.getElementById('__torvanel_toast')?.textContent === t, `ブラウザで ${name} を開きました。`);
    }
  });

  it('opens the help of the screen seen before the settings', async () => {
    const page = await env.openPage('/#kokyaku');
    await page.click('.side .sitem[data-snav="sosa"]');
    // the help link lives on the account page of the settings' side menu
    await page.click('.ssub[data-sub-for="settings"] .ssub-i[data-sub-id="appli"]');
    const kokyaku = await pressAndCompare(page, () => page.click('#help-open'), 'open_help', { screen: 'kokyaku' });
    assert.equal(await page.getAttribute('#help-open', 'title'), '外のブラウザで、いま見ている画面の使い方を開きます。');
    const first = await env.openPage('/#settings');
    await first.click('.side .sitem[data-sub-key="settings"]');
    await first.click('.ssub[data-sub-for="settings"] .ssub-i[data-sub-id="appli"]');
    const settings = await pressAndCompare(first, () => first.click('#help-open'), 'open_help', { screen: 'settings' });
    assert.notEqual(kokyaku, settings);
  });

  it('gives a help button to each listed screen, beside its ask button where it has one', async () => {
    // the customer screen has an ask button of its own; the data check gets one here
    const page = await env.openPage('/#kokyaku', withMarkup({
      tenken: '<div class="bsec"><button type="button" class="askbtn" data-ask="keiei">この画面のことをAI-Kavoに相談する</button></div>',
    }));
    await page.waitForFunction(() => document.querySelectorAll('.helpbtn').length > 0);
    const buttons = await page.evaluate(() => Object.fromEntries([...document.querySelectorAll('.screen')].map((s) =>
      [s.dataset.screen, [...s.querySelectorAll('.helpbtn')].map((b) => [b.textContent, b.parentElement.classList[0]])])));
    assert.deepEqual(buttons, {
      // screens with a side menu of their own carry it there
      bunseki: [['この画面の使い方', 'snav']], kokyaku: [['この画面の使い方', 'scr-links']],
      sanbo: [['この画面の使い方', 'scr-links']], getsuji: [['この画面の使い方', 'scr-links']],
      manabi: [['この画面の使い方', 'scr-links']], settings: [['この画面の使い方', 'snav']],
      jisha: [['この画面の使い方', 'scr-links']], aikoza: [['この画面の使い方', 'msk-main']],
      yobo: [['この画面の使い方', 'msk-main']], src: [], tenken: [],
    });
    assert.equal(await page.evaluate(() => document.querySelector('[data-screen="kokyaku"] .scr-links').firstElementChild.className), 'askbtn');
    assert.equal(await page.evaluate(() => document.querySelector('[data-screen="tenken"] .scr-links')), null, 'an unlisted screen keeps its ask button alone');
    await page.evaluate(() => window.__goto('manabi'));
    await pressAndCompare(page, () => page.click('[data-screen="manabi"] .helpbtn'), 'open_help', { screen: 'manabi' });
  });

  it('hands the ask button\'s genre to the advisor screen', async () => {
    const page = await env.openPage('/#kokyaku', withMarkup({
      kokyaku: '<div class="bsec"><button type="button" class="askbtn" data-ask="hito">この画面のことをAI-Kavoに相談する</button></div>',
      sanbo: '<textarea id="sb-input"></textarea>',
    }));
    await page.click('.askbtn');
    assert.equal(await page.evaluate(() => localStorage.getItem('torvanel_sanbo_genre')), 'hito');
    assert.deepEqual(await page.evaluate(() => [...document.querySelectorAll('.screen.active')].map((s) => s.dataset.screen)), ['sanbo']);
    await page.waitForFunction(() => document.activeElement?.id === 'sb-input');
    assert.deepEqual(page.errors, []);
  });

  it('opens the AI course and the request form from their screens', async () => {
    const page = await env.openPage('/#aikoza');
    const course = await pressAndCompare(page, () => page.click('#aikoza-open'), 'open_ai_koza', {});
    await page.evaluate(() => window.__goto('yobo'));
    const form = await pressAndCompare(page, () => page.click('#yobo-open'), 'open_request_page', {});
    assert.notEqual(course, form);
  });
});
