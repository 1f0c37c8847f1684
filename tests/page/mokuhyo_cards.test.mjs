// The goal cards: for the reference year the cards, the three entrances,
// the tax accumulation, the DIVUV worksheet and the life band show the
// year model's figures; a band without rate or shares changes nothing but
// its warning; the life band follows the ages; the needed gross profit puts
// the officer pay typed in place of the one the books hold.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { join } from 'node:path';
import { describe, it, before, after, afterEach } from 'node:test';
import { withProgram } from './harness.mjs';

const text = (page, ids) => page.evaluate((all) => Object.fromEntries(all.map((id) => [id, document.getElementById(id).textContent])), ids);
// The labelled values of a figure, by their data-v key.
const figureValues = (page, id) => page.evaluate((svgId) =>
  Object.fromEntries([...document.querySelectorAll(`#${svgId} [data-v]`)].map((t) => [t.dataset.v, t.textContent])), id);

async function referenceYear(page) {
  await page.click('#sg-mf');  // rate 92.2; ＠ 3,000, staff 1 and 4:2:2:2 are the band's own
}

describe('the goal cards', () => {
  const env = withProgram({ before, after, afterEach });

  it('fill the cards, the entrances and the tax accumulation with the reference year', async () => {
    const page = await env.openPage('/#settings');
    await referenceYear(page);
    assert.deepEqual(await text(page, ['k-at', 'k-staff', 'k-gross', 'k-grate', 'k-sales', 'k-yakuin', 'k-kotei', 'k-zeimae',
      'w1p', 'w1y', 'w1m', 'wtp', 'wty']), {
      'k-at': '3,000', 'k-staff': '1', 'k-gross': '30,000,000', 'k-grate': '92.2', 'k-sales': '32,537,961', 'k-yakuin': '12,000,000',
      'k-kotei': '6,000,000', 'k-zeimae': '6,000,000', w1p: '4 / 10', w1y: '12,000,000', w1m: '1,000,000', wtp: '100%', wty: '30,000,000',
    });
    assert.deepEqual(await text(page, ['a-sales', 'a-gross', 'a-shohi', 'a-shoto', 'a-houjin', 'a-zei', 'a-mzei', 'a-kaisha', 'a-r1',
      'a-jissitsu', 'z1y', 'z2y', 'z3y', 'z3r', 'zty', 'zts', 'zp-year', 'zp-ratio', 'zk-nokori']), {
      'a-sales': '32,537,961', 'a-gross': '30,000,000', 'a-shohi': '1,626,898', 'a-shoto': '1,622,471', 'a-houjin': '1,462,720',
      'a-zei': '4,712,089', 'a-mzei': '392,674　（14.5%）', 'a-kaisha': '4,537,280', 'a-r1': '14.5%', 'a-jissitsu': '1,287,911',
      z1y: '1,626,898', z2y: '1,622,471', z3y: '1,462,720', z3r: '24.4%（累進＋均等割）', zty: '4,712,089', zts: '14.5%',
      'zp-year': '4,712,089', 'zp-ratio': '1.74', 'zk-nokori': '1,287,911 円',
    });
    // the retained-earnings entrance climbs back to the same year
    await page.evaluate(() => window.__snavShow.settings('p2'));
    await page.fill('#in-c', '4,537,280');
    assert.deepEqual(await text(page, ['c-gross', 'c-sales', 'c-zei']), { 'c-gross': '30,000,000', 'c-sales': '32,537,961', 'c-zei': '4,712,089' });
    // a target no gross profit below the bound reaches gives the year at the bound
    await page.fill('#in-c', '999,999,999,999');
    assert.equal(await page.textContent('#c-gross'), '100,000,000,000');
    assert.deepEqual(page.errors, []);
  });

  it('draws the DIVUV worksheet 800 x 448 with the reference year climbed back from its retained earnings', async () => {
    const page = await env.openPage('/#settings');
    await referenceYear(page);
    await page.evaluate(() => window.__snavShow.settings('p3'));
    // the tax rate that turns 6,000,000 before tax into 4,537,280 retained
    await page.fill('#junri', '4,537,280');
    await page.fill('#zeiritsu', String((1 - 4537280 / 6000000) * 100));
    assert.equal(await page.getAttribute('#divuv', 'viewBox'), '0 0 800 448');
    assert.deepEqual(await figureValues(page, 'divuv'), {
      sales: '32,537,961 円', rate: '92.2 %', cogs: '2,537,961 円', gross: '30,000,000 円',
      part1: '12,000,000 円', part2: '6,000,000 円', part3: '6,000,000 円', part4: '6,000,000 円',
      share1: '40%', share2: '20%', share3: '20%', share4: '20%', tax: '1,462,720 円',
    });
    assert.deepEqual(await text(page, ['o-gross', 'o-sales', 'o-month']), { 'o-gross': '30,000,000', 'o-sales': '32,537,961', 'o-month': '2,711,497' });
    assert.equal(await page.textContent('#zu-hint'),
      '繰越利益剰余金 4,537,280 円 から逆に上って、要る売上総利益 30,000,000 円 → 要る売上 32,537,961 円 まで出ました。');
    // without retained earnings the steps show blank boxes and the figure stays as it was
    await page.fill('#junri', '');
    assert.equal(await page.textContent('#zu-hint'), '繰越利益剰余金を入れると、この図が埋まります。');
    assert.equal((await page.$$eval('#s-shiki .blank', (all) => all.length)) > 0, true);
    assert.equal((await figureValues(page, 'divuv')).sales, '32,537,961 円');
  });

  it('draws the life band 900 x 150 from the ages, and empties it when the span is none', async () => {
    const page = await env.openPage('/#settings');
    await referenceYear(page);
    await page.fill('#s-life', '300,000');
    await page.evaluate(() => window.__snavShow.settings('p5'));
    for (const [id, age] of [['q-now', '45'], ['q-hot', '60'], ['q-end', '70'], ['q-die', '90']]) await page.fill('#' + id, age);
    assert.equal(await page.getAttribute('#obi', 'viewBox'), '0 0 900 150');
    const band = await page.evaluate(() => ({
      spans: [...document.querySelectorAll('#obi rect')].map((r) => [r.dataset.k, Math.round(+r.getAttribute('x')), Math.round(+r.getAttribute('width'))]),
      marks: [...document.querySelectorAll('#obi [data-age]')].map((t) => [t.dataset.age, Math.round(+t.getAttribute('x')), t.textContent]),
      labels: [...document.querySelectorAll('#obi text.w')].map((t) => t.textContent),
    }));
    // an age a sits at 40 + (a - 45) / 45 x 820
    assert.deepEqual(band, {
      spans: [['uri', 40, 273], ['geneki', 313, 182], ['mukyu', 496, 364]],
      marks: [['いま', 40, '45歳'], ['賞味期限', 313, '60歳'], ['現役の終わり', 496, '70歳'], ['寿命の想定', 860, '90歳']],
      labels: ['売り時まで', '売ったあとの現役', '無給で暮らす'],
    });
    assert.deepEqual(await text(page, ['q-life', 'jp-hot', 'jp-end', 'jp-mukyu', 'jr-total', 'jr-year', 'jr-month', 'jr-yoyu']), {
      'q-life': '300,000', 'jp-hot': '15', 'jp-end': '25', 'jp-mukyu': '20', 'jr-total': '72,000,000', 'jr-year': '2,880,000',
      'jr-month': '240,000', 'jr-yoyu': '7,200,000',
    });
    assert.equal(await page.textContent('#obi-hint'), 'いま 45歳。売り時まで 15年、現役でいられるのが 25年、そのあと 20年 を無給で暮らす想定です。');

    // selling time after the end of work, and a life shorter than the work: warnings; no span: no figure
    await page.fill('#q-hot', '75');
    await page.fill('#q-die', '40');
    assert.equal(await page.$$eval('#obi > *', (all) => all.length), 0);
    assert.equal(await page.textContent('#jp-mukyu'), '-30');
    assert.deepEqual(await page.$$eval('#obi-hint .warn', (all) => all.map((e) => e.textContent)),
      ['賞味期限が現役の終わりより後ろにあります。', '寿命の想定が現役の終わりより手前にあります。']);
  });

  it('needs the expenses and the officer pay typed, without books that hold one', async () => {
    const page = await env.openPage('/#settings');
    await referenceYear(page);
    assert.deepEqual(await text(page, ['nk-hitsuyo', 'nk-hint']), {
      'nk-hitsuyo': '20,000,000', 'nk-hint': '出ていくお金から積むと、要る粗利は 20,000,000円。目標＠から出した粗利 30,000,000円 との差は 10,000,000円 です。',
    });
  });

  it('changes only the summary into its warning when the rate or the shares cannot be used', async () => {
    const ids = ['k-gross', 'a-zei', 'zty', 'w1y', 'k-grate'];
    const cases = [['rate empty', { grate: '' }], ['rate 0', { grate: '0' }], ['rate above 100', { grate: '100.5' }],
      ['no shares', { h1: '0', h2: '0', h3: '0', h4: '' }]];
    for (const [name, change] of cases) {
      const page = await env.openPage('/#settings');
      await referenceYear(page);
      await page.click('#sg-te');
      const before = await text(page, ids);
      assert.equal(before['a-zei'], '4,712,089');
      await page.evaluate((c) => {
        for (const [id, v] of Object.entries(c)) document.getElementById(id).value = v;
        document.getElementById('h4').dispatchEvent(new Event('input', { bubbles: true }));
      }, change);
      assert.equal(await page.textContent('#soroe-memo'), '粗利率と配分を入れてください。', name);
      assert.equal(await page.getAttribute('#soroe-memo', 'class'), 'obi-memo warn', name);
      assert.deepEqual(await text(page, ids), before, name);
      await page.close();
    }
  });
});

