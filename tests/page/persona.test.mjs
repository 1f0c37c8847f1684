// The persona card on the customer gauges screen and the 33-question
// dialogue it opens on the advisor screen, against the real program and
// real persona files in its configuration folder.
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, readdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { describe, it, before, after, afterEach } from 'node:test';
import { ownDataState, until, withProgram } from './harness.mjs';

const invoke = (page, cmd, args = {}) =>
  page.evaluate(([c, a]) => window.__TORVANEL__.core.invoke(c, a), [cmd, args]);

// The advisor screen's conversation as the dialogue sees it: a log that
// takes messages and an input box, mounted the way the advisor screen does.
function mountConversation() {
  const screen = document.querySelector('.screen[data-screen="sanbo"]');
  const log = document.createElement('div');
  log.id = 'test-log';
  const input = document.createElement('textarea');
  input.id = 'sb-input';
  screen.append(log, input);
  window.torvanel.taiwa.mount({
    addMsg(who, text) {
      const el = document.createElement('div');
      el.className = 'msg ' + (who === 'me' ? 'me' : 'ai');
      el.textContent = text;
      log.appendChild(el);
      return el;
    },
    clearLog() { log.replaceChildren(); },
  });
}

// The customer screen shows one box at a time: the left bar's entry opens the card.
const showCard = (page) => page.click('.ssub[data-sub-for="kokyaku"] .ssub-i[data-sub-id="persona"]');
const messages = (page) => page.$$eval('#test-log .msg.ai', (els) => els.map((e) => e.firstChild.textContent));
const lastMessage = async (page) => (await messages(page)).at(-1);
const dialogue = (page) => page.evaluate(() => {
  const s = window.__TAIWA_STATE;
  return s ? { q: s.q_idx, phase: s.phase } : null;
});

