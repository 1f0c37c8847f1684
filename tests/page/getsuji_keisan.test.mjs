// The monthly screen's arithmetic as the page holds it: last month's
// allocation against 4 : 2 : 2 : 2, the sample cut and ▲, the needed gross
// profit and the days to the equator.
import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { loadPageScripts } from './keisan_vm.mjs';

const TODAY = { y: 2026, m: 4, d: 20 };

describe('the monthly arithmetic', () => {
  const page = loadPageScripts('js/getsuji_keisan.js');
  const calc = (name, ...args) => page.torvanel.getsuji.keisan[name](...args);

  it('reads last month\'s allocation against 4 : 2 : 2 : 2', () => {
    // [human, fixed, future, ratios, widths, profit amount]
    const cases = [
      [423000, 180000, 150000, ['4.2', '1.8', '1.5', '2.5'], ['42.3', '18.0', '15.0', '24.7'], '247,000'],
      [550000, 250000, 250000, ['5.5', '2.5', '2.5', '-0.5'], ['55.0', '25.0', '25.0', '0.0'], '▲50,000'],
    ];
    for (const [human, fixed, future, ratios, widths, profit] of cases) {
      const f = { months: ['2026-02', '2026-03'], gross: [900000, 1000000], human: [0, human], fixed: [0, fixed], future: [0, future], variable: [0, 0] };
      const a = calc('allocation', f, 1, false);
      assert.equal(a.face, 'parts');
      assert.equal(a.gross, '1,000,000円');
      assert.deepEqual(a.parts.map((p) => p.ratio), ratios);
      assert.deepEqual(a.parts.map((p) => p.width), widths);
      assert.equal(a.parts[3].amount, profit);
    }
  });

  it('gives the accounts not sorted yet a line of their own, out of the profit', () => {
    // [unsorted last month, accounts, profit amount, profit width, unsorted line]
    const cases = [
      [100000, 2, '147,000', '14.7', { amount: '100,000', width: '10.0' }],
      [0, 1, '247,000', '24.7', null],
      [undefined, undefined, '247,000', '24.7', null],
    ];
    for (const [unsorted, accounts, profit, width, line] of cases) {
      const f = { months: ['2026-02', '2026-03'], gross: [900000, 1000000], human: [0, 423000], fixed: [0, 180000], future: [0, 150000],
        variable: [0, 0], unmapped: unsorted === undefined ? undefined : [5, unsorted], unmapped_accounts: accounts };
      const a = calc('allocation', f, 1, false);
      assert.deepEqual([a.parts[3].amount, a.parts[3].width, a.unsorted, a.unsortedAccounts], [profit, width, line, accounts || 0], String(unsorted));
      assert.equal(a.note, undefined);
    }
  });

  it('shows the hint for figures without kinds, and hides the box without a positive gross profit', () => {
    const plain = { months: ['2026-03'], gross: [1000000] };
    assert.equal(calc('allocation', plain, 0, false).face, 'hint');
    assert.equal(calc('allocation', { months: ['2026-03'], gross: [0] }, 0, false).face, 'hidden');
    assert.equal(calc('allocation', plain, -1, false).face, 'hidden');
  });

  it('cuts sample yen toward zero to thousands, and ten-thousands never', () => {
    const k = page.torvanel.getsuji.keisan;
    assert.deepEqual([k.yen(1234567, true), k.yen(-1234567, true), k.yen(1234567, false), k.man(2345678), k.yen(NaN)],
      ['1,234,000', '▲1,234,000', '1,234,567', '234.6', '—']);
  });

  it('writes the cost per 100 yen of sales to one decimal, without its unit, and never -0.0', () => {
    const cases = [[3234567, -265433, '108.2'], [3000000, 1000000, '66.7'], [1000000, 1000000.4, '0.0'], [1000000, undefined, '100.0'],
      [0, 5, '—'], [-10, 5, '—'], [undefined, 5, '—']];
    for (const [sales, pretax, want] of cases) assert.equal(calc('hyakuen', sales, pretax), want, `${sales} ${pretax}`);
  });

  it('needs the expenses\' mean plus the officer pay', () => {
    // 2025-03 .. 2026-03: the last 12 of them average 1,500,000.
    const months = Array.from({ length: 13 }, (_, i) => { const t = 2025 * 12 + 2 + i; return `${Math.floor(t / 12)}-${String((t % 12) + 1).padStart(2, '0')}`; });
    const f = { months, gross: months.map(() => 1000000), exp: [9000000, ...Array(12).fill(1500000)] };
    const p = calc('place', f, TODAY);
    assert.deepEqual([p.iCur, p.iPrev], [-1, 12]);
    const n = calc('neededGross', f, p, { keihi: 0, yakuin: 300000 }, false);
    assert.equal(n.need, 1800000);
    assert.equal(n.memo, '役員報酬 300,000円 込み');
    assert.equal(n.needText, '180 万');
    assert.equal(n.landing, '先月の着地は 56%');
    const bare = calc('neededGross', f, p, { keihi: 0, yakuin: 0 }, false);
    assert.equal(bare.memo, '経費は直近 12ヶ月の平均・役員報酬未設定');
  });

  it('puts the officer pay set in place of the one the books count in their expenses', () => {
    const months = ['2026-01', '2026-02', '2026-03'];
    const f = { months, gross: [1000000, 1000000, 1000000], exp: [1400000, 1500000, 1600000], booked_officer_pay: [500000, 500000, 515000] };
    const p = calc('place', f, TODAY);
    // [series, officer pay set, need, memo]
    const cases = [
      [f, 500000, 1495000, '役員報酬 500,000円 込み（必要粗利 ＝ 経費 1,500,000 円 − 計上済みの役員報酬 505,000 円 ＋ 役員報酬 500,000 円）'],
      [f, 0, 1500000, '経費は直近 3ヶ月の平均・役員報酬未設定'],
      [{ ...f, booked_officer_pay: undefined }, 500000, 2000000, '役員報酬 500,000円 込み'],
      [{ ...f, booked_officer_pay: [0, 0, 0] }, 500000, 2000000, '役員報酬 500,000円 込み'],
    ];
    for (const [figures, yakuin, need, memo] of cases) {
      const n = calc('neededGross', figures, p, { keihi: 0, yakuin }, false);
      assert.deepEqual([n.need, n.memo], [need, memo], `${yakuin} ${figures.booked_officer_pay}`);
    }
  });

  it('counts the days to the equator', () => {
    const at = (gross, d) => calc('sekidoDays', { months: ['2026-03', '2026-04'], gross: [0, gross], exp: [600000, 600000] }, { y: 2026, m: 4, d });
    assert.equal(at(300000, 10), 'あと10日');
    assert.equal(at(800000, 25), '越えた');
    assert.equal(calc('sekidoDays', { months: [] }, TODAY), '—');
  });

  it('reads the officer amount as typed, digits only', () => {
    assert.deepEqual(['500,000', '¥500000', '', 'abc'].map(page.torvanel.getsuji.keisan.goalValue),
      [500000, 500000, 0, 0]);
    assert.deepEqual(page.errors, []);
  });
});