describe('the needed gross profit beside books that hold officer pay', () => {
  const env = withProgram({ before, after, afterEach });
  // Eight months of the period; 4,040,000 of its expenses booked as 役員報酬: 505,000 a month.
  before(() => {
    const pl = JSON.stringify({ start_date: '2026-01-01', end_date: '2026-08-31', rows: [
      { name: '売上総利益', values: [0, 0, 0, 16000000], rows: null },
      { name: '販売費及び一般管理費合計', values: [0, 0, 0, 8000000], rows: [
        { name: '役員報酬', values: [0, 0, 0, 4040000], rows: null }, { name: '地代家賃', values: [0, 0, 0, 3960000], rows: null }] }] });
    execFileSync('sqlite3', ['-bail', join(env.program.configDir, 'torvanel.db'),
      `INSERT INTO import_accounting (source, imported_at, row_type, raw) VALUES ('moneyforward', '2026-09-01T00:00:00+00:00', 'trial_balance_pl', '${pl}')`]);
  });

  it('takes a year of the booked officer pay off the expenses while an officer pay is typed, and says so', async () => {
    const page = await env.openPage('/#settings');
    await referenceYear(page);
    await page.waitForFunction(() => document.getElementById('nk-hitsuyo').textContent === '13,940,000');
    assert.equal(await page.textContent('#nk-hint'), '出ていくお金から積むと、要る粗利は 13,940,000円 ＝ 経費 8,000,000 円 − 計上済みの役員報酬 ' +
      '6,060,000 円 ＋ 役員報酬 12,000,000 円。目標＠から出した粗利 30,000,000円 との差は 16,060,000円 です。');
    // no officer pay typed: the books' own stays in the expenses
    await page.fill('#nk-yaku', '0');
    assert.deepEqual(await text(page, ['nk-hitsuyo', 'nk-hint']), {
      'nk-hitsuyo': '8,000,000', 'nk-hint': '出ていくお金から積むと、要る粗利は 8,000,000円。目標＠から出した粗利 30,000,000円 との差は 22,000,000円 です。',
    });
    assert.deepEqual(page.errors, []);
  });
});
