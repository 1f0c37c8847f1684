// The AI tools card on the advisor screen: registering and removing
// history folders, reading one, against the real program.
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { describe, it, before, after, afterEach } from 'node:test';
import { pauseClock, withProgram } from './harness.mjs';

describe('the AI tools card', () => {
  const env = withProgram({ before, after, afterEach });
  const open = async (prepare = null) => {
    const page = await env.openPage('/#sanbo', prepare);
    // the card is the advisor screen's page "お使いのAI"
    await page.waitForFunction(() => window.__pageNav && window.__pageNav.sanbo);
    await page.evaluate(() => window.__pageNav.sanbo.show('aitsunagu'));
    await page.waitForSelector('#aidoku-list .ai-none, #aidoku-list .ai-folder');
    return page;
  };
  const add = async (page, path) => {
    await page.fill('#aidoku-path', path);
    await page.click('#aidoku-add');
  };

  it('refuses a path registered already and labels a backslash path whole', async () => {
    const page = await open((p) => p.clock.install());
    assert.equal(await page.textContent('#aidoku-list'), '登録されているフォルダはありません。');
    await add(page, '  /work/x/.codex ');
    await page.waitForSelector('#aidoku-list .ai-folder');
    assert.equal(await page.textContent('#aidoku-msg'), '登録しました：/work/x/.codex');
    assert.equal(await page.textContent('#aidoku-list .ai-name'), '.codex');
    await add(page, '/work/x/.codex');
    await page.waitForFunction(() => document.getElementById('aidoku-msg').textContent.startsWith('もう'));
    assert.equal(await page.textContent('#aidoku-msg'), 'もう登録されています：/work/x/.codex');
    assert.equal(await page.$$eval('#aidoku-list .ai-folder', (els) => els.length), 1);
    await add(page, 'C:\\Users\\me\\.claude');
    await page.waitForFunction(() => document.querySelectorAll('#aidoku-list .ai-folder').length === 2);
    assert.equal(await page.textContent('#aidoku-list .ai-folder:nth-child(2) .ai-name'), 'C:\\Users\\me\\.claude');
    // "外す" asks first; the two presses count as one within 5 s however
    // slow the machine
    await pauseClock(page);
    await page.click('#aidoku-list .ai-folder:nth-child(2) .ai-remove');
    assert.equal(await page.textContent('#aidoku-list .ai-folder:nth-child(2) .ai-remove'), 'もう一度押すと外します');
    await page.click('#aidoku-list .ai-folder:nth-child(2) .ai-remove');
    await page.waitForFunction(() => document.querySelectorAll('#aidoku-list .ai-folder').length === 1);
    assert.equal(await page.textContent('#aidoku-msg'), '外しました：C:\\Users\\me\\.claude');
    assert.deepEqual(page.errors, []);
  });

  it('registers a candidate chip, removes it on the next press and registers it again', async () => {
    const codex = join(env.program.configDir, '.codex');
    mkdirSync(codex, { recursive: true });
    const page = await open();
    const chip = `#aidoku-defaults .ai-chip[data-path="${codex}"]`;
    await page.waitForSelector(chip);
    assert.equal(await page.textContent(chip), 'Codex CLI');
    const registered = () => page.evaluate(() => window.__TORVANEL__.core.invoke('aidoku_folders_get'));
    for (const [mark, after] of [[' ✓', 1], ['', 0], [' ✓', 1]]) {
      await page.click(chip);
      await page.waitForFunction(([sel, text]) => document.querySelector(sel)?.textContent === text, [chip, 'Codex CLI' + mark]);
      assert.equal((await registered()).filter((f) => f.path === codex).length, after);
    }
    const candidates = await page.evaluate(() => window.__TORVANEL__.core.invoke('aidoku_default_candidates'));
    assert.deepEqual((await registered()).find((f) => f.path === codex), candidates.find((c) => c.path === codex));
  });

  it("shows a Gemini folder's reason when it is read", async () => {
    const gemini = join(env.program.configDir, 'gemini-home');
    mkdirSync(join(gemini, 'history'), { recursive: true });
    const page = await open();
    await add(page, gemini);
    await page.waitForSelector(`#aidoku-list .ai-folder[data-path="${gemini}"]`);
    await page.click(`#aidoku-list .ai-folder[data-path="${gemini}"] .ai-read`);
    const box = `#aidoku-list .ai-folder[data-path="${gemini}"] .ai-result`;
    await page.waitForFunction((sel) => document.querySelector(sel).textContent.startsWith('読める相談はありません。'), box);
    const text = await page.textContent(box);
    assert.match(text, /^読める相談はありません。Gemini \/ Antigravity の作業フォルダには、相談の中身は入っていません/);
    assert.equal(await page.$$eval(box + ' br', (els) => els.length), 1);
  });

  it('keeps the busy-analysis button on the card while nothing is registered', async () => {
    const page = await open();
    const folders = await page.evaluate(() => window.__TORVANEL__.core.invoke('aidoku_folders_get'));
    await page.evaluate((list) => window.__TORVANEL__.core.invoke('aidoku_folders_set', { folders: [] }), folders);
    await page.click('#aidoku-bunseki');
    await page.waitForFunction(() => document.getElementById('aidoku-msg').textContent.startsWith('先に'));
    assert.equal(await page.textContent('#aidoku-msg'),
      '先に、お使いの AI の作業フォルダを登録してください（下の候補を押すか、絶対パスを入れて登録する）。');
    assert.equal(await page.evaluate(() => localStorage.getItem('torvanel_sanbo_genre')), null);
  });
});