describe('the persona card', () => {
  const env = withProgram({ before, after, afterEach });
  const personaDir = () => join(env.program.configDir, 'persona');
  const open = async () => {
    const page = await env.openPage('/#kokyaku', ownDataState());
    await showCard(page);
    await page.waitForSelector('#pc-list .pc-empty, #pc-list .pc-row');
    return page;
  };

  it('shows the empty text, no archive link and a disabled export on an empty folder', async () => {
    const page = await open();
    assert.equal(await page.textContent('#pc-list'),
      'まだペルソナはありません。下の「新しく作る」または「AI-Kavo と設定する」から始めてください。');
    assert.equal(await page.isHidden('#pc-archive-link'), true);
    assert.equal(await page.isDisabled('#pc-export-open'), true);
    await page.click('#pc-export-open', { force: true });
    assert.equal(await page.isHidden('#pc-export'), true);
    assert.deepEqual(page.errors, []);
  });

  it('shows sizes in KB, at least 1, and paints names as text', async () => {
    writeFileSync(join(personaDir(), 'empty.md'), '');
    writeFileSync(join(personaDir(), 'sized.md'), 'x'.repeat(1234));
    writeFileSync(join(personaDir(), '<i>tag.md'), 'x');
    const page = await open();
    const meta = (name) => page.textContent(`#pc-list .pc-row[data-name="${name}"] .pc-meta`);
    assert.match(await meta('empty'), /　1 KB$/);
    assert.match(await meta('sized'), /　1\.2 KB$/);
    assert.equal(await page.textContent('#pc-list .pc-row[data-name="<i>tag"] .pc-name'), '<i>tag');
    assert.equal(await page.$$eval('#pc-list i', (els) => els.length), 0);
  });

  it('discards on the second press only, and archiving the selection clears it', async () => {
    const page = await open();
    await page.click('#pc-list .pc-row[data-name="sized"]');
    assert.equal(await page.isDisabled('#pc-export-open'), false);
    await page.click('#pc-list .pc-row[data-name="empty"] .pc-more');
    await page.click('.pc-menu .pc-danger');
    assert.equal(await page.textContent('.pc-menu .pc-danger'), 'もう一度押すと捨てます');
    assert.equal(existsSync(join(personaDir(), 'empty.md')), true, 'one press moves nothing');
    await page.click('.pc-menu .pc-danger');
    const trash = join(env.program.configDir, 'Desktop', 'AI作業ゴミ箱');
    await page.waitForFunction(() => document.getElementById('pc-msg').textContent.includes('AI作業ゴミ箱へ移しました'));
    const [folder] = readdirSync(trash);
    assert.match(folder, /^\d{8}-\d{6}_persona_empty$/);
    assert.equal(await page.textContent('#pc-msg'), 'empty を AI作業ゴミ箱へ移しました：' + join(trash, folder, 'empty.md'));
    assert.equal(existsSync(join(personaDir(), 'empty.md')), false);

    await page.click('#pc-list .pc-row[data-name="sized"] .pc-more');
    await page.click('.pc-menu button:not(.pc-danger)');
    await page.waitForSelector('#pc-archive-link:not([hidden])');
    assert.equal(await page.textContent('#pc-msg'), 'sized をアーカイブしました（中身は残っています）。');
    assert.equal(await page.isDisabled('#pc-export-open'), true);
    assert.equal(await page.textContent('#pc-archive-link'), 'アーカイブ（1）を見る');
    await page.click('#pc-archive-link');
    await page.click('#pc-archive .pc-row[data-name="sized"] .pc-back');
    await page.waitForSelector('#pc-list .pc-row[data-name="sized"]');
    assert.equal(await page.textContent('#pc-msg'), 'sized を一覧に戻しました。');
  });

  it('opens the row menu under the button, or above it where the window ends', async () => {
    const page = await open();
    const place = () => page.evaluate(() => {
      const button = document.querySelector('#pc-list .pc-row[data-name="sized"] .pc-more').getBoundingClientRect();
      const menu = document.querySelector('.pc-menu').getBoundingClientRect();
      return { gapBelow: menu.top - button.bottom, gapAbove: button.top - menu.bottom, inView: menu.top >= 0 && menu.bottom <= innerHeight };
    });
    await page.setViewportSize({ width: 1280, height: 400 });
    const pressMore = () => page.evaluate(() => document.querySelector('#pc-list .pc-row[data-name="sized"] .pc-more').click());
    // the button at the top of the window, then at its bottom edge
    for (const [block, want] of [['start', 'gapBelow'], ['end', 'gapAbove']]) {
      await page.evaluate((b) => document.querySelector('#pc-list .pc-row[data-name="sized"] .pc-more').scrollIntoView({ block: b }), block);
      await pressMore();
      await page.waitForSelector('.pc-menu');
      const p = await place();
      assert.ok(Math.abs(p[want] - 4) < 1 && p.inView, block + ': ' + JSON.stringify(p));
      await page.evaluate(() => document.body.click());
      await page.waitForFunction(() => !document.querySelector('.pc-menu'));
    }
  });

  it('plans an export to a fresh folder as three creates and writes it after the plan', async () => {
    const project = join(env.program.configDir, 'project');
    mkdirSync(project);
    const page = await open();
    await page.click('#pc-list .pc-row[data-name="sized"]');
    await page.click('#pc-export-open');
    await page.click('#pc-export-plan');
    assert.equal(await page.textContent('#pc-msg'), '配る先のパスを入れてください。');
    await page.fill('#pc-export-path', '  ' + project + ' ');
    await page.click('#pc-export-plan');
    await page.waitForSelector('#pc-confirm:not([hidden])');
    assert.deepEqual(await page.$$eval('#pc-plan .pc-pill', (els) => els.map((e) => e.textContent)), ['create', 'create', 'create']);
    assert.equal(await page.$$eval('#pc-plan .pc-backup', (els) => els.length), 0);
    assert.equal(await page.textContent('#pc-plan .pc-target'), '配る先：' + project);
    await page.click('#pc-export-go');
    await page.waitForFunction(() => document.getElementById('pc-msg').textContent.startsWith('書きました'));
    assert.equal(await page.textContent('#pc-msg'), '書きました：3件');
    assert.equal(readFileSync(join(project, 'CLAUDE.md'), 'utf8'), '@context/persona.md\n');
  });
});

