// The analysis screen's arithmetic as the page holds it: the main line of
// the moving average, which months count where, the equator day (also for
// a month whose gross profit is zero or below), the records, the 100-yen
// P&L, the DIVUV totals and which series the screen takes.
import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { loadPageScripts } from './keisan_vm.mjs';

// n months from 2024-01 on; gross(i) and the other members per month.
function series(n, { gross = () => 1000000, exp = () => 600000, sales = () => 2000000, pretax = () => 400000, start = [2024, 1], extra = {} } = {}) {
  const months = [];
  for (let i = 0; i < n; i++) {
    const t = (start[0] * 12 + start[1] - 1) + i;
    months.push(`${Math.floor(t / 12)}-${String((t % 12) + 1).padStart(2, '0')}`);
  }
  const of = (f) => months.map((_, i) => f(i));
  return { has_data: true, months, gross: of(gross), exp: of(exp), expense: of(exp), sales: of(sales), pretax: of(pretax), ...extra };
}

describe('the analysis arithmetic', () => {
  const page = loadPageScripts('js/bunseki_keisan.js');
  const calc = (name, ...args) => page.torvanel.bunseki.keisan[name](...args);

  it('chooses the main line by the complete months, the current month left out', () => {
    // [months in the series, this month, main line, complete months, last MA12 exists]
    const cases = [
      [24, '2026-01', '12ヶ月移動平均', 24, true],
      [7, '2024-08', '6ヶ月移動平均', 7, false],
      // The seventh month is this month: six complete months, the 3-month line.
      [7, '2024-07', '3ヶ月移動平均', 6, false],
      [13, '2025-02', '12ヶ月移動平均', 13, true],
    ];
    for (const [n, now, label, complete, ma12] of cases) {
      const mv = calc('movingAverages', series(n, { gross: (i) => 100000 * (i + 1) }), now);
      assert.equal(mv.mainLabel, label, `${n} months in ${now}`);
      assert.equal(mv.n, complete);
      assert.equal(mv.useText, `データ ${complete} ヶ月分`);
      assert.equal(mv.ma12.some((v) => v !== null), ma12);
    }
    // The 3-month average of 1..6 (x 100,000) at the sixth month is 500,000; the seventh month is not in it.
    const mv = calc('movingAverages', series(7, { gross: (i) => 100000 * (i + 1) }), '2024-07');
    assert.equal(mv.ma3[5], 500000);
    assert.equal(mv.ma3.length, 6);
    assert.deepEqual(mv.trend, { text: '先月より 25.0% 上', mark: 'good' });
  });

  it('leaves the current month out of the records and the 100-yen P&L but counts it in the DIVUV totals', () => {
    // The current month has the highest gross profit and zero sales.
    const s = series(5, { gross: (i) => (i === 4 ? 9000000 : [300, 500, 500, 200][i] * 1000), sales: (i) => (i === 4 ? 0 : 1000000), pretax: () => 100000 });
    const r = calc('records', s, '2024-05');
    assert.equal(r.max, 500000);
    assert.equal(r.maxMonth, '2024-03', 'of two equal maxima the later month');
    assert.equal(r.avgNote, '4ヶ月の平均');
    assert.equal(r.bars.length, 4);
    assert.equal(r.latest.month, '2024-04');
    assert.equal(r.latest.rank, 4);
    assert.deepEqual(r.next, { label: '平均', value: 375000 });
    assert.deepEqual(r.trend, { text: '先月より 300,000円 少ない', mark: 'bad' });
    const h = calc('hyakuen', s, '2024-05');
    assert.equal(h.heading, '2024年4月');
    assert.equal(h.text, '90.0円');
    assert.equal(h.strip.length, 4);
    const t = calc('divuvTotals', s);
    assert.equal(t.gross, 300000 + 500000 + 500000 + 200000 + 9000000);
    assert.equal(t.sales, 4000000);
  });

  it('labels every record bar with its own month, the latest of equal ones first, and counts the months averaged', () => {
    // [months, gross per month, this month, the record's month, the bars' months, the mean's note]
    const cases = [
      // twelve equal months: the record is the latest, each bar a month of its own
      [12, () => 1000000, '2025-01', '2024-12',
        ['2024-12', '2024-11', '2024-10', '2024-09', '2024-08', '2024-07', '2024-06', '2024-05', '2024-04', '2024-03'], '12ヶ月の平均'],
      // two pairs of equals among eight months, the last of them this month and left out
      [8, (i) => [5, 9, 5, 9, 1, 2, 3, 9][i] * 100000, '2024-08', '2024-04',
        ['2024-04', '2024-02', '2024-03', '2024-01', '2024-07', '2024-06', '2024-05'], '7ヶ月の平均'],
    ];
    for (const [n, gross, now, maxMonth, bars, note] of cases) {
      const r = calc('records', series(n, { gross }), now);
      assert.equal(r.maxMonth, maxMonth, `${n} months`);
      assert.deepEqual(r.bars.map((b) => b.month), bars, `${n} months`);
      assert.equal(r.avgNote, note);
    }
    // the latest month's rank counts equal values as one place
    const r = calc('records', series(8, { gross: (i) => [5, 9, 5, 9, 1, 2, 3, 9][i] * 100000 }), '2024-08');
    assert.deepEqual([r.latest.month, r.latest.rank], ['2024-07', 5]);
  });

  it('puts the chart\'s grid on round values whose labels in 万 all differ, also on a flat series', () => {
    const man = (v) => calc('man', v);
    // [low, high, the labels]
    const cases = [
      // a flat 1,000,000 widened by 10,000 on each side
      [990000, 1010000, ['99', '100', '101']],
      [1234000, 5678000, ['200', '300', '400', '500']],
      [-1500000, 300000, ['-150', '-100', '-50', '0']],
      [0, 90000000, ['0', '2,000', '4,000', '6,000', '8,000']],
    ];
    for (const [lo, hi, labels] of cases) {
      const ticks = calc('axisTicks', lo, hi);
      assert.deepEqual(ticks.map(man), labels, `${lo} to ${hi}`);
      assert.ok(ticks.every((v) => v >= lo && v <= hi), `${lo} to ${hi}: inside`);
    }
    // any span: two to five lines, no two labels alike
    for (let k = 0; k < 200; k++) {
      const lo = Math.round(Math.sin(k) * 3e7), hi = lo + 20000 + Math.round((k * 7919) % 9e7);
      const labels = calc('axisTicks', lo, hi).map(man);
      assert.ok(labels.length >= 2 && labels.length <= 5, `${lo} to ${hi}: ${labels}`);
      assert.equal(new Set(labels).size, labels.length, `${lo} to ${hi}: ${labels}`);
    }
    assert.deepEqual(calc('axisTicks', 5, 5), []);
  });

  it('gives the equator day, and none for a month whose gross profit is zero or below', () => {
    // [gross of the last month, expense, day, rate %, difference, word, mark]
    const cases = [
      // Two months: single-month basis. September has 30 days; 600/1000 x 30 = 18.
      [1000000, 600000, '18', '60.0', '2', '早い', 'good'],
      [1000000, 800000, '24', '80.0', '4', '遅い', 'bad'],
      // Expenses above the gross profit: the day falls after the month's end.
      [1000000, 1200000, '36', '120.0', '16', '遅い', 'bad'],
      [0, 600000, '—', '—', '—', '', null],
      [-300000, 600000, '—', '—', '—', '', null],
    ];
    for (const [g, e, day, rate, diff, word, mark] of cases) {
      const s = series(2, { start: [2026, 8], gross: (i) => (i === 1 ? g : 1000000), exp: (i) => (i === 1 ? e : 500000) });
      const q = calc('equatorDay', s);
      assert.equal(q.period, '2026年9月（単月・移動平均を出せる月数がまだありません）');
      assert.deepEqual([q.dayText, q.ratePct, q.diffText, q.diffWord, q.diffMark], [day, rate, diff, word, mark], `gross ${g}`);
      assert.equal(q.e, e);
      if (g <= 0) assert.equal(q.trend, null, 'no day to compare with');
    }
  });

  it('marks a previous month that did not recover its expenses as bad', () => {
    const s = series(2, { start: [2026, 8], gross: () => 1000000, exp: (i) => (i === 0 ? 1100000 : 500000) });
    const q = calc('equatorDay', s);
    assert.deepEqual(q.trend, { text: '先月は回収し切れていません', mark: 'bad' });
    const t = calc('equatorDay', series(2, { start: [2026, 8], exp: (i) => (i === 0 ? 700000 : 500000) }));
    // September's 30 days: last month 21, this month 15.
    assert.deepEqual(t.trend, { text: '先月より 6日 早い', mark: 'good' });
  });

  it('uses the moving averages for the equator day once there are enough months', () => {
    const q = calc('equatorDay', series(8, { start: [2026, 1], gross: (i) => 1000000 + i * 10000 }));
    assert.equal(q.k, 6);
    assert.equal(q.period, '2026年8月まで 6ヶ月移動平均');
    assert.equal(q.g, 1045000);
  });

  it('takes a series only with two months, and a kind-less one never over a classified one', () => {
    const kinds = { human: [1, 2], fixed: [1, 2], future: [0, 0], variable: [0, 0] };
    const classified = series(2, { extra: kinds });
    assert.equal(calc('takeSeries', null, series(1)), null);
    assert.equal(calc('takeSeries', null, { ...series(3), has_data: false }), null);
    assert.equal(calc('takeSeries', classified, series(3)), null);
    const taken = calc('takeSeries', classified, series(3, { extra: { human: [1, 1, 1], fixed: [1, 1, 1], future: [1, 1, 1], variable: [1, 1, 1] } }));
    assert.equal(taken.months.length, 3);
    const plain = calc('takeSeries', series(2), { ...series(2), exp: undefined });
    assert.deepEqual(plain.exp, [600000, 600000], '`exp` comes from `expense`');
  });

  it('sums the DIVUV kinds, and the gross profit without them', () => {
    const withKinds = series(2, { sales: () => 1000000, extra: { human: [300000, 300000], fixed: [100000, 100000], future: [50000, 0], variable: [200000, 200000] } });
    const t = calc('divuvTotals', withKinds);
    assert.deepEqual([t.gross, t.expense, t.profit, t.grossRate], [1600000, 850000, 750000, '80.0 %']);
    assert.equal(t.futureShown, '50,000');
    const plain = calc('divuvTotals', series(2, { sales: () => 0 }));
    assert.deepEqual([plain.gross, plain.variable, plain.expense, plain.profit, plain.grossRate, plain.futureShown],
      [2000000, -2000000, 1200000, 800000, '—', null]);
    assert.equal(plain.period, '2024-01 〜 2024-02');
  });

  it('counts the accounts not sorted yet in the expenses, never in the variable costs', () => {
    // [unsorted per month, accounts, expense, profit, unsorted total]
    const cases = [
      [[9000000, 0], 3, 9850000, -8250000, 9000000],
      [[40000, -10000], 1, 880000, 720000, 30000],
      [undefined, undefined, 850000, 750000, 0],
    ];
    for (const [unmapped, accounts, expense, profit, unsorted] of cases) {
      const s = series(2, { sales: () => 1000000, extra: { human: [300000, 300000], fixed: [100000, 100000], future: [50000, 0],
        variable: [200000, 200000], unmapped, unmapped_accounts: accounts } });
      const t = calc('divuvTotals', s);
      assert.deepEqual([t.gross, t.expense, t.profit, t.unsorted, t.unsortedAccounts], [1600000, expense, profit, unsorted, accounts || 0], String(unmapped));
    }
  });

  it('sums this calendar year\'s complete months only', () => {
    const s = series(6, { start: [2025, 11], sales: (i) => (i + 1) * 100 });
    assert.deepEqual(calc('yearSums', s, '2026-04'),
      { sales: 300 + 400 + 500, gross: 3000000, expense: 1800000, months: 3, label: '今年 3 ヶ月' });
  });

  it('cuts sample amounts down to a thousand and writes short months', () => {
    assert.deepEqual([-1500, 1234567].map(page.torvanel.bunseki.keisan.cut1000), [-2000, 1234000]);
    assert.equal(calc('shortMonth', '2025-01'), '25/01');
    const sample = calc('sampleSeries');
    assert.equal(sample.months.length, 20);
    assert.deepEqual([sample.months[0], sample.months[19]], ['2025-01', '2026-08']);
    assert.deepEqual(page.errors, []);
  });
});
