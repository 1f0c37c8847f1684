// The advisor screen as the owner finds it after some weeks of use: a
// database holding several consultations, made through the program's own
// commands and the fake chat relay: one closed with two decisions, one
// archived, one in the trash, one still open and one with only a topic.
import assert from 'node:assert/strict';
import { describe, it, before, after, afterEach } from 'node:test';
import { withProgram } from './harness.mjs';
import { withRelayProgram } from './relay_host.mjs';

const ANSWER = (text) => JSON.stringify({ answer: text, conversation_id: 'c1', message_id: 'm1' });

// Runs in the page: every consultation made the way the screen makes them.
async function seedConsultations() {
  const call = window.__TORVANEL__.core.invoke;
  const send = async (message, incidentId = null) => (await call('sanbo_send', {
    message, incidentId, nextTopic: incidentId == null ? message.slice(0, 40) : null, prevSummary: null,
    includeMetrics: false, genre: 'sonota', agent: 'kavo', engine: 'A',
  })).incident_id;
  const closed = await send('値上げの相談です');
  await send('いくら上げればいいですか', closed);
  await call('sanbo_finish_incident', { incidentId: closed, decisions: [
    { what: '値上げの手紙を書く', deadline: '2020-01-31' }, { what: '十人に電話する', deadline: null }] });
  const archived = await send('採用の相談です');
  await call('sanbo_incident_archive', { incidentId: archived });
  const trashed = await send('もう要らない相談');
  await call('sanbo_incident_delete', { incidentId: trashed });
  const talking = await send('集客の相談です');
  const topicOnly = await call('sanbo_start_incident', { nextTopic: '話題だけの相談', prevSummary: null, engine: 'A' });
  return { closed, archived, trashed, talking, topicOnly };
}

