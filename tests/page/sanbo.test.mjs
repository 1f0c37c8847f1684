// The advisor screen against the real program and the fake chat relay:
// the markup outside the program, the send path with its guards and
// notices (an empty box is answered beside the button), the records-only
// answer and the closing of a consultation.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { join } from 'node:path';
import { describe, it, before, after, afterEach } from 'node:test';
import { textWithoutMarks, withProgram, withoutBridge } from './harness.mjs';
import { withRelayProgram } from './relay_host.mjs';

// The send has been answered: Playwright's wait polls on its own, also
// while the page's clock stands still.
const settled = (page) => page.waitForFunction(() =>
  !document.getElementById('sb-send').disabled && !document.querySelector('#sb-log .aim-dots'));

const ANSWER = (text) => JSON.stringify({ answer: text, conversation_id: 'c1', message_id: 'm1' });

describe('the advisor screen outside the program', () => {
  const env = withProgram({ before, after, afterEach });

  it('shows its titles, greeting, input strip and footer, and empty lists', async () => {
    const page = await env.openPage('/#sanbo', withoutBridge);
    await page.waitForSelector('#ai-tabs .sb-row.ai');
    const text = (sel) => page.textContent(sel);
    const nav = await text('.sb-nav');
    assert.ok(nav.includes('他のAIが経営をサポート') && nav.includes('これまでの相談'), nav);
    assert.ok((await text('#sb-log')).includes('経営の壁打ち相手、AI-Kavo です。'));
    assert.equal(await page.isVisible('#sb-input'), true);
    assert.equal(await page.isVisible('#sb-send'), true);
    assert.equal(await page.getAttribute('#sb-send', 'aria-label'), '送信');
    assert.ok((await text('.sb-credit')).startsWith('AI-Kavo ── 経営の壁打ち相手'));
    assert.equal(await text('#sb-tabs'), '');
    assert.equal(await text('#sb-hist'), 'アプリを起動すると出ます。');
    assert.equal(await page.getAttribute('#sb-rename-input', 'maxlength'), '80');
    assert.equal(await page.isHidden('#sb-metrics'), true);
    await page.fill('#sb-input', 'こんにちは');
    await page.click('#sb-send');
    await page.waitForFunction(() => document.getElementById('sb-log').textContent.includes('アプリを起動すると、ここに'));
    assert.deepEqual(page.errors, []);
  });

  it('formats an answer\'s bold runs, bullets and line breaks, and keeps the owner\'s words as typed', async () => {
    const page = await env.openPage('/#sanbo', withoutBridge);
    await page.waitForSelector('#ai-tabs .sb-row.ai');
    const cases = [
      ['AI-Kavo', '**太字**\n- 項目', '<b>太字</b><br>・ 項目'],
      ['AI-Kavo', '  * a** b**', '・ a<b> b</b>'],
      ['AI-Kavo', 'x\r\n-\ty\r- z', 'x<br>・ y\r・ z'],
      ['AI-Kavo', '**a\r**\n**b**- c', '<b>a\r</b><br><b>b</b>- c'],
      ['AI-Kavo', '<i>&"</i>**<b>**', '&lt;i&gt;&amp;"&lt;/i&gt;<b>&lt;b&gt;</b>'],
      ['me', 'a\r\nb\n**c** <i>', 'a\r<br>b<br>**c** &lt;i&gt;'],
    ];
    const shown = await page.evaluate((list) => list.map(([who, text]) => window.addMsg(who, text).innerHTML), cases);
    assert.deepEqual(shown, cases.map((c) => c[2]));
  });
});

