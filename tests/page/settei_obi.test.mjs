// The settings band: its saved copy in local storage survives a reload,
// the export offers the same object as a file, a stored object is loaded
// at start, and the reset brings back the built-in values with the rate
// locked on the accounting figure's side.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { describe, it, before, after, afterEach } from 'node:test';
import { withProgram } from './harness.mjs';

const KEY = 'torvanel_mihon_20260910';
const IDS = ['grate', 's-at', 's-staff', 'h1', 'h2', 'h3', 'h4', 's-life', 's-biz', 's-cho'];
const INITIAL = { grate: '', 's-at': '3,000', 's-staff': '1', h1: '4', h2: '2', h3: '2', h4: '2', 's-life': '', 's-biz': '', 's-cho': '' };
const TYPED = { grate: '91.5', 's-at': '2,500', 's-staff': '3', h1: '5', h2: '3', h3: '1', h4: '1',
  's-life': '300,000', 's-biz': ' 200,000', 's-cho': '10' };

const bandState = (page) => page.evaluate((ids) => ({
  values: Object.fromEntries(ids.map((id) => [id, document.getElementById(id).value])),
  mode: document.getElementById('sg-mf').classList.contains('on') ? 'mf' : (document.getElementById('sg-te').classList.contains('on') ? 'te' : '?'),
  locked: document.getElementById('grate').readOnly,
  msg: document.getElementById('save-msg').textContent,
  stored: localStorage.getItem('torvanel_mihon_20260910'),
}), IDS);

async function type(page, values) {
  for (const [id, text] of Object.entries(values)) await page.fill('#' + id, text);
}

// A box's text as the owner reads it: the glossary may have marked a term in
// it (its "i" is a mark, not part of the text).
const plainText = (page, selector) => page.$eval(selector, (el) => {
  const copy = el.cloneNode(true);
  copy.querySelectorAll('.tm > i').forEach((i) => i.remove());
  return copy.textContent;
});

