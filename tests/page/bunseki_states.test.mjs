// The analysis screen on the program's own database in its three states:
// empty (a fresh database), sample (the program's sample installed) and
// own (accounting figures of a made-up business, fixtures/bunseki_own.sql;
// its months alone, without the period's trial balance; customers alone).
// The state is the program's own decision, never handed in.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { join } from 'node:path';
import { describe, it, before, after, afterEach } from 'node:test';
import { fillCustomers } from './customer_fixture.mjs';
import { callProgram as call, callsAnswered, textWithoutMarks, withProgram } from './harness.mjs';

const OWN = new URL('./fixtures/bunseki_own.sql', import.meta.url).pathname;

// an element's text as the owner reads it, without the glossary's marks
const text = (page, id) => textWithoutMarks(page, '#' + id);
const decided = (page, state) => page.waitForFunction((s) => window.__DS && window.__DS.state === s, state);
const classified = (page) => page.waitForFunction(() => window.__TORVANEL_MONTHLY__ && Array.isArray(window.__TORVANEL_MONTHLY__.human));
const textIsNot = (page, id, dash) => page.waitForFunction(([i, d]) => document.getElementById(i).textContent !== d, [id, dash]);
const sampleMarks = (page) => page.evaluate(() => [...document.querySelectorAll('.bk-sample')].map((m) => !m.hidden));
const sql = (env, text) => execFileSync('sqlite3', ['-bail', join(env.program.configDir, 'torvanel.db'), text]);
const PAGES = ['ima', 'idou', 'divuv', 'hyakuen', 'guinness'];
// Every line the owner can see on each page of the screen that matches `re`,
// as [page, line], once the figures and the data state are in.
async function linesShown(page, re) {
  await callsAnswered(page);
  return page.evaluate(([pages, source]) => pages.flatMap((p) => {
    window.__snavShow.bunseki(p);
    const lines = document.querySelector('.screen[data-screen="bunseki"]').innerText.split('\n');
    return lines.filter((l) => new RegExp(source).test(l)).map((l) => [p, l]);
  }), [PAGES, re.source]);
}
// The boxes whose bodies show on any page.
const bodiesShown = (page) => page.evaluate((pages) => [...new Set(pages.flatMap((p) => {
  window.__snavShow.bunseki(p);
  return [...document.querySelectorAll('.screen[data-screen="bunseki"] .bsec > .bb')].filter((b) => b.checkVisibility())
    .map((b) => b.parentElement.id || b.parentElement.querySelector('.bt').textContent);
}))], PAGES);

describe('the analysis screen on an empty database', () => {
  const env = withProgram({ before, after, afterEach });
  before(() => call(env.program, 'setup_set', { headcount: 2 }));

  it('shows its door band, the period box under its empty title and dashes, and the staff count set up', async () => {
    const page = await env.openPage('/#bunseki');
    await decided(page, 'empty');
    await page.waitForFunction(() => !document.querySelector('.screen[data-screen="bunseki"] .fillin').hidden);
    assert.equal(await text(page, 'ima-title'), '今期のまとめ');
    assert.equal(await text(page, 'mk_ima_sub'), 'まだ数字が入っていません');
    assert.equal(await text(page, 'm-sales'), '\u2014');
    // the staff count is the setup's, no figure of the data: the dashes leave it standing
    await page.waitForFunction(() => document.getElementById('m-headcount').textContent === '2');
    assert.equal(await page.locator('#bk-idou > .bb').isVisible(), false, 'the box bodies are folded away');
    assert.equal(await text(page, 'mv-use'), 'データ 20 ヶ月分', 'the built-in sample stays drawn beneath');
    assert.deepEqual(await bodiesShown(page), []);
    assert.deepEqual(await linesShown(page, /見本/), [], 'no 見本 over the dashes');
    assert.equal(await page.isVisible('#mf-sample-banner'), false);
    assert.deepEqual(page.errors, []);
  });
});