describe('the advisor screen sending', () => {
  const env = withRelayProgram({ before, after, afterEach }, withProgram);
  const relay = { answer: (...a) => env.relay.answer(...a), count: () => env.relay.count() };

  // The page on the advisor screen, every sanbo_send argument noted in `page.sent`.
  const open = async (prepare = null) => {
    const page = await env.openPage('/#sanbo', async (p) => {
      p.sent = [];
      await p.route(/\/ipc\/sanbo_send$/, (route) => { p.sent.push(JSON.parse(route.request().postData())); route.continue(); });
      if (prepare) await prepare(p);
    });
    await page.waitForSelector('#ai-tabs .sb-row.ai');
    return page;
  };
  const answers = (page) => page.$$eval('#sb-log .aim-ai .aim-text', (els) => els.map((e) => e.textContent));
  const lastAnswer = async (page) => (await answers(page)).at(-1);
  const sendAndWait = async (page, text) => {
    const before = page.sent.length;
    await page.fill('#sb-input', text);
    await page.click('#sb-send');
    await settled(page);
    return page.sent.length - before;
  };

  it('stops the 31st send in ten minutes, keeps the text and calls nothing', async () => {
    await relay.answer(200, ANSWER('はい'));
    const start = new Date('2026-09-10T10:00:00+09:00');
    const page = await open((p) => p.clock.install({ time: start }));
    await page.clock.pauseAt(new Date(start.getTime() + 60000));
    for (let i = 0; i < 30; i++) await sendAndWait(page, `質問${i}`);
    const calls = await relay.count();
    await page.clock.fastForward('09:30');
    assert.equal(await sendAndWait(page, '三十一回目'), 0);
    assert.equal(await relay.count(), calls);
    assert.equal(await page.inputValue('#sb-input'), '三十一回目');
    const notice = await lastAnswer(page);
    assert.ok(notice.startsWith('短い間に送りすぎています。10分で30回を超えました。'), notice);
    assert.ok(notice.includes('1分ほど置いてから、もう一度どうぞ。'), notice);
    await page.clock.fastForward('00:30');
    assert.equal(await sendAndWait(page, '三十一回目'), 1);
    assert.deepEqual(page.errors, []);
  });

  it('asks for a question when 送る is pressed on an empty box, and sends nothing', async () => {
    await relay.answer(200, ANSWER('はい'));
    const page = await open();
    const calls = await relay.count();
    const note = () => page.textContent('#sb-send-note');
    // each case typed over the last, which takes its line away
    for (const empty of ['', ' \n\t　']) {
      await page.fill('#sb-input', empty);
      assert.equal(await note(), '');
      await page.click('#sb-send');
      await page.waitForFunction(() => document.getElementById('sb-send-note').textContent === '質問を書いてから送ってください');
      assert.equal(await page.isVisible('#sb-send-note'), true);
    }
    assert.deepEqual(page.sent, []);
    assert.equal(await relay.count(), calls);
    assert.equal(await page.locator('#sb-log .aim-me').count(), 0);

    await page.fill('#sb-input', '売上');
    await page.click('#sb-send');
    await settled(page);
    assert.equal(await note(), '');
    assert.deepEqual(page.sent.map((x) => x.message), ['売上']);
  });

  it('sends once for a double press and for a held Ctrl+Enter', async () => {
    await relay.answer(200, ANSWER('はい'), 600);
    const page = await open();
    await page.fill('#sb-input', '一回だけ');
    await page.dblclick('#sb-send');
    await settled(page);
    await page.fill('#sb-input', 'もう一回だけ');
    await page.focus('#sb-input');
    await page.keyboard.down('Control');
    for (let i = 0; i < 4; i++) await page.keyboard.down('Enter');
    await page.keyboard.up('Enter');
    await page.keyboard.up('Control');
    await settled(page);
    assert.deepEqual(page.sent.map((s) => s.message), ['一回だけ', 'もう一回だけ']);
  });

  it('sends the first 40 characters as the topic, whole characters only, and none later', async () => {
    await relay.answer(200, ANSWER('はい'));
    const page = await open();
    const long = 'あいうえおかきくけこ'.repeat(10);
    await sendAndWait(page, long);
    await sendAndWait(page, '続き');
    assert.equal(page.sent[0].nextTopic, long.slice(0, 40));
    assert.equal(page.sent[0].incidentId, null);
    assert.equal(page.sent[1].nextTopic, null);
    assert.equal(typeof page.sent[1].incidentId, 'number');
    // An emoji whose second half would be the 41st code unit.
    const fresh = await open();
    const emoji = 'い'.repeat(39) + '😀の話です';
    await sendAndWait(fresh, emoji);
    assert.equal(fresh.sent[0].nextTopic, 'い'.repeat(39));
    assert.equal(await lastAnswer(fresh), 'はい');
  });

  it('carries the stored genre while it is stored, else "sonota"', async () => {
    await relay.answer(200, ANSWER('はい'));
    const page = await open((p) => p.evaluate(() => localStorage.setItem('torvanel_sanbo_genre', 'hito')));
    await sendAndWait(page, '一つめ');
    await sendAndWait(page, '二つめ');
    await page.evaluate(() => localStorage.removeItem('torvanel_sanbo_genre'));
    await sendAndWait(page, '三つめ');
    assert.deepEqual(page.sent.map((s) => s.genre), ['hito', 'hito', 'sonota']);
  });

  it('tells the busy relay from the spent monthly allowance and from other faults', async () => {
    const page = await open();
    for (const [status, body, start] of [
      [429, 'rate limited', 'いま混み合っています。'],
      [429, 'quota exceeded', '今月の利用枠に達したため、いったん止まっています。'],
      [500, 'boom', 'うまく送れませんでした。'],
    ]) {
      await relay.answer(status, body);
      await sendAndWait(page, `${status} ${body}`);
      const notice = await lastAnswer(page);
      assert.ok(notice.startsWith(start), notice);
      assert.ok(notice.includes('出たことば：'), notice);
    }
    assert.equal(await page.inputValue('#sb-input'), '');
  });

  it('shows markup in an answer and an error as text and runs nothing', async () => {
    const page = await open();
    const evil = '<img src=x onerror=window.__pwned=1>';
    await relay.answer(200, ANSWER(`**太字**\n- ${evil}`));
    await sendAndWait(page, evil);
    await relay.answer(500, `<script>window.__pwned=2</script>${evil}`);
    await sendAndWait(page, 'もう一度');
    // No image is there to fail loading; the wait gives a stray one the time
    // to run its handler, and so can only let a broken page pass.
    await page.waitForTimeout(200);
    assert.equal(await page.evaluate(() => window.__pwned), undefined);
    assert.equal(await page.locator('#sb-log img:not(.aim-icon)').count(), 0);
    const html = await page.$$eval('#sb-log .aim-ai .aim-text', (els) => els.slice(-2).map((e) => e.innerHTML));
    assert.ok(html[0].startsWith('<b>太字</b><br>・ &lt;img'), html[0]);
    assert.ok(html[1].includes('&lt;script&gt;'), html[1]);
    assert.deepEqual(await page.$$eval('#sb-log .aim-me .aim-text', (els) => els.map((e) => e.textContent)), [evil, 'もう一度']);
  });

  it('answers the work-history agent from the records alone', async () => {
    const page = await open();
    await page.click('#ai-tabs .sb-fold');
    await page.click('#ai-tabs .sb-row.ai[data-agent="rireki"]');
    assert.equal(await page.evaluate(() => localStorage.getItem('torvanel_sanbo_agent')), 'rireki');
    assert.ok((await lastAnswer(page)).startsWith('答えを組み立てるAIはまだ繋がっていません。'));
    const calls = await relay.count();
    await sendAndWait(page, 'ツールの入れ方');
    assert.equal(page.sent.length, 0);
    assert.equal(await relay.count(), calls);
    const html = await page.$eval('#sb-log .aim-ai:last-child .aim-text', (e) => e.innerHTML);
    assert.ok(html.startsWith('<b>その件の記録は、手元の蒸留済みの記録には見つかりませんでした。</b>'), html);
    // The question has a long term, so the back end sends its hint: the raw
    // history is named without a count or size, which nothing here measured.
    const bubble = await page.$eval('#sb-log .aim-ai:last-child .aim-text', (e) => ({
      note: e.querySelector('small')?.textContent, pre: e.querySelector('pre')?.textContent, text: e.textContent,
    }));
    assert.equal(bubble.note, '生の記録まで掘るなら、この形で探せます。');
    assert.equal(bubble.pre, 'grep -l "ツール" ~/.claude/projects/*/*.jsonl');
    assert.doesNotMatch(bubble.text.replace(bubble.pre, ''), /[0-9０-９]/);
  });

  it('closes a consultation with its decisions and starts a new one after', async () => {
    await relay.answer(200, ANSWER('はい'));
    const page = await open();
    const finish = async () => {
      if (await page.isHidden('#sb-ov-fin')) await page.click('#sb-finish');
      await page.click('#sb-finish-go');
      return page.textContent('#sb-finish-msg');
    };
    assert.equal(await finish(), 'やることを1つは書いてください。');
    await page.fill('#sb-do1', '値上げの手紙を書く');
    assert.equal(await finish(), '先に相談を1往復してから締めてください。');
    await page.click('#sb-ov-fin [data-close="sb-ov-fin"]');
    await sendAndWait(page, '値上げの相談');
    const decided = page.waitForRequest(/\/ipc\/sanbo_finish_incident$/);
    await page.click('#sb-finish');
    await page.fill('#sb-do2', '十人に電話する');
    await page.fill('#sb-due2', '2026-12-31');
    await finish();
    const args = JSON.parse((await decided).postData());
    assert.deepEqual(args.decisions, [{ what: '値上げの手紙を書く', deadline: null }, { what: '十人に電話する', deadline: '2026-12-31' }]);
    await page.waitForFunction(() => document.getElementById('sb-finish-msg').textContent.startsWith('記録しました。'));
    assert.equal(await page.isHidden('#sb-ov-fin'), true);
    assert.equal(await page.inputValue('#sb-do1'), '');
    await page.waitForFunction(() => document.getElementById('sb-hwn').textContent === '2');
    assert.equal(await page.isVisible('#sb-hwbtn'), true);
    const homework = await page.textContent('#sb-hw');
    assert.ok(homework.includes('値上げの手紙を書く') && homework.includes('期限なし') && homework.includes('2026-12-31 まで'), homework);
    await sendAndWait(page, '次の相談');
    assert.equal(page.sent.at(-1).incidentId, null);
    assert.equal(page.sent.at(-1).nextTopic, '次の相談');
  });
});

