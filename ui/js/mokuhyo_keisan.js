// The goal screens' arithmetic, apart from the page: the number rules
// (`num`, `fmt`, `pct`), the 2026 tax estimates, the model of one business
// year (`sugata`), its inverse by bisection (`saguru`), the band values
// from the band's texts, the goal figures of the analysis screen and the
// worksheet and life-band figures. No function here reads or writes the
// document; the screens read their inputs, call these and paint.
(function () {
  'use strict';

  const EMPTY = '—';
  const SAGURU_HI = 100000000000;
  const SAGURU_STEPS = 200;

  // ---- reading and writing numbers ----

  const { fmtInt, numberFormat } = window.torvanel.format;

  // The text of an input as a number, or null for "no value".
  function num(text) {
    if (text === null || text === undefined) return null;
    const s = String(text).replace(/[,\u0020\u3000]/g, '').trim();
    if (s === '') return null;
    const v = Number(s);
    return Number.isFinite(v) ? v : null;
  }
  function noMinusZero(v) { return v === 0 ? 0 : v; }
  function usable(v) { return typeof v === 'number' && Number.isFinite(v); }
  // Whole yen with separators; halves go up, as Math.round does.
  function fmt(v) {
    if (!usable(v)) return EMPTY;
    return fmtInt(Math.round(v));
  }
  function pct(x) {
    if (!usable(x)) return EMPTY;
    return noMinusZero(Math.round(x * 1000) / 10).toFixed(1) + '%';
  }
  // A figure with a fixed number of decimals, by the usual decimal rounding.
  function fixed(v, digits) {
    if (!usable(v)) return EMPTY;
    const s = v.toFixed(digits);
    return /^-0(\.0*)?$/.test(s) ? s.slice(1) : s;
  }

  // ---- the 2026 taxes ----

  function kyuyoKojo(y) {
    if (y <= 1625000) return 550000;
    if (y <= 1800000) return 0.40 * y - 100000;
    if (y <= 3600000) return 0.30 * y + 80000;
    if (y <= 6600000) return 0.20 * y + 440000;
    if (y <= 8500000) return 0.10 * y + 1100000;
    return 1950000;
  }

  const KISO = [[1320000, 950000], [3360000, 880000], [4890000, 680000], [6550000, 630000],
    [23500000, 580000], [24000000, 480000], [24500000, 320000], [25000000, 160000]];
  function kisoKojo(s) {
    for (const [bound, amount] of KISO) if (s <= bound) return amount;
    return 0;
  }

  const SHOTOKU = [[1950000, 0.05, 0], [3300000, 0.10, 97500], [6950000, 0.20, 427500], [9000000, 0.23, 636000],
    [18000000, 0.33, 1536000], [40000000, 0.40, 2796000], [Infinity, 0.45, 4796000]];
  function shotokuzei(k) {
    const [, rate, deduction] = SHOTOKU.find(function (b) { return k <= b[0]; });
    return Math.max(0, k * rate - deduction);
  }

  // A company of at most 10 million yen capital and 50 staff in Tokyo's 23 wards.
  function houjinKuwashiku(p) {
    const kintou = 70000;
    if (!(p > 0)) {
      return { houjin: 0, chihou: 0, juumin: 0, jigyou: 0, tokubetsu: 0, bouei: 0, kintou: kintou, total: kintou };
    }
    const h = Math.min(p, 8000000) * 0.15 + Math.max(0, p - 8000000) * 0.232;
    const j = Math.min(p, 4000000) * 0.035 + Math.min(Math.max(0, p - 4000000), 4000000) * 0.053 +
      Math.max(0, p - 8000000) * 0.070;
    const parts = { houjin: h, chihou: h * 0.103, juumin: h * 0.070, jigyou: j, tokubetsu: j * 0.37,
      bouei: Math.max(0, h - 5000000) * 0.04, kintou: kintou };
    parts.total = parts.houjin + parts.chihou + parts.juumin + parts.jigyou + parts.tokubetsu + parts.bouei + parts.kintou;
    return parts;
  }

  // ---- the band ----

  const BAND_IDS = ['grate', 's-at', 's-staff', 'h1', 'h2', 'h3', 'h4', 's-life', 's-biz', 's-cho'];

  // The band values the computations use, from the band's texts by id.
  function obiValues(texts) {
    const t = texts || {};
    const orZero = function (id) { const v = num(t[id]); return v === null ? 0 : v; };
    const staff = num(t['s-staff']);
    const h = [orZero('h1'), orZero('h2'), orZero('h3'), orZero('h4')];
    const life = orZero('s-life');
    const biz = orZero('s-biz');
    return {
      rate: orZero('grate') / 100,
      at: num(t['s-at']),
      staff: staff === null || staff === 0 ? 1 : staff,
      staffText: t['s-staff'] === undefined ? '' : String(t['s-staff']),
      h: h,
      sum: h[0] + h[1] + h[2] + h[3],
      cho: orZero('s-cho') / 100,
      life: life,
      biz: biz,
      need: (life + biz) * 24,
    };
  }
  function obiUsable(band) { return band.rate > 0 && band.rate <= 1 && band.sum > 0; }

  // The band the page shows now, when a screen has said how to read it.
  function currentBand() {
    return typeof window.torvanel.mokuhyo.obiNow === 'function' ? window.torvanel.mokuhyo.obiNow() : obiValues({});
  }

  // ---- the year model ----

  function sugata(gross, band) {
    const b = band || currentBand();
    const sales = gross / b.rate;
    const share = function (k) { return gross * b.h[k] / b.sum; };
    const yakuin = share(0);
    const kotei = share(1);
    const zeimae = share(3);
    const k = yakuin - kyuyoKojo(yakuin);
    const shohi = sales * 0.10 * 0.50;
    const shoto = shotokuzei(Math.max(0, k - kisoKojo(k))) * 1.021;
    const H = houjinKuwashiku(zeimae);
    const zei = shohi + shoto + H.total;
    const kojin = yakuin - shoto;
    const kaisha = zeimae - H.total;
    const chochiku = kojin * b.cho;
    return {
      gross: gross, sales: sales, cogs: sales - gross, at: gross / b.staff / 10000,
      yakuin: yakuin, kotei: kotei, mirai: share(2), zeimae: zeimae,
      shohi: shohi, shoto: shoto, H: H, houjin: H.total, zei: zei,
      kojin: kojin, kaisha: kaisha, chochiku: chochiku, tenokori: chochiku + kaisha, jissitsu: kotei - zei,
    };
  }

  // The gross profit whose year gives `target` in `field`.
  function saguru(target, field, band) {
    const b = band || currentBand();
    let lo = 0;
    let hi = SAGURU_HI;
    for (let i = 0; i < SAGURU_STEPS; i++) {
      const m = (lo + hi) / 2;
      if (sugata(m, b)[field] < target) lo = m; else hi = m;
    }
    return (lo + hi) / 2;
  }

  // ---- the DIVUV worksheet: from retained earnings back up to sales ----

  function worksheet(junri, zeiritsu, band) {
    const t = zeiritsu !== null && zeiritsu > 0 && zeiritsu < 100 ? zeiritsu / 100 : 0;
    if (junri === null) return { t: t, P: null, G: null, S: null };
    const P = junri / (1 - t);
    const G = P / (band.h[3] / band.sum);
    const S = G / band.rate;
    return { t: t, P: P, G: usable(G) ? G : null, S: usable(S) ? S : null };
  }

  // ---- the life timetable ----

  function jinsei(now, hot, end, die, life) {
    if (now === null || hot === null || end === null || die === null) return null;
    const toEnd = end - now;
    const mukyu = die - end;
    const total = life * 12 * Math.max(0, mukyu);
    const perYear = toEnd > 0 ? total / toEnd : null;
    return { toHot: hot - now, toEnd: toEnd, mukyu: mukyu, total: total, perYear: perYear,
      perMonth: perYear === null ? null : perYear / 12, yoyu: life * 24 };
  }

  // Where an age sits on the life band, and the three spans drawn on it.
  const OBI = { width: 900, left: 40, inner: 820 };
  function obiLayout(now, hot, end, die) {
    const span = die - now;
    if (!(span > 0)) return null;
    const x = function (a) { return OBI.left + (a - now) / span * OBI.inner; };
    const split = Math.min(hot, end);
    return {
      x: x,
      spans: [
        { from: x(now), to: x(split), kind: 'uri', label: '売り時まで', always: true },
        { from: x(split), to: x(end), kind: 'geneki', label: '売ったあとの現役' },
        { from: x(end), to: x(die), kind: 'mukyu', label: '無給で暮らす' },
      ],
      marks: [['いま', now], ['賞味期限', hot], ['現役の終わり', end], ['寿命の想定', die]],
    };
  }

  // ---- the goal figures of the analysis screen ----

  const SAMPLE_GROSS = 5000000;
  const SAMPLE_CASH = 3000000;
  const ROAD_CASH = 50000000;

  // The number in a goal field: every character but digits and the point dropped.
  function goalNumber(text) {
    const v = parseFloat(String(text === null || text === undefined ? '' : text).replace(/[^0-9.]/g, ''));
    return Number.isFinite(v) ? v : 0;
  }
  function man(yen) { return fmt(yen / 10000); }
  // The staff count as the figures divide by it: 3.5 stays 3.5.
  function headcountText(v) {
    return Number.isInteger(v) ? fmtInt(v) : numberFormat({ maximumFractionDigits: 20 }).format(v);
  }

  // The words around the gap figure (the row's label and unit, the gap
  // line's name): short of the goal, or above it.
  function gapWords(passed) {
    return passed ? { label: '目標を', unit: '万円／人 上回っています', line: '上回り' }
      : { label: '目標まで あと', unit: '万円／人', line: '差' };
  }

  // in: {at, staff} as typed, gross and cash held (or null), label, state
  function mokuhyoFigures(input) {
    const state = input.state;
    const goal = goalNumber(input.at);
    const staffRead = goalNumber(input.staff);
    const staff = staffRead === 0 ? 1 : staffRead;
    const goalSet = goal > 0;
    const held = usable(input.gross) ? input.gross : null;
    const useSample = held === null && state !== 'own';
    const gross = held !== null ? held : (state === 'own' ? 0 : SAMPLE_GROSS);

    let gpText;
    let gpNote;
    if (state === 'own' && held === null) {
      gpText = EMPTY;
      gpNote = 'まだ繋がっていない（自社データにする で会計を取り込む）';
    } else {
      gpText = state === 'sample' || useSample ? fmt(Math.floor(Math.round(gross) / 1000) * 1000) : fmt(gross);
      gpNote = useSample ? '見本（連携すると実績に入れ替わります）' : (input.label || 'MF —');
    }

    const nowAt = gross / 10000 / staff;
    // The owner's books without a gross profit give no ＠ to show: a dash,
    // as beside the four-leaf figure, not a ＠ of 0.
    const noAt = state === 'own' && held === null;
    const gap = goal - nowAt;
    const percent = goalSet ? Math.min(100, Math.round(nowAt / goal * 100)) : 0;
    // A goal passed by a whole 万 or more says by how much, never "あと" a
    // negative amount; short of it the gap shows, 0 at the least.
    const passed = goalSet && Math.round(-gap) >= 1;
    const gapShown = goalSet && !noAt ? fmt(passed ? -gap : Math.max(0, gap)) : EMPTY;

    const roadGross = held !== null ? held : SAMPLE_GROSS;
    const cashHeld = usable(input.cash) ? input.cash : null;
    const roadCash = cashHeld !== null ? cashHeld : SAMPLE_CASH;
    const roadAt = roadGross / 10000 / staff;
    const mark = roadCash >= ROAD_CASH ? 3 : (roadAt >= 2000 ? 2 : 1);

    return {
      goal: goal, staff: staff, goalSet: goalSet, gross: gross, nowAt: nowAt, gap: gap, percent: percent,
      gpText: gpText, gpNote: gpNote,
      nowAtText: noAt ? EMPTY : fmt(nowAt), nowAtFormula: noAt ? '' : '＝ 粗利実績 ' + man(gross) + '万 ÷ スタッフ ' + headcountText(staff) + '人',
      passed: passed, gapWords: gapWords(passed),
      gapText: gapShown,
      gapFormula: !goalSet ? '目標＠ をまだ決めていません（設定 › 決める で入れると、ここに差が出ます）'
        : noAt ? '会計を取り込むと、今の＠との差が出ます'
        : passed ? '＝ 今の＠ ' + fmt(nowAt) + '万 − 目標＠ ' + fmt(goal) + '万'
          : '＝ 目標＠ ' + fmt(goal) + '万 − 今の＠ ' + fmt(nowAt) + '万',
      achNow: goalSet && !noAt ? fmt(nowAt) + '万' : EMPTY,
      achGoal: goalSet ? fmt(goal) + '万' : EMPTY,
      achPct: goalSet ? percent + '%' : EMPTY,
      imaNow: goalSet && !noAt ? fmt(nowAt) : EMPTY,
      imaGoal: goalSet ? fmt(goal) : EMPTY,
      imaGap: gapShown,
      imaPct: goalSet ? percent + '%' : EMPTY,
      roadAtText: fmt(roadAt),
      roadAtFormula: (held !== null ? '＝ 粗利実績 ' : '＝ 見本 ') + man(roadGross) + '万 ÷ スタッフ ' + headcountText(staff) + '人',
      roadCashText: fmt(roadCash),
      // the cash note follows the cash's own source, whatever the gross profit's
      roadCashNote: cashHeld === null ? '見本 ' + fmt(roadCash) + '円' : state === 'sample' ? '見本' : '自社データ可',
      roadMark: mark,
      // the numbers behind the texts, in yen and 円／人 (the ＠ cut to the
      // whole yen as the back end cuts it); null where a dash shows
      values: {
        gross: noAt ? null : gross,
        atmark: noAt ? null : Math.trunc(gross / staff),
        gap: goalSet && !noAt ? (passed ? -gap : Math.max(0, gap)) * 10000 : null,
        roadAt: Math.trunc(roadGross / staff),
        roadCash: roadCash,
      },
      roadSample: held === null,
      roadCashSample: cashHeld === null,
    };
  }

  // The first-run setup's goal and staff, as the band shows them; with the
  // sample in they are the invented company's, and the note says so.
  function setupPrefill(setup, sample) {
    const s = setup || {};
    const goal = usable(s.target_atmark) ? Math.round(s.target_atmark / 10000) : null;
    const staff = usable(s.headcount) && s.headcount > 0 ? s.headcount : null;
    const figures = '＠' + fmt(goal) + '万・' + (staff === null ? 1 : staff) + '人';
    return {
      goal: goal, staff: staff,
      note: goal === null ? '最初の設定がまだです'
        : sample ? '見本の会社の設定（' + figures + '）が入っています'
          : '最初の設定で決めた ' + figures + ' が入っています',
    };
  }

  window.num = num;
  window.fmt = fmt;
  window.pct = pct;
  window.kyuyoKojo = kyuyoKojo;
  window.kisoKojo = kisoKojo;
  window.shotokuzei = shotokuzei;
  window.houjinKuwashiku = houjinKuwashiku;
  window.sugata = sugata;
  window.saguru = saguru;
  window.torvanel.mokuhyo.keisan = {
    EMPTY: EMPTY, BAND_IDS: BAND_IDS, fixed: fixed, obiValues: obiValues, obiUsable: obiUsable,
    worksheet: worksheet, jinsei: jinsei, obiLayout: obiLayout, mokuhyoFigures: mokuhyoFigures, gapWords: gapWords,
    setupPrefill: setupPrefill, goalNumber: goalNumber,
  };
})();
