// The goal screens' arithmetic as the page holds it: the number rules, the
// year model with its 2026 taxes against figures worked by hand, and the
// bisection that inverts it. The functions are the page's own, loaded
// from its script.
import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { loadPageScripts } from './keisan_vm.mjs';

const band = (texts) => ({ grate: '92.2', 's-at': '3,000', 's-staff': '1', h1: '4', h2: '2', h3: '2', h4: '2', ...texts });

// One year per row: the band, the gross profit, and the figures as the page writes them.
const YEARS = [
  // The reference year.
  { name: 'reference', band: band({}), gross: 30000000,
    sales: '32,537,961', shohi: '1,626,898', shoto: '1,622,471', houjin: '1,462,720', zei: '4,712,089', ratio: '14.5%',
    kaisha: '4,537,280', jissitsu: '1,287,911', months: '1.74',
    parts: [900000, 92700, 63000, 246000, 91020, 0, 70000] },
  // A loss year: shares 5:3:3:-1 leave -800,000 before tax.
  //   sales = 8,000,000 / 0.922 = 8,676,789.59; consumption tax = 8,676,789.59 x 0.05 = 433,839.48
  //   director's pay 4,000,000; employment deduction 0.2 x 4,000,000 + 440,000 = 1,240,000 -> 2,760,000;
  //   basic deduction 880,000 -> 1,880,000; 5 % -> 94,000; x 1.021 = 95,974
  //   corporate: profit <= 0 -> per-capita levy only, 70,000
  //   all taxes 599,813.48 (6.9 % of sales); retained -800,000 - 70,000 = -870,000
  //   fixed 2,400,000 - 599,813.48 = 1,800,186.52; months 599,813.48 / (8,676,789.59 / 12) = 0.83
  { name: 'loss year', band: band({ h1: '5', h2: '3', h3: '3', h4: '-1' }), gross: 8000000,
    sales: '8,676,790', shohi: '433,839', shoto: '95,974', houjin: '70,000', zei: '599,813', ratio: '6.9%',
    kaisha: '-870,000', jissitsu: '1,800,187', months: '0.83',
    parts: [0, 0, 0, 0, 0, 0, 70000] },
  // Above the highest corporate bracket: shares 2:3:3:2 on 200,000,000.
  //   sales = 216,919,739.70; consumption tax 10,845,986.98
  //   director's pay 40,000,000 - 1,950,000 = 38,050,000; basic deduction 0; 40 % - 2,796,000 = 12,424,000;
  //   x 1.021 = 12,684,904
  //   profit 40,000,000: corporate 8,000,000 x 0.15 + 32,000,000 x 0.232 = 8,624,000; local 888,272;
  //   inhabitant 603,680; enterprise 140,000 + 212,000 + 2,240,000 = 2,592,000; special 959,040;
  //   defence (8,624,000 - 5,000,000) x 0.04 = 144,960; per capita 70,000; total 13,881,952
  //   all taxes 37,412,842.98 (17.2 %); retained 26,118,048; fixed 60,000,000 - taxes = 22,587,157.02;
  //   months 37,412,842.98 / (216,919,739.70 / 12) = 2.07
  { name: 'highest corporate bracket', band: band({ h1: '2', h2: '3', h3: '3', h4: '2' }), gross: 200000000,
    sales: '216,919,740', shohi: '10,845,987', shoto: '12,684,904', houjin: '13,881,952', zei: '37,412,843', ratio: '17.2%',
    kaisha: '26,118,048', jissitsu: '22,587,157', months: '2.07',
    parts: [8624000, 888272, 603680, 2592000, 959040, 144960, 70000] },
];

