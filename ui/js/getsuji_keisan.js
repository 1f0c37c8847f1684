// The monthly screen's arithmetic, apart from the page: the number forms,
// which months are "this" and "last", the allocation of last month's gross
// profit against 4 : 2 : 2 : 2, the needed gross profit and the days to the
// equator. Nothing here reads or writes the document or the clock: the
// screen passes today's date in and paints what comes back.
(function () {
  'use strict';

  const EMPTY = '—';
  const TARGETS = [40, 20, 20, 20];
  const GAUGE_LENGTH = 163.4;

  function usable(v) { return typeof v === 'number' && Number.isFinite(v); }
  function orZero(v) { return usable(v) ? v : 0; }

  const { fmtInt, fmtFixed } = window.torvanel.format;

  // Yen: whole, cut toward zero to thousands for sample data, ▲ for negatives.
  function yen(v, sample) {
    if (!usable(v)) return EMPTY;
    let r = Math.round(v);
    if (sample) r = Math.trunc(r / 1000) * 1000;
    const text = fmtInt(Math.abs(r));
    return r < 0 ? '▲' + text : text;
  }
  // Ten-thousands with at most one decimal; never cut.
  function man(v) {
    if (!usable(v)) return EMPTY;
    const r = Math.round(v / 1000) / 10;
    return Number.isInteger(r) ? fmtInt(r) : fmtFixed(r, 1);
  }
  // Cost per 100 yen of sales, to one decimal as the analysis screen writes
  // it, without its unit (the row carries the 円); "—" without sales.
  function hyakuen(sales, pretax) {
    if (!usable(sales) || sales <= 0) return EMPTY;
    const v = Number(((sales - orZero(pretax)) / sales * 100).toFixed(1));
    return (v === 0 ? 0 : v).toFixed(1);
  }
  function monthLabel(m) { return Number(m.slice(0, 4)) + '年' + Number(m.slice(5, 7)) + '月'; }
  function daysOfMonth(y, m) { return new Date(y, m, 0).getDate(); }

  // A goal value as typed: every character but digits and "." dropped; 0 when unreadable.
  function goalValue(text) {
    const v = Number(String(text === null || text === undefined ? '' : text).replace(/[^0-9.]/g, ''));
    return Number.isFinite(v) ? v : 0;
  }

  // The clock's date as { ym, day, days } and where it stands in the figures.
  function place(figures, today) {
    const months = figures && Array.isArray(figures.months) ? figures.months : [];
    const ym = today.y + '-' + String(today.m).padStart(2, '0');
    let iPrev = -1;
    months.forEach(function (m, i) { if (m < ym) iPrev = i; });
    return { ym: ym, iCur: months.indexOf(ym), iPrev: iPrev, n: months.length, day: today.d,
      days: daysOfMonth(today.y, today.m) };
  }

  function classified(f) { return ['human', 'fixed', 'future'].every(function (k) { return Array.isArray(f[k]); }); }

  // The gross profit's four parts; accounts not sorted yet are spent money
  // too, so the profit is what remains after them.
  function shares(f, i) {
    const g = orZero((f.gross || [])[i]);
    const parts = [f.human, f.fixed, f.future].map(function (a) { return orZero(a[i]); });
    const unsorted = Array.isArray(f.unmapped) ? orZero(f.unmapped[i]) : 0;
    parts.push(g - parts[0] - parts[1] - parts[2] - unsorted);
    return { g: g, parts: parts, unsorted: unsorted };
  }
  function width(v, g) { return Math.min(100, Math.max(0, v / g * 100)).toFixed(1); }
  function distance(f, i) {
    if (i < 0 || !(orZero((f.gross || [])[i]) > 0) || !usable((f.human || [])[i])) return null;
    const s = shares(f, i);
    return s.parts.reduce(function (sum, v, j) { return sum + Math.abs(v / s.g * 100 - TARGETS[j]); }, 0);
  }

  // Last month's allocation: 'hidden', 'hint' (no kinds yet) or the four parts.
  function allocation(f, iPrev, sample) {
    if (iPrev < 0) return { face: 'hidden' };
    const g = orZero((f.gross || [])[iPrev]);
    if (!classified(f)) return { face: g > 0 ? 'hint' : 'hidden' };
    if (!(g > 0)) return { face: 'hidden' };
    const s = shares(f, iPrev);
    const accounts = f.unmapped_accounts;
    const out = {
      face: 'parts', gross: yen(g, sample) + '円',
      parts: s.parts.map(function (v) {
        return { amount: yen(v, sample), ratio: (Math.round(v / g * 100) / 10).toFixed(1), width: width(v, g) };
      }),
      unsorted: s.unsorted !== 0 ? { amount: yen(s.unsorted, sample), width: width(s.unsorted, g) } : null,
      unsortedAccounts: usable(accounts) && accounts > 0 ? accounts : 0,
      trend: null,
    };
    const now = distance(f, iPrev), before = distance(f, iPrev - 1);
    if (now !== null && before !== null) {
      const d = before - now;
      out.trend = Math.abs(d) < 0.1 ? { text: '先月と同じ', good: null }
        : { text: '先月より ' + Math.abs(d).toFixed(1) + '点 ' + (d > 0 ? '近い' : '離れた'), good: d > 0 };
    }
    return out;
  }

  // The expenses' mean over up to 12 months ending with the last closed
  // month, and the mean of the 役員報酬 booked inside them.
  function expenseWindow(f, p) {
    const base = p.iPrev >= 0 ? p.iPrev : p.n - 1;
    const from = Math.max(0, base - 11);
    const values = (f.exp || []).slice(from, base + 1);
    const mean = function (list) { return list.length ? list.reduce(function (a, v) { return a + orZero(v); }, 0) / list.length : 0; };
    const booked = Array.isArray(f.booked_officer_pay) ? f.booked_officer_pay.slice(from, base + 1) : [];
    return { length: values.length, mean: mean(values), booked: mean(booked) };
  }

  // The officer pay the owner sets takes the place of the one the books
  // already count in their expenses; without it the books' own stays.
  function neededGross(f, p, goals, sample) {
    const w = expenseWindow(f, p);
    const keihi = goals && goals.keihi > 0 ? goals.keihi : 0;
    const yakuin = goals && goals.yakuin > 0 ? goals.yakuin : 0;
    const expense = keihi > 0 ? keihi : w.mean;
    const booked = keihi > 0 || !(yakuin > 0) || !(w.booked > 0) ? 0 : w.booked;
    const need = expense - booked + yakuin;
    const gNow = p.iCur >= 0 ? orZero((f.gross || [])[p.iCur]) : 0;
    const pct = need > 0 ? Math.min(100, Math.max(0, Math.round(gNow / need * 100))) : 0;
    const rest = Math.max(1, p.days - p.day);
    const left = Math.max(0, need - gNow);
    const prevGross = p.iPrev >= 0 ? (f.gross || [])[p.iPrev] : undefined;
    return {
      need: need, gross: gNow, left: left, now: man(gNow) + ' 万', needText: man(need) + ' 万', rest: man(left) + ' 万',
      pct: pct, pctText: need > 0 ? pct + '%' : EMPTY, perDay: yen(left / rest, sample) + '円',
      dash: (pct / 100 * GAUGE_LENGTH).toFixed(1), gaugeLength: GAUGE_LENGTH,
      barText: pct >= 12 ? pct + '%' : '',
      memo: yakuin > 0 ? '役員報酬 ' + yen(yakuin) + '円 込み' + (booked > 0 ? '（必要粗利 ＝ 経費 ' + yen(expense, sample) +
        ' 円 − 計上済みの役員報酬 ' + yen(booked, sample) + ' 円 ＋ 役員報酬 ' + yen(yakuin) + ' 円）' : '')
        : keihi > 0 ? '役員報酬未設定'
        : '経費は直近 ' + w.length + 'ヶ月の平均・役員報酬未設定',
      landing: p.iPrev >= 0 && need > 0 && usable(prevGross)
        ? '先月の着地は ' + Math.max(0, Math.round(prevGross / need * 100)) + '%' : null,
    };
  }

  // The days still to go to the equator this month, or "越えた".
  function sekidoDays(f, today) {
    if (!f || !Array.isArray(f.months) || f.months.length === 0) return EMPTY;
    const p = place(f, today);
    const fixedCost = expenseWindow(f, p).mean;
    const gross = f.gross || [];
    let pace = 0;
    if (p.iCur >= 0 && orZero(gross[p.iCur]) > 0) pace = gross[p.iCur] / p.day;
    else if (p.iPrev >= 0 && orZero(gross[p.iPrev]) > 0) {
      const m = f.months[p.iPrev];
      pace = gross[p.iPrev] / daysOfMonth(Number(m.slice(0, 4)), Number(m.slice(5, 7)));
    }
    if (!(fixedCost > 0 && pace > 0)) return EMPTY;
    const rem = Math.ceil(fixedCost / pace) - p.day;
    return rem > 0 ? 'あと' + rem + '日' : '越えた';
  }

  window.torvanel.getsuji.keisan = {
    EMPTY: EMPTY, yen: yen, man: man, hyakuen: hyakuen, monthLabel: monthLabel, goalValue: goalValue, place: place,
    classified: classified, allocation: allocation, neededGross: neededGross, sekidoDays: sekidoDays,
  };
})();