describe('the dialogue', () => {
  const env = withProgram({ before, after, afterEach });
  const personaFile = (name) => join(env.program.configDir, 'persona', name + '.md');
  const open = async () => {
    const page = await env.openPage('/#kokyaku', ownDataState());
    await showCard(page);
    await page.waitForSelector('#pc-list .pc-empty, #pc-list .pc-row');
    await page.evaluate(mountConversation);
    await page.evaluate(() => window.__goto('sanbo'));
    return page;
  };
  const answerPairs = async (page, name, upTo) => {
    for (let no = 1; no <= upTo; no++) {
      await invoke(page, 'taiwa_write_answer', { name, qNo: no, kind: 'main', answer: 'm' + no });
      await invoke(page, 'taiwa_write_answer', { name, qNo: no, kind: 'followup', answer: 'f' + no });
    }
  };

  it('resumes at question 5 with the count 8 after four answered pairs', async () => {
    const page = await open();
    await answerPairs(page, '四問', 4);
    await page.reload();
    await showCard(page);
    await page.waitForSelector('#pc-list .pc-row[data-name="四問"]');
    await page.evaluate(mountConversation);
    await page.click('#pc-list .pc-row[data-name="四問"]');
    await page.click('#pc-taiwa');
    await page.waitForFunction(() => window.__TAIWA_STATE && document.querySelectorAll('#test-log .msg').length >= 2);
    assert.deepEqual(await page.evaluate(() => [...document.querySelectorAll('.screen.active')].map((s) => s.dataset.screen)), ['sanbo']);
    assert.deepEqual(await dialogue(page), { q: 4, phase: 'main' });
    const said = await messages(page);
    assert.equal(said[0], 'ペルソナ「四問」は、8 個の欄まで答えが入っています。\n**続きの Q5 から始めます。**\n答えた言葉はそのまま .md に入ります（要約しません）。');
    assert.match(said[1], /^\*\*Q5／33\*\*\u3000/);
    assert.equal(await page.textContent('#tw-progress'), '4／33');
    assert.equal(await page.evaluate(() => localStorage.getItem('torvanel_sanbo_genre')), 'hito');

    // An answer goes into the file and the panel marks its line.
    await page.evaluate(() => window.torvanel.taiwa.takeSend('  口癖は「あのね」 '));
    await page.waitForFunction(() => window.__TAIWA_STATE.phase === 'followup');
    assert.match(readFileSync(personaFile('四問'), 'utf8'), /\n- 相手の口癖：口癖は「あのね」\n/);
    assert.equal(await page.textContent('#tw-body .taiwa-hi'), '- 相手の口癖：口癖は「あのね」');
    assert.deepEqual(page.errors, []);
  });

  it('finishes without writing when the follow-up of question 33 is skipped', async () => {
    const page = await open();
    await answerPairs(page, '全問', 32);
    await invoke(page, 'taiwa_write_answer', { name: '全問', qNo: 33, kind: 'main', answer: 'この人は正直な人だ' });
    const before = readFileSync(personaFile('全問'));
    await page.evaluate(() => window.__taiwaEnter('全問'));
    assert.deepEqual(await dialogue(page), { q: 32, phase: 'followup' });
    await page.click('#test-log .msg.ai:last-child button:text("この項目は後回し")');
    assert.equal(await lastMessage(page), '33問、走り切りました。\nこの .md は「戦略の決定＞ペルソナ」の中にあります。このまま AI-Kavo の相談に使えます。ここで対話モードを閉じます。');
    assert.deepEqual(await dialogue(page), { q: 33, phase: 'main' });
    assert.deepEqual(readFileSync(personaFile('全問')), before);
    await page.click('#tw-quit');
    assert.equal(await dialogue(page), null);
    assert.equal(await page.isHidden('#taiwa-panel'), true);
  });

  it('keeps the question and the panel when a write fails', async () => {
    const page = await open();
    await invoke(page, 'taiwa_create_blank', { name: '壊れ' });
    await page.evaluate(() => window.__taiwaEnter('壊れ'));
    const panel = await page.textContent('#tw-body');
    // The section of question 1 taken out behind the dialogue's back.
    const file = personaFile('壊れ');
    writeFileSync(file, readFileSync(file, 'utf8').replace('### 好きなお客さん1人目\n', ''));
    await page.evaluate(() => window.__taiwaHandleAnswer('山田さん'));
    assert.equal(await lastMessage(page), '.md に落とせませんでした：小節「### 好きなお客さん1人目」が見つかりません');
    assert.deepEqual(await dialogue(page), { q: 0, phase: 'main' });
    assert.equal(await page.textContent('#tw-body'), panel);
  });

  it('asks for a name, refuses a bad one and never writes over a file it cannot read', async () => {
    const page = await open();
    await page.evaluate(() => window.__goto('kokyaku'));
    await showCard(page);
    await page.click('#pc-new');
    await page.waitForFunction(() => window.__TAIWA_ASKING_NAME === true);
    assert.match(await lastMessage(page), /^ペルソナの名前を教えてください（例：/);
    await page.evaluate(() => window.torvanel.taiwa.takeSend('../x'));
    await page.waitForFunction(() => [...document.querySelectorAll('#test-log .msg.ai')].at(-1).textContent.includes('作れません'));
    assert.equal(await lastMessage(page), 'ペルソナ .md を作れません：使えない名前です：../x');

    writeFileSync(personaFile('読めない'), Buffer.from([0xff, 0xfe, 0x0a]));
    await page.evaluate(() => window.__taiwaEnter('読めない'));
    assert.match(await lastMessage(page), /^ペルソナ .md を読めません：ファイルの読み書きに失敗：/);
    assert.deepEqual(readFileSync(personaFile('読めない')), Buffer.from([0xff, 0xfe, 0x0a]));
    assert.equal(await dialogue(page), null);
  });
});