// The consultation list's tests: the screen once its tabs are drawn, a
// message sent and answered, and what the tab row and row menu show.
const invoke = (page, cmd, args = {}) => page.evaluate(([c, a]) => window.__TORVANEL__.core.invoke(c, a), [cmd, args]);
async function openList(env) {
  const page = await env.openPage('/#sanbo');
  await page.waitForSelector('#sb-tabs > *');
  return page;
}
async function send(page, text) {
  await page.fill('#sb-input', text);
  await page.click('#sb-send');
  await settled(page);
}
const tabNames = (page) => page.$$eval('#sb-tabs .sb-tab-name', (els) => els.map((e) => e.textContent));
const visibleActions = (page) => page.$$eval('#sb-hmenu [data-act]', (els) => els.filter((e) => !e.hidden).map((e) => e.dataset.act));

describe('the consultation list', () => {
  const env = withRelayProgram({ before, after, afterEach }, withProgram);
  const relay = { answer: (...a) => env.relay.answer(...a), count: () => env.relay.count() };
  const open = () => openList(env);
  const clearAll = (page) => page.evaluate(async () => {
    const call = window.__TORVANEL__.core.invoke;
    for (const filter of ['active', 'archived']) {
      for (const row of await call('sanbo_incidents', { limit: 60, filter })) await call('sanbo_incident_delete', { incidentId: row.id });
    }
  });

  it('says so when there are none, and archiving the open one starts a new consultation', async () => {
    await relay.answer(200, ANSWER('はい'));
    const page = await open();
    assert.equal(await page.textContent('#sb-tabs'), 'まだ相談がありません');
    // in the type of its heading, its text on the column's line
    const none = await page.evaluate(() => {
      const heading = [...document.querySelectorAll('.sb-nav .sb-title')].find((t) => t.textContent === 'これまでの相談');
      const look = (el) => ({ size: getComputedStyle(el).fontSize,
        left: el.getBoundingClientRect().left + parseFloat(getComputedStyle(el).paddingLeft) });
      return { none: look(document.querySelector('#sb-tabs .sb-none')), heading: look(heading) };
    });
    assert.deepEqual(none.none, none.heading);
    assert.equal(await page.isHidden('#sb-viewtabs'), true);
    assert.equal(await page.isHidden('#sb-tabopen'), true);
    await send(page, '値上げの相談');
    await page.waitForFunction(() => document.querySelectorAll('#sb-tabs .sb-row.inc.on').length === 1);
    // the counts that show the list's opener are read after the tabs are drawn
    await page.waitForSelector('#sb-tabopen', { state: 'visible' });
    await page.click('#sb-tabs .sb-row.inc .sb-dots');
    await page.click('#sb-hmenu [data-act="archive"]');
    await page.waitForFunction(() => document.getElementById('sb-tabs').textContent === 'まだ相談がありません');
    assert.equal(await page.textContent('#sb-hist'), 'まだありません。下に一言書くと、ここに残ります。');
    assert.ok((await page.textContent('#sb-log')).startsWith('あたらしい相談です。'));
    const sent = page.waitForRequest(/\/ipc\/sanbo_send$/);
    await send(page, '別の話');
    assert.equal(JSON.parse((await sent).postData()).incidentId, null);
    await clearAll(page);
  });

  it('keeps the help link and the navigation at their widths when the conversation holds long lines', async () => {
    const page = await open();
    await page.waitForSelector('.screen[data-screen="sanbo"] > .scr-links .helpbtn');
    const columns = () => page.evaluate(() => {
      const box = (sel) => document.querySelector(sel).getBoundingClientRect();
      const help = box('.screen[data-screen="sanbo"] > .scr-links .helpbtn');
      return { help: [help.width, help.height], nav: box('.sb-nav').width };
    });
    const before = await columns();
    await page.evaluate(() => {
      for (let i = 0; i < 3; i++) window.addMsg('me', '値上げをしたいが、お客さんが離れないか心配です。'.repeat(40));
      window.addMsg('AI-Kavo', 'https://example.com/' + 'a'.repeat(400));
    });
    assert.deepEqual(await columns(), before);
    assert.equal(before.nav, 196);
    const log = await page.$eval('#sb-log', (l) => ({ scroll: l.scrollWidth, client: l.clientWidth }));
    assert.equal(log.scroll, log.client, 'a long line wraps inside the conversation');
  });

  it('shows a consultation\'s date and state on the line under its heading in the list window', async () => {
    const first = await open();
    await clearAll(first);
    await invoke(first, 'sanbo_start_incident', { nextTopic: '名前付き', prevSummary: null, engine: 'A' });
    const page = await open();
    await page.click('#sb-tabopen');
    await page.waitForSelector('#sb-hist .sb-hrow');
    const row = await page.$eval('#sb-hist .sb-hrow', (r) => {
      const box = (el) => el.getBoundingClientRect();
      return { heading: box(r.querySelector('b')), when: box(r.querySelector('small')), dots: box(r.querySelector('.sb-dots')) };
    });
    assert.ok(row.when.top >= row.heading.bottom - 0.5, JSON.stringify(row));
    assert.equal(row.when.left, row.heading.left);
    assert.ok(row.dots.left >= Math.max(row.heading.right, row.when.right), 'the "⋯" stands right of both lines');
    await clearAll(page);
  });

  it('counts the exchanges of the open consultation afresh each time the list window opens', async () => {
    await relay.answer(200, ANSWER('はい'));
    const first = await open();
    await clearAll(first);
    const page = await open();
    const meta = () => page.textContent('#sb-hist .sb-hrow small');
    await send(page, '一つめ');
    await page.waitForSelector('#sb-tabs .sb-row.inc.on');
    await page.click('#sb-tabopen');
    await page.waitForFunction(() => document.querySelector('#sb-hist .sb-hrow small')?.textContent.includes('1往復'));
    await page.click('#sb-ov-hist [data-close="sb-ov-hist"]');
    await send(page, '二つめ');
    await send(page, '三つめ');
    await page.click('#sb-tabopen');
    await page.waitForFunction(() => document.querySelector('#sb-hist .sb-hrow small')?.textContent.includes('3往復'));
    assert.ok((await meta()).endsWith('　3往復　続きから話せます'), await meta());
    assert.equal(await page.locator('#sb-hist .sb-hrow').count(), 1);
    await clearAll(page);
  });

  it('shows 8 tabs of 30, then 28, then all', async () => {
    const first = await open();
    await clearAll(first);  // whatever an earlier test left behind
    for (let i = 1; i <= 30; i++) await invoke(first, 'sanbo_start_incident', { nextTopic: `話題${i}`, prevSummary: null, engine: 'A' });
    const page = await open();
    await page.waitForFunction(() => document.querySelectorAll('#sb-tabs .sb-tab-name').length === 8);
    for (const [tabs, more] of [[8, 'さらに20件を表示'], [28, 'さらに2件を表示'], [30, null]]) {
      assert.equal((await tabNames(page)).length, tabs);
      const button = page.locator('#sb-tabs .sb-more');
      assert.equal(await button.count() ? await button.textContent() : null, more);
      if (more) await button.click();
    }
    assert.equal(await page.textContent('#sb-vt-n-active'), '30');
    await clearAll(page);
  });

});

