// The analysis screen's arithmetic, apart from the page: which series is
// drawn, the moving averages and their main line, the equator day, the
// gross-profit records, the 100-yen P&L, the DIVUV totals and this year's
// sums. No function here reads or writes the document or the clock; the
// screen passes this month's "YYYY-MM" in and paints what comes back.
(function () {
  'use strict';

  const EMPTY = '—';
  const KINDS = ['human', 'fixed', 'future', 'variable'];

  function usable(v) { return typeof v === 'number' && Number.isFinite(v); }
  function orZero(v) { return usable(v) ? v : 0; }
  function noMinusZero(v) { return v === 0 ? 0 : v; }
  const { fmtInt, fmtFixed } = window.torvanel.format;
  function yen(v) { return usable(v) ? fmtInt(Math.round(v)) : EMPTY; }
  // Yen cut down to a multiple of 1,000, as the sample state shows amounts.
  function cut1000(v) { return usable(v) ? noMinusZero(Math.floor(v / 1000) * 1000) : v; }
  function man(v, digits) {
    if (!usable(v)) return EMPTY;
    const d = digits || 0;
    return fmtFixed(Number((v / 10000).toFixed(d)), d);
  }
  function oneDecimal(v) { return usable(v) ? noMinusZero(Number(v.toFixed(1))).toFixed(1) : EMPTY; }
  function shortMonth(m) { return String(m).slice(2, 4) + '/' + String(m).slice(5, 7); }
  function yearMonthText(m) { return Number(m.slice(0, 4)) + '年' + Number(m.slice(5, 7)) + '月'; }
  function daysOfMonth(m) { return new Date(Number(m.slice(0, 4)), Number(m.slice(5, 7)), 0).getDate(); }
  function mean(values) { return values.reduce(function (a, b) { return a + b; }, 0) / values.length; }

  // The built-in sample: twenty made-up months with no kinds.
  function sampleSeries() {
    const months = [], sales = [], gross = [], exp = [], pretax = [];
    for (let i = 0; i < 20; i++) {
      const y = 2025 + Math.floor(i / 12), mo = (i % 12) + 1;
      months.push(y + '-' + String(mo).padStart(2, '0'));
      const s = 4200000 + i * 60000 + ((i * 7) % 5) * 110000;
      const g = Math.round(s * (0.58 + ((i * 3) % 4) * 0.01));
      const e = 2100000 + i * 15000 + ((i * 5) % 3) * 40000;
      sales.push(s); gross.push(g); exp.push(e); pretax.push(g - e);
    }
    return { months: months, sales: sales, gross: gross, exp: exp, pretax: pretax };
  }

  function hasKinds(s) { return !!s && KINDS.every(function (k) { return Array.isArray(s[k]); }); }
  function monthsOf(s) { return s && Array.isArray(s.months) ? s.months : []; }

  // The series to draw: the held one when it has two months or more.
  function chosenSeries(held) { return monthsOf(held).length >= 2 ? held : sampleSeries(); }

  // A new series as `divuv_series` or `mf_monthly_series` returns it, made
  // the held form (`exp` from `expense`), or null when it is refused: too
  // short, or kind-less while the held one is classified.
  function takeSeries(held, incoming) {
    if (!incoming || incoming.has_data !== true || monthsOf(incoming).length < 2) return null;
    const heldClassified = !!held && ['human', 'fixed', 'future'].every(function (k) { return Array.isArray(held[k]); });
    if (!hasKinds(incoming) && heldClassified) return null;
    const taken = Object.assign({}, incoming);
    taken.exp = Array.isArray(incoming.expense) ? incoming.expense : incoming.exp;
    return taken;
  }

  // How many leading months are complete: trailing months at or after this month are not.
  function completeCount(months, thisMonth) {
    let n = months.length;
    while (n > 0 && !(months[n - 1] < thisMonth)) n--;
    return n;
  }

  function ma(values, k, i) {
    if (i + 1 < k || i < 0) return null;
    let sum = 0;
    for (let j = i - k + 1; j <= i; j++) sum += orZero(values[j]);
    return sum / k;
  }

  function mainLineK(n) { return n <= 6 ? 3 : n <= 12 ? 6 : 12; }

  function changeTrend(now, prev) {
    if (!usable(now) || !usable(prev) || prev === 0) return null;
    const p = (now - prev) / Math.abs(prev) * 100;
    if (Math.abs(p) < 0.05) return { text: '先月と同じ', mark: 'flat' };
    return p > 0 ? { text: '先月より ' + oneDecimal(Math.abs(p)) + '% 上', mark: 'good' }
      : { text: '先月より ' + oneDecimal(Math.abs(p)) + '% 下', mark: 'bad' };
  }

  // The moving averages over the complete months, the main line and its trend.
  function movingAverages(series, thisMonth) {
    const n = completeCount(monthsOf(series), thisMonth);
    const gross = series.gross || [];
    const line = function (k) { const out = []; for (let i = 0; i < n; i++) out.push(ma(gross, k, i)); return out; };
    const lines = { 3: line(3), 6: line(6), 12: line(12) };
    const k = mainLineK(n);
    const main = lines[k];
    return {
      n: n, months: monthsOf(series).slice(0, n), gross: gross.slice(0, n).map(orZero),
      ma3: lines[3], ma6: lines[6], ma12: lines[12],
      mainK: k, mainLabel: k + 'ヶ月移動平均', useText: 'データ ' + n + ' ヶ月分',
      trend: changeTrend(main[n - 1], main[n - 2]),
    };
  }

  // The table under the chart: the last six complete months.
  function movingTable(mv, cut) {
    const show = function (v) { return usable(v) ? yen(cut ? cut1000(v) : v) : EMPTY; };
    const rows = [];
    for (let i = Math.max(0, mv.n - 6); i < mv.n; i++) {
      rows.push({ month: mv.months[i], gross: show(mv.gross[i]), ma3: show(mv.ma3[i]), ma6: show(mv.ma6[i]), ma12: show(mv.ma12[i]) });
    }
    return rows;
  }

  // Slots of a range tab: its number, or for 最大 the larger of 24 and N.
  function rangeSlots(key, n) { return key === 'max' ? Math.max(24, n) : Number(key); }
  function labelEvery(k) { return k <= 6 ? 1 : k <= 12 ? 2 : k <= 24 ? 3 : k <= 36 ? 4 : Math.ceil(k / 8); }

  // The grid values between lo and hi, labelled in 万 without decimals:
  // the multiples of the smallest round step (1, 2 or 5 times a power of
  // ten, 10,000 yen at least) that gives at most five of them, so that no
  // two labels read alike, also on a flat series.
  const MAX_TICKS = 5;
  function axisTicks(lo, hi) {
    if (!usable(lo) || !usable(hi) || !(hi > lo)) return [];
    for (let unit = 10000; ; unit *= 10) {
      for (const m of [1, 2, 5]) {
        const step = unit * m, first = Math.ceil(lo / step), last = Math.floor(hi / step);
        if (last - first + 1 > MAX_TICKS) continue;
        const out = [];
        for (let k = first; k <= last; k++) out.push(noMinusZero(k * step));
        return out;
      }
    }
  }

  // One basis of the equator day for month i: the K-month averages when both
  // exist and the gross average is above 0, else the month's own figures.
  function equatorBasis(series, k, i) {
    const mg = ma(series.gross || [], k, i), me = ma(series.exp || [], k, i);
    if (mg !== null && me !== null && mg > 0) return { g: mg, e: me, single: false };
    return { g: orZero((series.gross || [])[i]), e: orZero((series.exp || [])[i]), single: true };
  }
  function equatorDayOf(g, e, days) { return Math.max(1, Math.ceil(e / g * days)); }

  // The equator day of the last month. A gross profit of 0 or below leaves
  // the day, the rate and the difference empty: there is no day on which
  // such a month recovers its expenses.
  function equatorDay(series) {
    const months = monthsOf(series);
    const n = months.length, i = n - 1, m = months[i];
    const k = mainLineK(n);
    const b = equatorBasis(series, k, i);
    const days = daysOfMonth(m);
    const out = {
      k: k, single: b.single, g: b.g, e: b.e, days: days, month: m, perDay: b.e / days,
      period: b.single ? yearMonthText(m) + '（単月・移動平均を出せる月数がまだありません）'
        : yearMonthText(m) + 'まで ' + k + 'ヶ月移動平均',
      rate: null, day: null, ratePct: EMPTY, dayText: EMPTY, diff: null, diffText: EMPTY, diffWord: '', diffMark: null,
      trend: null,
    };
    if (b.g > 0) {
      out.rate = b.e / b.g;
      out.day = equatorDayOf(b.g, b.e, days);
      out.ratePct = oneDecimal(out.rate * 100);
      out.dayText = String(out.day);
      out.diff = Math.abs(20 - out.day);
      out.diffText = String(out.diff);
      out.diffWord = out.day === 20 ? 'ちょうど' : out.day < 20 ? '早い' : '遅い';
      out.diffMark = out.day === 20 ? 'flat' : out.day < 20 ? 'good' : 'bad';
    }
    if (i >= 1) {
      const p = equatorBasis(series, k, i - 1);
      if (p.g > 0 && p.e > 0) {
        if (p.e / p.g >= 1) out.trend = { text: '先月は回収し切れていません', mark: 'bad' };
        else if (out.day !== null) {
          const d = equatorDayOf(p.g, p.e, days) - out.day;
          out.trend = d === 0 ? { text: '先月と同じ', mark: 'flat' }
            : d > 0 ? { text: '先月より ' + d + '日 早い', mark: 'good' }
              : { text: '先月より ' + (-d) + '日 遅い', mark: 'bad' };
        }
      }
    }
    return out;
  }

  // The months the records and the 100-yen P&L count: the complete ones, or the last alone.
  function countedIndexes(series, thisMonth) {
    const months = monthsOf(series);
    const n = completeCount(months, thisMonth);
    if (n > 0) return Array.from({ length: n }, function (_, j) { return j; });
    return months.length ? [months.length - 1] : [];
  }

  function records(series, thisMonth) {
    const idx = countedIndexes(series, thisMonth);
    const months = monthsOf(series);
    const values = idx.map(function (j) { return orZero((series.gross || [])[j]); });
    // Highest first; of equal values the later month first, so that a record
    // reached again names the month that reached it last, and every bar
    // keeps its own month.
    const ranked = values.map(function (v, j) { return { value: v, month: months[idx[j]], at: j }; })
      .sort(function (a, b) { return b.value - a.value || b.at - a.at; });
    const sorted = ranked.map(function (r) { return r.value; });
    const max = sorted[0], avg = mean(values);
    const top10 = sorted.slice(0, 10), top10Avg = mean(top10);
    const last = values.length - 1, latest = values[last];
    const out = {
      max: max, maxMonth: ranked[0].month, avg: avg, avgNote: values.length + 'ヶ月の平均', top10: top10, top10Avg: top10Avg,
      latest: { value: latest, month: months[idx[last]], rank: 1 + sorted.indexOf(latest) },
      next: latest < avg ? { label: '平均', value: avg } : latest < top10Avg ? { label: 'ベスト10平均', value: top10Avg }
        : { label: 'ギネス', value: max },
      bars: ranked.slice(0, 10).map(function (r) { return { value: r.value, month: r.month, ratio: max > 0 ? r.value / max : 0 }; }),
      trend: null,
    };
    if (last >= 1 && values[last - 1] !== 0) {
      const d = latest - values[last - 1];
      out.trend = d === 0 ? { text: '先月と同じ', mark: 'flat' }
        : d > 0 ? { text: '先月より ' + yen(d) + '円 多い', mark: 'good' }
          : { text: '先月より ' + yen(-d) + '円 少ない', mark: 'bad' };
    }
    return out;
  }

  // Cost per 100 yen of sales for month j: 0 when there were no sales.
  function hyakuenOf(series, j) {
    const sales = orZero((series.sales || [])[j]);
    const cost = sales - orZero((series.pretax || [])[j]);
    return { sales: sales, cost: cost, value: sales === 0 ? 0 : cost / sales * 100 };
  }

  function hyakuen(series, thisMonth) {
    const idx = countedIndexes(series, thisMonth);
    const months = monthsOf(series);
    const last = idx[idx.length - 1];
    const latest = hyakuenOf(series, last);
    const out = {
      value: latest.value, text: oneDecimal(latest.value) + '円', loss: latest.value > 100,
      heading: yearMonthText(months[last]), sales: latest.sales, cost: latest.cost,
      strip: idx.slice(-6).map(function (j) {
        const v = hyakuenOf(series, j).value;
        return { month: shortMonth(months[j]), text: oneDecimal(v), good: v <= 100 };
      }),
      trend: null,
    };
    if (idx.length >= 2) {
      const d = hyakuenOf(series, idx[idx.length - 2]).value - latest.value;
      out.trend = Math.abs(d) < 0.05 ? { text: '先月と同じ', mark: 'flat' }
        : d > 0 ? { text: '先月より ' + oneDecimal(Math.abs(d)) + '円 少ない', mark: 'good' }
          : { text: '先月より ' + oneDecimal(Math.abs(d)) + '円 多い', mark: 'bad' };
    }
    return out;
  }

  function total(arr) { return (arr || []).reduce(function (a, v) { return a + orZero(v); }, 0); }

  // The DIVUV totals over every month of the series, the current one included.
  // Accounts not sorted yet count as expenses (as the accounting report has
  // them), never as variable costs: the gross profit stays as sorted.
  function divuvTotals(series) {
    const months = monthsOf(series);
    const sales = total(series.sales);
    const t = { sales: sales, kinds: hasKinds(series), human: 0, fixed: 0, future: 0, unsorted: 0 };
    if (t.kinds) {
      t.variable = total(series.variable);
      t.gross = sales - t.variable;
      t.human = total(series.human); t.fixed = total(series.fixed); t.future = total(series.future);
      t.unsorted = total(series.unmapped);
      t.expense = t.human + t.fixed + t.future + t.unsorted;
      t.profit = t.gross - t.expense;
    } else {
      t.gross = total(series.gross);
      t.variable = sales - t.gross;
      t.expense = total(series.exp);
      t.profit = total(series.pretax);
    }
    t.grossRate = sales === 0 ? EMPTY : oneDecimal(t.gross / sales * 100) + ' %';
    t.period = months[0] + ' 〜 ' + months[months.length - 1];
    // the future cost so far, shown only when the kinds give one
    t.futureShown = t.kinds && t.future !== 0 ? yen(t.future) : null;
    // how many accounts the books hold that are sorted into no kind yet
    t.unsortedAccounts = usable(series.unmapped_accounts) && series.unmapped_accounts > 0 ? series.unmapped_accounts : 0;
    return t;
  }

  // This calendar year's complete months, summed and labelled with their
  // basis; the money figures of the period are the accounting record's, not these.
  function yearSums(series, thisMonth) {
    const months = monthsOf(series), year = thisMonth.slice(0, 4);
    const s = { sales: 0, gross: 0, expense: 0, months: 0, label: '' };
    months.forEach(function (m, j) {
      if (!(m < thisMonth) || m.slice(0, 4) !== year) return;
      s.sales += orZero((series.sales || [])[j]);
      s.gross += orZero((series.gross || [])[j]);
      s.expense += orZero((series.exp || [])[j]);
      s.months++;
    });
    s.label = '今年 ' + s.months + ' ヶ月';
    return s;
  }

  window.torvanel.bunseki.keisan = {
    EMPTY: EMPTY, yen: yen, man: man, cut1000: cut1000, oneDecimal: oneDecimal, shortMonth: shortMonth,
    sampleSeries: sampleSeries, chosenSeries: chosenSeries, takeSeries: takeSeries, hasKinds: hasKinds,
    completeCount: completeCount, ma: ma, movingAverages: movingAverages, movingTable: movingTable,
    rangeSlots: rangeSlots, labelEvery: labelEvery, axisTicks: axisTicks, equatorDay: equatorDay, records: records,
    hyakuen: hyakuen, divuvTotals: divuvTotals, yearSums: yearSums,
  };
})();