describe('the persona card on an empty database', () => {
  const env = withProgram({ before, after, afterEach });
  const personaFile = (name) => join(env.program.configDir, 'persona', name + '.md');
  const openCard = async (page) => {
    await page.click('.side .sitem[data-goto="kokyaku"]');
    await showCard(page);
  };

  it('opens from ペルソナ設定 with its list and buttons, starts a new persona in the dialogue and lists it on return', async () => {
    const page = await env.openPage('/#bunseki');
    await page.waitForFunction(() => window.__DS && window.__DS.state === 'empty');
    await openCard(page);
    await page.waitForSelector('#pc-list .pc-empty');
    assert.deepEqual(await page.$$eval('#persona-card .bb > .pc-btns button', (all) => all.filter((b) => b.checkVisibility()).map((b) => b.textContent)),
      ['AI-Kavo とペルソナ設定をする', '新しく作る（空欄で）', '既存の .md を取り込む', '選んだペルソナを配る…']);
    await page.click('#pc-import-open');
    assert.equal(await page.isVisible('#pc-import-path'), true, 'the import panel opens');
    await page.click('#pc-import-cancel');

    await page.click('#pc-new');
    await page.waitForFunction(() => window.__TAIWA_ASKING_NAME === true);
    assert.deepEqual(await page.$$eval('.screen.active', (all) => all.map((s) => s.dataset.screen)), ['sanbo']);
    await page.fill('#sb-input', '空の日の人');
    await page.click('#sb-send');
    await until(() => existsSync(personaFile('空の日の人')), 'the persona file');
    await page.waitForFunction(() => window.__TAIWA_STATE && window.__TAIWA_STATE.phase === 'main');

    // back on ペルソナ設定, without a reload, the list holds the new persona
    await openCard(page);
    await page.waitForSelector('#pc-list .pc-row[data-name="空の日の人"]');
    assert.equal(await page.isVisible('#pc-list .pc-empty'), false);
    assert.deepEqual(page.errors, []);
  });
});