describe('the consultation list menu', () => {
  const env = withRelayProgram({ before, after, afterEach }, withProgram);
  const relay = { answer: (...a) => env.relay.answer(...a) };
  const open = () => openList(env);

  it('offers only restore in the trash, falls back to the first line when renamed empty, and shows month/day time', async () => {
    await relay.answer(200, ANSWER('はい'));
    const page = await open();
    await send(page, '最初の一言です');
    await page.waitForSelector('#sb-tabs .sb-row.inc');
    const [row] = await invoke(page, 'sanbo_incidents', { limit: 60, filter: 'active' });
    execFileSync('sqlite3', [join(env.program.configDir, 'torvanel.db'),
      `UPDATE incident SET happened_at = '2026-09-10 14:05:33' WHERE id = ${Number(row.id)}`]);
    const rename = async (text) => {
      await page.click('#sb-tabs .sb-row.inc .sb-dots');
      await page.click('#sb-hmenu [data-act="rename"]');
      await page.fill('#sb-rename-input', text);
      await page.click('#sb-rename-ok');
      await page.waitForFunction(() => document.getElementById('sb-rename').hidden);
    };
    const tabsRead = (names) => page.waitForFunction((n) => JSON.stringify([...document.querySelectorAll('#sb-tabs .sb-tab-name')]
      .map((e) => e.textContent)) === JSON.stringify(n), names);
    await rename('値上げ');
    await tabsRead(['• 値上げ']);
    await rename('   ');
    await tabsRead(['• 最初の一言です']);
    assert.deepEqual(await tabNames(page), ['• 最初の一言です']);
    assert.equal(await page.textContent('#sb-hist .sb-hrow small'), '09/10 14:05　1往復　続きから話せます');
    await page.click('#sb-tabs .sb-row.inc .sb-dots');
    assert.deepEqual(await visibleActions(page), ['rename', 'archive', 'delete']);
    await page.click('#sb-hmenu [data-act="delete"]');
    await page.waitForFunction(() => document.getElementById('sb-vt-n-deleted').textContent === '1');
    await page.click('#sb-viewtabs [data-view="deleted"]');
    await page.click('#sb-tabopen');
    await page.waitForSelector('#sb-hist .sb-hrow');
    await page.click('#sb-hist .sb-hrow .sb-dots');
    assert.deepEqual(await visibleActions(page), ['restore']);
    await page.click('#sb-hmenu [data-act="restore"]');
    await page.waitForFunction(() => document.getElementById('sb-hist').textContent === 'ゴミ箱は空です。');
    await page.waitForFunction(() => document.getElementById('sb-vt-n-active').textContent === '1');
    assert.equal(await page.textContent('#sb-vt-n-deleted'), '0');
    assert.deepEqual(page.errors, []);
  });
});