describe('the year model and its taxes', () => {
  const page = loadPageScripts('js/mokuhyo_keisan.js');
  const { num, fmt, pct, kyuyoKojo, kisoKojo, shotokuzei, houjinKuwashiku, sugata, saguru } = page;

  it('gives the hand-worked figures of each year, taxes by part', () => {
    for (const y of YEARS) {
      const b = page.torvanel.mokuhyo.keisan.obiValues(y.band);
      const s = sugata(y.gross, b);
      const H = s.H;
      const got = {
        sales: fmt(s.sales), shohi: fmt(s.shohi), shoto: fmt(s.shoto), houjin: fmt(s.houjin), zei: fmt(s.zei),
        ratio: pct(s.zei / s.sales), kaisha: fmt(s.kaisha), jissitsu: fmt(s.jissitsu),
        months: page.torvanel.mokuhyo.keisan.fixed(s.zei / (s.sales / 12), 2),
        parts: [H.houjin, H.chihou, H.juumin, H.jigyou, H.tokubetsu, H.bouei, H.kintou].map(Math.round),
      };
      const { name, band: _b, gross: _g, ...want } = y;
      assert.deepEqual(got, want, name);
    }
    assert.deepEqual(page.errors, []);
  });

  it('reads, rounds and writes numbers by the page rules, and never prints -0', () => {
    const got = {
      num: ['1,234', ' 1 234.5 ', '\u30001,000\u3000', '-2e3', '', '   ', 'abc', '１２', 'Infinity', null].map(num),
      fmt: [1234.5, -1234.5, 2.5, -2.5, -0.4, -0, 0, NaN, Infinity, null, 1e9].map(fmt),
      pct: [0.2143, 0.14482, -0.00004, 0, NaN, 1].map(pct),
      staff: ['', '0', '2', 'x'].map((t) => page.torvanel.mokuhyo.keisan.obiValues({ 's-staff': t }).staff),
    };
    assert.deepEqual(got, {
      num: [1234, 1234.5, 1000, -2000, null, null, null, null, null, null],
      fmt: ['1,235', '-1,234', '3', '-2', '0', '0', '0', '—', '—', '—', '1,000,000,000'],
      pct: ['21.4%', '14.5%', '0.0%', '0.0%', '—', '100.0%'],
      staff: [1, 1, 2, 1],
    });
  });

  it('says whose goal and staff the band was filled with', () => {
    const prefill = page.torvanel.mokuhyo.keisan.setupPrefill;
    const setup = { target_atmark: 1000000, headcount: 3.5 };
    assert.equal(prefill(setup, true).note, '見本の会社の設定（＠100万・3.5人）が入っています');
    assert.equal(prefill(setup, false).note, '最初の設定で決めた ＠100万・3.5人 が入っています');
    assert.equal(prefill({}, true).note, '最初の設定がまだです');
  });

  it('says by how much a passed goal is passed, and never "あと" a negative amount', () => {
    const figures = page.torvanel.mokuhyo.keisan.mokuhyoFigures;
    const short = { label: '目標まで あと', unit: '万円／人', line: '差' };
    const passed = { label: '目標を', unit: '万円／人 上回っています', line: '上回り' };
    // [gross profit, staff, the gap figure, its words, its formula]
    const cases = [
      [12345678, '1', '765', short, '＝ 目標＠ 2,000万 − 今の＠ 1,235万'],
      [87360000, '3.5', '496', passed, '＝ 今の＠ 2,496万 − 目標＠ 2,000万'],
      [20000000, '1', '0', short, '＝ 目標＠ 2,000万 − 今の＠ 2,000万'],
      // above by less than half a 万: no "-0", nor a goal passed by 0
      [20003000, '1', '0', short, '＝ 目標＠ 2,000万 − 今の＠ 2,000万'],
      [20006000, '1', '1', passed, '＝ 今の＠ 2,001万 − 目標＠ 2,000万'],
    ];
    for (const [gross, staff, gap, words, formula] of cases) {
      const f = figures({ at: '2,000', staff, gross, cash: null, label: 'MF', state: 'own' });
      assert.deepEqual([f.gapText, f.imaGap, f.gapWords, f.gapFormula], [gap, gap, words, formula], `${gross} / ${staff}`);
    }
    const none = figures({ at: '', staff: '1', gross: 50000000, cash: null, label: 'MF', state: 'own' });
    assert.deepEqual([none.gapText, none.imaGap, none.gapWords], ['—', '—', short], 'no goal');
  });

  it('gives the tax brackets at their bounds', () => {
    const got = {
      kyuyo: [1625000, 1625001, 1800000, 3600000, 6600000, 8500000, 8500001].map(kyuyoKojo).map(Math.round),
      kiso: [1320000, 1320001, 3360000, 4890000, 6550000, 23500000, 24000000, 24500000, 25000000, 25000001].map(kisoKojo),
      shotoku: [1950000, 1950001, 3300000, 6950000, 9000000, 18000000, 40000000, 40000001, 0].map(shotokuzei).map(Math.round),
      houjin: [0, -1, 4000000, 8000000].map((p) => Math.round(houjinKuwashiku(p).total)),
    };
    assert.deepEqual(got, {
      kyuyo: [550000, 550000, 620000, 1160000, 1760000, 1950000, 1950000],
      kiso: [950000, 880000, 880000, 680000, 630000, 580000, 480000, 320000, 160000, 0],
      shotoku: [97500, 97500, 232500, 962500, 1434000, 4404000, 13204000, 13204000, 0],
      // 4,000,000: 600,000 + 61,800 + 42,000 + 140,000 + 51,800 + 70,000;
      // 8,000,000: 1,200,000 + 123,600 + 84,000 + 352,000 + 130,240 + 70,000
      houjin: [70000, 70000, 965600, 1959840],
    });
  });

  it('finds the gross profit of a wanted retained earnings within a yen, and stops at its bound when none reaches it', () => {
    const texts = band({});
    const b = page.torvanel.mokuhyo.keisan.obiValues(texts);
    const reachable = [4537280, 1000000, 123456789].map((target) => {
      const g = saguru(target, 'kaisha', b);
      return Math.abs(sugata(g, b).kaisha - target);
    });
    const withSaving = page.torvanel.mokuhyo.keisan.obiValues({ ...texts, 's-cho': '20' });
    const saving = saguru(5000000, 'tenokori', withSaving);
    const got = {
      reference: Math.round(saguru(4537280, 'kaisha', b)),
      within: reachable.every((d) => d < 1),
      unreachable: saguru(1e15, 'kaisha', b),
      saving: Math.abs(sugata(saving, withSaving).tenokori - 5000000) < 1,
    };
    assert.equal(got.reference, 30000000);
    assert.equal(got.within, true);
    assert.equal(got.saving, true);
    assert.ok(got.unreachable > 99999999999 && got.unreachable <= 100000000000, String(got.unreachable));
  });
});