describe('the settings band', () => {
  const env = withProgram({ before, after, afterEach });

  it('starts with the built-in values and the rate typed by hand', async () => {
    const page = await env.openPage('/#settings');
    assert.deepEqual(await bandState(page), { values: INITIAL, mode: 'te', locked: false, msg: '', stored: null });
    assert.equal(await plainText(page, '#soroe-memo'), '粗利率と配分を入れてください。');
  });

  it('saves every field as typed, brings it back after a reload, and exports the same object', async () => {
    const page = await env.openPage('/#settings');
    await type(page, TYPED);
    await page.click('#btn-save');
    const saved = { ...TYPED, __grate_mode: 'te' };
    let state = await bandState(page);
    assert.equal(state.stored, JSON.stringify(saved), 'compact, in page order');
    assert.equal(state.msg, '保存しました。次に開いたときもこの数字が入っています。');
    assert.equal(await page.getAttribute('#save-msg b', 'class'), 'good');
    assert.equal(await page.isVisible('#mihon-json'), true);
    assert.equal(await page.inputValue('#mihon-json'), JSON.stringify(saved, null, 2));

    await page.reload();
    state = await bandState(page);
    assert.deepEqual(state.values, TYPED);
    assert.deepEqual([state.mode, state.locked, state.msg], ['te', false, '保存してある見本を読み込みました。']);
    assert.match(await plainText(page, '#soroe-memo'), /^すべての面が、この粗利率 91\.5%・目標＠ 2,500万・スタッフ 3人・配分 5:3:1:1・個人の生活費 300,000円／月・無収入時支出 200,000円／月・個人の貯蓄率 10% を使います。$/);

    const [download] = await Promise.all([page.waitForEvent('download'), page.click('#btn-file')]);
    assert.equal(download.suggestedFilename(), 'torvanel_mihon_20260910.json');
    assert.equal(readFileSync(await download.path(), 'utf8'), JSON.stringify(saved, null, 2));
    assert.equal(await page.textContent('#save-msg'), '見本ファイルを書き出しました。');
    assert.deepEqual(page.errors, []);
  });

  it('locks the rate on the accounting side, and a saved accounting choice starts by hand again', async () => {
    const page = await env.openPage('/#settings');
    await page.click('#sg-mf');
    let state = await bandState(page);
    assert.deepEqual([state.values.grate, state.mode, state.locked], ['92.2', 'mf', true]);
    await page.click('#btn-save');
    assert.equal(JSON.parse((await bandState(page)).stored).__grate_mode, 'mf');
    await page.reload();
    state = await bandState(page);
    assert.deepEqual([state.values.grate, state.mode, state.locked], ['92.2', 'te', false]);
    await page.click('#sg-mf');
    await page.click('#sg-te');
    state = await bandState(page);
    assert.deepEqual([state.values.grate, state.mode, state.locked], ['92.2', 'te', false]);
    assert.equal(await page.evaluate(() => document.activeElement.id), 'grate');
  });

  it('resets to the built-in values, forgets the saved copy and locks the rate box', async () => {
    const page = await env.openPage('/#settings');
    await type(page, TYPED);
    await page.click('#btn-save');
    await page.reload();
    await page.fill('#s-at', '9,999');
    await page.click('#btn-reset');
    let state = await bandState(page);
    assert.deepEqual(state, { values: INITIAL, mode: 'mf', locked: true, msg: '最初の見本に戻しました。', stored: null });
    await page.reload();
    state = await bandState(page);
    assert.deepEqual(state, { values: INITIAL, mode: 'te', locked: false, msg: '', stored: null });
  });

  it('leaves the page as built when the stored copy is no object', async () => {
    for (const stored of ['not json', '[1,2]', 'null', '"text"']) {
      const page = await env.openPage('/#settings', (p) => p.addInitScript(([key, value]) => {
        if (!sessionStorage.getItem('seeded')) { localStorage.setItem(key, value); sessionStorage.setItem('seeded', '1'); }
      }, [KEY, stored]));
      const state = await bandState(page);
      assert.deepEqual([state.values, state.mode, state.msg], [INITIAL, 'te', ''], stored);
      assert.deepEqual(page.errors, [], stored);
      await page.close();
    }
  });

  it('gives one verdict per press: a band the cards cannot compute from is refused with the reason, a whole one saved', async () => {
    const page = await env.openPage('/#settings');
    const verdict = async () => ({
      msg: await page.textContent('#save-msg'), tone: await page.getAttribute('#save-msg b', 'class'),
      memo: await plainText(page, '#soroe-memo'), warn: await page.$eval('#soroe-memo', (m) => m.classList.contains('warn')),
      stored: (await bandState(page)).stored, json: await page.isVisible('#mihon-json'),
    });
    const refused = { msg: '保存していません。粗利率と配分を入れてから保存してください。', tone: 'bad',
      memo: '粗利率と配分を入れてください。', warn: true, stored: null, json: false };
    // the built-in band has no rate
    await page.click('#btn-save');
    assert.deepEqual(await verdict(), refused, 'no rate');
    await page.click('#btn-file');
    assert.deepEqual(await verdict(), refused, 'no file either');
    // a rate, but every share 0
    await type(page, { grate: '80', h1: '0', h2: '0', h3: '0', h4: '0' });
    await page.click('#btn-save');
    assert.deepEqual(await verdict(), refused, 'no shares');
    await type(page, { h1: '4', h2: '2', h3: '2', h4: '2' });
    await page.click('#btn-save');
    const saved = await verdict();
    assert.equal(saved.msg, '保存しました。次に開いたときもこの数字が入っています。');
    assert.deepEqual([saved.tone, saved.warn, saved.json], ['good', false, true]);
    assert.match(saved.memo, /^すべての面が、この粗利率 80\.0%・/);
    assert.equal(JSON.parse(saved.stored).grate, '80');
    assert.deepEqual(page.errors, []);
  });

  it('says so when the storage refuses the save', async () => {
    const page = await env.openPage('/#settings', (p) => p.addInitScript(() => {
      Storage.prototype.setItem = function () { throw new DOMException('refused', 'QuotaExceededError'); };
    }));
    await page.fill('#grate', '92.2');
    await page.click('#btn-save');
    assert.equal(await page.textContent('#save-msg'), 'この置き場に保存できませんでした。');
    assert.equal(await page.getAttribute('#save-msg b', 'class'), 'bad');
    assert.equal(await page.isVisible('#mihon-json'), true);
    assert.deepEqual(page.errors, []);
  });
});