describe('the advisor screen\'s homework and numbers line', () => {
  const env = withProgram({ before, after, afterEach });
  const json = (body) => ({ status: 200, contentType: 'application/json', body: JSON.stringify(body) });

  it('counts a deadline as past by the day in Tokyo, not the UTC date', async () => {
    // 02:15 in Tokyo is still the day before in UTC
    const page = await env.openPage('/#sanbo', async (p) => {
      await p.clock.setFixedTime(new Date('2026-03-10T02:15:00+09:00'));
      await p.route(/\/ipc\/sanbo_previous_brief$/, (r) => r.fulfill(json({ open_decisions: [
        { id: 1, what: '一昨日まで', deadline: '2026-03-08' }, { id: 2, what: '昨日まで', deadline: '2026-03-09' },
        { id: 3, what: '今日まで', deadline: '2026-03-10' }, { id: 4, what: '明日まで', deadline: '2026-03-11' },
      ] })));
    });
    await page.waitForFunction(() => document.querySelectorAll('#sb-hw .hw-card').length === 4);
    const cards = await page.$$eval('#sb-hw .hw-card', (els) => els.map((c) => [
      c.querySelector('.hw-due').textContent, c.querySelector('.hw-due').classList.contains('overdue')]));
    assert.deepEqual(cards, [['2026-03-08 まで（過ぎています）', true], ['2026-03-09 まで（過ぎています）', true],
      ['2026-03-10 まで', false], ['2026-03-11 まで', false]]);
    assert.deepEqual(page.errors, []);
  });

  it('writes a figure that rounds to nothing as 0 in the numbers line, never -0', async () => {
    const page = await env.openPage('/#sanbo', async (p) => {
      await p.route(/\/ipc\/mf_status$/, (r) => r.fulfill(json({ key_unreadable: false })));
      await p.route(/\/ipc\/metrics_money$/, (r) => r.fulfill(json({
        has_data: true, atmark: -1, gross_profit: -4999, expense: 12345678, yoyudo_months: -0.04 })));
    });
    await page.waitForFunction(() => document.getElementById('sb-metrics-t').textContent !== '連携前です');
    // the glossary marks its terms once its own pass has run, sooner or later
    assert.equal(await textWithoutMarks(page, '#sb-metrics-t'), '1人当たり粗利 0万円');
    assert.equal(await textWithoutMarks(page, '#sb-metrics-s'), '粗利 0万／経費 1,235万／余裕度 0.0ヶ月　── 相談のたびに AI-Kavo が読み込みます');
  });
});