describe('the analysis screen with the sample installed', () => {
  const env = withProgram({ before, after, afterEach });
  before(() => call(env.program, 'sample_data_install'));

  it('draws the sample company\'s classified months, marked and cut to thousands', async () => {
    const page = await env.openPage('/#bunseki');
    await decided(page, 'sample');
    await classified(page);
    assert.equal(await text(page, 'ima-title'), '今期の見本の数字');
    assert.equal(await text(page, 'mk_ima_sub'), '見本の会社の今期の数字から自動で出しています');
    assert.equal(await text(page, 'mv-source'), '見本の会社の月ごとの数字です。');
    const marks = await sampleMarks(page);
    assert.ok(marks.length >= 4 && marks.every(Boolean), 'every 見本 mark shows');
    for (const id of ['gi-max', 'gi-avg', 'gi-top10']) assert.match(await text(page, id), /^[1-9]\d{0,2}(,\d{3})*,000$/, id);
    await textIsNot(page, 'm-sales', '\u2014');
    assert.match(await text(page, 'm-sales'), /,000$/);
    assert.match(await textWithoutMarks(page, '#dv-future'), /^いま出ている未来費の累計は [1-9][\d,]* 円$/);
    await textIsNot(page, 'm-headcount', '\u2014');
    assert.equal(await text(page, 'm-headcount'), '3.5', 'the sample company\'s staff');
    // the ＠ divides by the staff count its formula names
    await page.waitForFunction(() => document.getElementById('s-staff').value === '3.5');
    for (const [at, formula] of [['mk_now_at', 'mk_now_at_f'], ['mk_road_now_at', 'mk_road_now_at_f']]) {
      const m = /^＝ 粗利実績 ([\d,]+)万 ÷ スタッフ 3\.5人$/.exec(await text(page, formula));
      assert.ok(m, await text(page, formula));
      const now = Number((await text(page, at)).replaceAll(',', ''));
      assert.ok(Math.abs(now * 3.5 - Number(m[1].replaceAll(',', ''))) <= 2.25, `${at} ${now} against ${m[1]}万 ÷ 3.5`);
    }
    assert.equal(await text(page, 'mk_road_now_cash_f'), '見本', 'the sample\'s cash is no own figure');
    // one source for the period's figures: the goal boxes show the four-leaf's gross profit and ＠
    await callsAnswered(page);
    const leaf = { gross: await text(page, 'm-gross-yotsuba-man'), at: await text(page, 'm-atmark-yotsuba') };
    assert.match(leaf.gross, /^[1-9][\d,]*$/);
    assert.equal(await text(page, 'mk_now_at_f'), `＝ 粗利実績 ${leaf.gross}万 ÷ スタッフ 3.5人`);
    assert.equal(await text(page, 'mk_now_at'), leaf.at);
    assert.equal(await text(page, 'mk_road_now_at'), leaf.at);
    assert.equal(await text(page, 'mk_mf_gp').then((t) => Math.round(Number(t.replaceAll(',', '')) / 10000)).then(String),
      leaf.gross.replaceAll(',', ''));
    // the legend divides by the same staff count
    await page.evaluate(() => window.__snavShow.bunseki('ima'));
    assert.match(await textWithoutMarks(page, '#okane-card .ima-legend'), /^＠ = 売上総利益 ÷ スタッフ数（3\.5人）／/);
    // the listed companies' average is one figure wherever it is named
    assert.match(await textWithoutMarks(page, '#mk_road_p2'), /^上場企業平均＠3,000万/);
    const notes = await linesShown(page, /上場企業の/);
    assert.equal(notes.length, 1, JSON.stringify(notes));
    assert.match(notes[0][1], /上場企業の平均が約3,000万で/);
    assert.deepEqual(page.errors, []);
  });
});

describe('the analysis screen on the owner\'s own figures', () => {
  const env = withProgram({ before, after, afterEach });
  before(async () => {
    execFileSync('sqlite3', ['-bail', join(env.program.configDir, 'torvanel.db'), `.read ${OWN}`]);
    await call(env.program, 'setup_set', { headcount: 2 });
  });

  it('draws the stored months uncut, without sample marks', async () => {
    const page = await env.openPage('/#bunseki', (p) => p.clock.setFixedTime(new Date('2026-09-15T10:00:00+09:00')));
    await decided(page, 'own');
    await classified(page);
    assert.equal(await text(page, 'ima-title'), '今期の実データ');
    assert.equal(await text(page, 'mk_ima_sub'), 'マネーフォワードの今期実績から自動で出す');
    assert.equal(await text(page, 'mv-source'), '取り込んだ自社の月ごとの数字です。');
    assert.deepEqual((await sampleMarks(page)).filter(Boolean), [], 'no 見本 mark');
    assert.equal(await text(page, 'mv-main'), '6ヶ月移動平均');
    assert.equal(await text(page, 'gi-max'), '1,234,567');
    assert.equal(await text(page, 'gi-max-month'), '2026-03 が最高月');
    assert.equal(await textWithoutMarks(page, '#dv-future'), 'いま出ている未来費の累計は 1,800,000 円');
    await textIsNot(page, 'm-sales', '\u2014');
    assert.equal(await text(page, 'm-sales'), '16,234,567');
    assert.equal(await text(page, 'm-gross-okane'), '8,234,567');
    await textIsNot(page, 'm-headcount', '\u2014');
    assert.equal(await text(page, 'm-headcount'), '2');
    // the trial balance holds no cash: the road's cash alone is the sample's
    assert.deepEqual(await linesShown(page, /見本/), [['ima', '見本 3,000,000円']]);
    assert.deepEqual(page.errors, []);
  });
});