describe('the advisor screen over consultations already stored', () => {
  const env = withRelayProgram({ before, after, afterEach }, withProgram);
  let ids;

  before(async () => {
    await env.relay.answer(200, ANSWER('はい、考えましょう。'));
    const page = await env.openPage('/#sanbo');
    await page.waitForSelector('#sb-tabs > *');
    ids = await page.evaluate(seedConsultations);
    await page.close();
  });

  const open = async () => {
    const page = await env.openPage('/#sanbo');
    await page.waitForSelector('#ai-tabs .sb-row.ai');
    await page.waitForFunction(() => document.getElementById('sb-vt-n-active').textContent === '3');
    return page;
  };
  const listRows = (page) => page.$$eval('#sb-hist .sb-hrow', (rows) => rows.map((r) => [
    r.querySelector('b').textContent, r.querySelector('small').textContent.split('　').slice(1).join('　'), r.classList.contains('on')]));
  // The view buttons stand in the side column, behind the list window.
  const view = async (page, name, firstHeading) => {
    if (await page.isVisible('#sb-ov-hist')) await page.click('#sb-ov-hist [data-close="sb-ov-hist"]');
    await page.click(`#sb-viewtabs [data-view="${name}"]`);
    await page.click('#sb-tabopen');
    await page.waitForFunction((h) => document.querySelector('#sb-hist .sb-hrow b')?.textContent === h, firstHeading);
    await page.waitForFunction((v) => document.querySelector(`#sb-viewtabs [data-view="${v}"]`).classList.contains('on'), name);
  };

  it('counts the three views and lists each with its state', async () => {
    const page = await open();
    assert.equal(await page.textContent('#sb-vt-n-archived'), '1');
    assert.equal(await page.textContent('#sb-vt-n-deleted'), '1');
    assert.equal(await page.isVisible('#sb-tabopen'), true);
    assert.deepEqual(await page.$$eval('#sb-tabs .sb-tab-name', (els) => els.map((e) => e.textContent)),
      ['• 話題だけの相談', '• 集客の相談です', '値上げの相談です']);
    await page.click('#sb-tabopen');
    assert.deepEqual(await listRows(page), [
      ['話題だけの相談', '0往復　続きから話せます', false],
      ['集客の相談です', '1往復　続きから話せます', false],
      ['値上げの相談です', '2往復　締めた', false],
    ]);
    assert.equal(await page.textContent('#sb-hist-n'), '（3件）');
    assert.equal(await page.locator('#sb-hist .sb-hnew').count(), 1);
    await view(page, 'archived', '採用の相談です');
    assert.deepEqual(await listRows(page), [['採用の相談です', '1往復　アーカイブ', false]]);
    assert.equal(await page.locator('#sb-hist .sb-hnew').count(), 0);
    assert.equal(await page.locator('#sb-tabs .sb-tab-name').count(), 3);
    await view(page, 'deleted', 'もう要らない相談');
    assert.deepEqual(await listRows(page), [['もう要らない相談', '1往復　ゴミ箱', false]]);
    await view(page, 'active', '話題だけの相談');
    assert.deepEqual(page.errors, []);
  });

  it('opens a closed consultation with its history and continues it', async () => {
    const page = await open();
    await page.click('#sb-tabopen');
    await page.click('#sb-hist .sb-hrow:nth-child(3)');
    await page.waitForFunction(() => document.querySelectorAll('#sb-log .aim-me').length === 2);
    assert.equal(await page.isHidden('#sb-ov-hist'), true);
    const lines = await page.$$eval('#sb-log > *', (els) => els.map((e) => [
      e.classList.contains('aim-me') ? 'me' : 'ai', e.querySelector('.aim-text').textContent]));
    assert.deepEqual(lines, [['me', '値上げの相談です'], ['ai', 'はい、考えましょう。'],
      ['me', 'いくら上げればいいですか'], ['ai', 'はい、考えましょう。']]);
    assert.deepEqual(await page.$$eval('#sb-tabs .sb-row.inc.on .sb-tab-name', (els) => els.map((e) => e.textContent)),
      ['値上げの相談です']);
    assert.equal(await page.evaluate(() => document.activeElement.id), 'sb-input');
    await page.click('#sb-tabopen');
    assert.deepEqual((await listRows(page)).map((r) => r[2]), [false, false, true]);
    await page.click('#sb-ov-hist [data-close="sb-ov-hist"]');
    const sent = page.waitForRequest(/\/ipc\/sanbo_send$/);
    await page.fill('#sb-input', '手紙の文面を一緒に');
    await page.click('#sb-send');
    const args = JSON.parse((await sent).postData());
    assert.equal(args.incidentId, ids.closed);
    assert.equal(args.nextTopic, null);
    assert.deepEqual(page.errors, []);
  });

  it('opens a consultation that holds only its topic with the note for an empty one', async () => {
    const page = await open();
    await page.click('#sb-tabs .sb-row.inc[data-id="' + ids.topicOnly + '"]');
    await page.waitForFunction(() => document.getElementById('sb-log').textContent.includes('この相談にはまだ何も書かれていません。'));
    assert.equal(await page.locator('#sb-log .aim-me').count(), 0);
    assert.equal(await page.locator('#sb-tabs .sb-row.inc.on').getAttribute('data-id'), String(ids.topicOnly));
  });

  it('shows the closed consultation\'s decisions as homework and reports one', async () => {
    const page = await open();
    await page.waitForFunction(() => document.getElementById('sb-hwn').textContent === '2');
    assert.equal(await page.isVisible('#sb-hwbtn'), true);
    await page.click('#sb-hwbtn');
    const cards = await page.$$eval('#sb-hw .hw-card', (els) => els.map((c) => [
      c.querySelector('.hw-what').textContent, c.querySelector('.hw-due').textContent, c.querySelector('.hw-due').classList.contains('overdue')]));
    assert.deepEqual(cards, [['値上げの手紙を書く', '2020-01-31 まで（過ぎています）', true], ['十人に電話する', '期限なし', false]]);
    const marked = page.waitForRequest(/\/ipc\/sanbo_mark_decision$/);
    await page.click('#sb-hw .hw-card:nth-child(2) button:has-text("終わった")');
    assert.equal(JSON.parse((await marked).postData()).status, 'done');
    await page.waitForSelector('#sb-hw .hw-card.done .hw-done');
    assert.equal(await page.textContent('#sb-hw .hw-card:nth-child(2) .hw-btns'), '報告しました');
    assert.equal(await page.locator('#sb-hw .hw-card:nth-child(1) button').count(), 2);
  });

  it('moves an archived consultation through the trash and back to the archive, then to the active list', async () => {
    const page = await open();
    const counts = () => page.$$eval('#sb-viewtabs [id^="sb-vt-n-"]', (els) => els.map((e) => e.textContent));
    const menu = async (heading) => {
      await page.click(`#sb-hist .sb-hrow:has(b:text-is("${heading}")) .sb-dots`);
      return page.$$eval('#sb-hmenu [data-act]', (els) => els.filter((e) => !e.hidden).map((e) => e.dataset.act));
    };
    await view(page, 'archived', '採用の相談です');
    assert.deepEqual(await menu('採用の相談です'), ['rename', 'unarchive', 'delete']);
    await page.click('#sb-hmenu [data-act="delete"]');
    await page.waitForFunction(() => document.getElementById('sb-hist').textContent === 'アーカイブに入れた相談はまだありません。');
    await page.waitForFunction(() => document.getElementById('sb-vt-n-deleted').textContent === '2');
    assert.deepEqual(await counts(), ['3', '0', '2']);
    await view(page, 'deleted', 'もう要らない相談');
    assert.deepEqual(await menu('採用の相談です'), ['restore']);
    await page.click('#sb-hmenu [data-act="restore"]');
    await page.waitForFunction(() => document.getElementById('sb-vt-n-deleted').textContent === '1');
    assert.deepEqual(await counts(), ['3', '1', '1']);
    await view(page, 'archived', '採用の相談です');
    await menu('採用の相談です');
    await page.click('#sb-hmenu [data-act="unarchive"]');
    await page.waitForFunction(() => document.getElementById('sb-vt-n-active').textContent === '4');
    assert.deepEqual(await counts(), ['4', '0', '1']);
    assert.ok((await page.$$eval('#sb-tabs .sb-tab-name', (els) => els.map((e) => e.textContent))).includes('• 採用の相談です'));
    assert.deepEqual(page.errors, []);
  });
});
