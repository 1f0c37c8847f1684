// Terms, privacy and consent: the consent dialog of the first start and its
// record, the query switch, the document reader above the dialog (Escape,
// presses inside and outside it), the documents' fixed headings, and the
// five points opened again from the settings.
import assert from 'node:assert/strict';
import { describe, it, before, after, afterEach } from 'node:test';
import { withProgram } from './harness.mjs';

const KEY = 'torvanel_doui_20260827';
const FIRST_START = { consentDialog: true };

const state = (page) => page.evaluate((key) => {
  const back = document.getElementById('doc-back');
  return {
    dialog: getComputedStyle(document.getElementById('doui-back')).display !== 'none',
    reader: getComputedStyle(back).display !== 'none',
    title: document.getElementById('doc-title').textContent,
    key: localStorage.getItem(key),
  };
}, KEY);
// The element a press at the middle of the window reaches.
const topmost = (page) => page.evaluate(() => {
  const el = document.elementFromPoint(innerWidth / 2, innerHeight / 2);
  return el.closest('#doc-back') ? 'reader' : el.closest('#doui-back') ? 'dialog' : 'page';
});

describe('the consent dialog and the document reader', () => {
  const env = withProgram({ before, after, afterEach });

  it('shows once on a fresh folder and not after "確認しました。はじめる"', async () => {
    const at = new Date('2026-09-01T09:00:00+09:00');
    const page = await env.openPage('/', (p) => p.clock.install({ time: at }), FIRST_START);
    assert.deepEqual(await state(page), { dialog: true, reader: false, title: '', key: null });
    assert.equal(await topmost(page), 'dialog');
    assert.equal(await page.textContent('#doui-ok'), '確認しました。はじめる');
    await page.keyboard.press('Escape');
    await page.mouse.click(3, 3);
    assert.equal((await state(page)).dialog, true, 'neither Escape nor the backdrop closes it');
    await page.click('#doui-ok');
    const after = await state(page);
    assert.equal(after.dialog, false);
    assert.match(after.key, /^\d+$/);
    assert.ok(Math.abs(Number(after.key) - at.getTime()) < 60000, 'the time of the confirmation in ms');
    await page.reload();
    await page.waitForLoadState('load');
    assert.equal((await state(page)).dialog, false);
    assert.deepEqual(page.errors, []);
  });

  it('stays away for a stored "1" and, without recording, for "noagreement=1"', async () => {
    const stored = await env.openPage('/', (p) => p.addInitScript((k) => localStorage.setItem(k, '1'), KEY), FIRST_START);
    assert.equal((await state(stored)).dialog, false);
    const page = await env.openPage('/?noagreement=1', null, FIRST_START);
    assert.deepEqual(await state(page), { dialog: false, reader: false, title: '', key: null });
    await page.goto(env.url('/'));
    assert.equal((await state(page)).dialog, true, 'the next normal start shows it');
  });

  it('shows a document from the dialog above it; Escape and the backdrop close the reader only', async () => {
    const page = await env.openPage('/', null, FIRST_START);
    await page.click('#doui-back .kiyaku-open[data-doc="terms"]');
    assert.deepEqual(await state(page), { dialog: true, reader: true, title: '利用規約', key: null });
    assert.equal(await topmost(page), 'reader');
    await page.click('#doc-body h4 >> nth=3');
    assert.equal((await state(page)).reader, true, 'a press inside the reader\'s window leaves it open');
    await page.keyboard.press('Escape');
    assert.deepEqual(await state(page), { dialog: true, reader: false, title: '利用規約', key: null });
    await page.click('#doui-back .kiyaku-open[data-doc="privacy"]');
    assert.equal((await state(page)).title, 'プライバシーポリシー');
    await page.mouse.click(3, 3);
    assert.deepEqual(await state(page), { dialog: true, reader: false, title: 'プライバシーポリシー', key: null });
    await page.click('#doui-back .kiyaku-open[data-doc="terms"]');
    await page.click('#doc-close');
    assert.equal((await state(page)).dialog, true, 'closing the reader returns to the dialog');
    assert.deepEqual(page.errors, []);
  });

  it('holds the terms\' twelve articles, the policy\'s eight sections and the five points', async () => {
    const page = await env.openPage('/');
    const docs = await page.evaluate(() => ({
      terms: [...document.querySelectorAll('#doc-src-terms h4')].map((h) => h.textContent),
      termsTitle: document.querySelector('#doc-src-terms h3').textContent,
      termsMeta: document.querySelector('#doc-src-terms .doc-meta').textContent,
      privacy: [...document.querySelectorAll('#doc-src-privacy h4')].map((h) => h.textContent),
      privacyTitle: document.querySelector('#doc-src-privacy h3').textContent,
      columns: [...document.querySelectorAll('#doc-src-privacy table')[0].rows[0].cells].map((c) => c.textContent),
      operator: [...document.querySelectorAll('#doc-src-privacy table')[1].rows].map((r) => r.cells[0].textContent),
      points: document.querySelectorAll('#doc-src-consent ol > li').length,
      dialogPoints: document.querySelectorAll('#doui-back ol > li').length,
      consentTitle: document.querySelector('#doc-src-consent h3').textContent,
    }));
    assert.equal(docs.termsTitle, '経営のAI-Kavo＆経営アプリ 利用規約（デスクトップアプリ版）');
    assert.equal(docs.terms.length, 12);
    docs.terms.forEach((h, k) => assert.match(h, new RegExp(`^第${k + 1}条（[^（）]+）$`)));
    assert.equal(docs.terms[0], '第1条（本アプリの定義）');
    assert.match(docs.termsMeta, /2026年8月27日/);
    assert.equal(docs.privacyTitle, '経営のAI-Kavo＆経営アプリ プライバシーポリシー（デスクトップアプリ版）');
    assert.deepEqual(docs.privacy, ['1. 当方が取得しない情報', '2. 当方が取得する情報', '3. 会計ソフトとの連携について', '4. 外部処理基盤',
      '5. 第三者提供の原則', '6. 保存期間', '7. 開示・訂正・削除の窓口', '8. 事業者情報']);
    assert.deepEqual(docs.columns, ['情報', 'いつ', '目的']);
    assert.deepEqual(docs.operator, ['事業者名', '代表責任者', '所在地', 'お問い合わせ']);
    assert.deepEqual([docs.points, docs.dialogPoints, docs.consentTitle], [5, 5, 'はじめる前に（5点）']);
  });

  it('opens the five points in the reader from the settings, not the dialog', async () => {
    const page = await env.openPage('/#settings');
    // the reading buttons live on the account page of the settings' side menu
    await page.click('.side .sitem[data-sub-key="settings"]');
    await page.click('.ssub[data-sub-for="settings"] .ssub-i[data-sub-id="appli"]');
    await page.click('text=はじめる前にの5点を読み直す');
    assert.deepEqual(await state(page), { dialog: false, reader: true, title: 'はじめる前に', key: null });
    assert.equal(await page.locator('#doc-body ol > li').count(), 5);
    assert.equal(await page.evaluate(() => document.getElementById('doc-body').scrollTop), 0);
  });

  it('keeps the consent when the sample data cannot be installed, and says why', async () => {
    // the install's refusal, in the form the program answers a failed command
    const page = await env.openPage('/', (p) => p.route('**/ipc/sample_data_install', (route) =>
      route.fulfill({ status: 400, contentType: 'application/json', body: JSON.stringify('見本のデータベースが見つかりません') })), FIRST_START);
    await page.click('#doui-sample');
    await page.waitForSelector('.shirase.err');
    assert.equal(await page.textContent('.shirase'), 'サンプルデータを入れられませんでした：見本のデータベースが見つかりません');
    const s = await state(page);
    assert.deepEqual([s.dialog, /^\d+$/.test(s.key)], [false, true]);
    assert.deepEqual([await page.textContent('#doui-sample'), await page.isEnabled('#doui-sample')],
      ['サンプルデータを入れてはじめる', true]);
  });
});