describe('the analysis screen on the owner\'s months without the period\'s trial balance', () => {
  const env = withProgram({ before, after, afterEach });
  before(() => {
    execFileSync('sqlite3', ['-bail', join(env.program.configDir, 'torvanel.db'), `.read ${OWN}`]);
    sql(env, 'DELETE FROM import_accounting;');
  });
  const open = () => env.openPage('/#bunseki', (p) => p.clock.setFixedTime(new Date('2026-09-15T10:00:00+09:00')));

  it('draws the months as own figures and calls nothing there 見本 but the road\'s figures the period lacks', async () => {
    const page = await open();
    await decided(page, 'own');
    await classified(page);
    assert.equal(await text(page, 'gi-max'), '1,234,567');
    assert.equal(await text(page, 'mv-source'), '取り込んだ自社の月ごとの数字です。');
    // the period's figures are the trial balance's: without it the goal boxes
    // have none, whatever the months sum to
    assert.deepEqual(await linesShown(page, /見本|自社データ可/), [['ima', '＝ 見本 500万 ÷ スタッフ 1人'], ['ima', '見本 3,000,000円']]);
    assert.equal(await page.isVisible('#mf-sample-banner'), false);
    assert.equal(await page.locator('#okane-card .mf-src-badge').isHidden(), true);
    assert.equal(await text(page, 'mk_mf_gp'), '\u2014');
    assert.equal(await text(page, 'mk_mf_gp_note'), 'まだ繋がっていない（自社データにする で会計を取り込む）');
    assert.equal(await page.evaluate(() => window.__TORVANEL_YEAR_SUMS__.label), '今年 8 ヶ月');
    assert.deepEqual(page.errors, []);
  });

  // Last: the months taken away stay away for the rest of this program's life.
  it('marks the built-in months 見本 while a single month of its own is held', async () => {
    sql(env, "DELETE FROM divuv WHERE month <> '2026-08';");
    const page = await open();
    await decided(page, 'own');
    const marks = await sampleMarks(page);
    assert.ok(marks.length >= 4 && marks.every(Boolean), 'every chart\'s 見本 mark is on');
    const shown = await linesShown(page, /見本|データ \d+ ヶ月分/);
    for (const p of ['idou', 'divuv', 'hyakuen', 'guinness']) assert.ok(shown.some(([q, l]) => q === p && /見本/.test(l)), p);
    assert.ok(shown.some(([q, l]) => q === 'idou' && l.includes('データ 20 ヶ月分')), 'the built-in months are drawn');
    assert.equal(await text(page, 'mv-source'), '会計を連携すると、ここがあなたの月ごとの数字に入れ替わります。');
    assert.deepEqual(page.errors, []);
  });
});

describe('the analysis screen beside customers alone', () => {
  const env = withProgram({ before, after, afterEach });
  before(() => fillCustomers(env.program.configDir));

  it('shows its door band and the box headings, none of the built-in figures', async () => {
    const page = await env.openPage('/#bunseki');
    await decided(page, 'own');
    await page.waitForFunction(() => !document.querySelector('.screen[data-screen="bunseki"] .fillin').hidden);
    assert.equal(await page.textContent('.screen[data-screen="bunseki"] .fillin .fillin-badge'), '未接続');
    assert.deepEqual(await bodiesShown(page), []);
    assert.deepEqual(await linesShown(page, /見本|ヶ月分|先月/), []);
    assert.deepEqual(await linesShown(page, /\d{4}-\d{2}/), [], 'no built-in month in a subtitle');
    await page.evaluate(() => window.__snavShow.bunseki('divuv'));
    assert.match(await textWithoutMarks(page, '#dv-heading'), /^\u2014 累計 ／ 4：2：2：2（/);
    assert.equal(await page.isVisible('#mf-sample-banner'), false);
    assert.deepEqual(page.errors, []);
  });
});
