// The goal-setting cards below the settings band: `run` reads the band and
// the cards' own inputs, takes the year model from the calculations script
// and paints every card, the split table, the three entrances, the tax
// accumulation, and the two hand-drawn figures (`drawDivuv`, `drawObi`).
// It runs on every input event of the page and whenever the money figures
// change (the needed gross profit reads the books' officer pay).
(function () {
  'use strict';

  const { $ } = window.torvanel.dom;

  const K = window.torvanel.mokuhyo.keisan;
  const EMPTY = K.EMPTY;
  const SVG = 'http://www.w3.org/2000/svg';
  const fmt = window.fmt;
  const pct = window.pct;
  const num = window.num;

  // The needed gross profit of a year: the expenses, the officer pay typed
  // here, and the books' 役員報酬 a year (booked), which the expenses of a
  // corporation's books already hold: with an officer pay set it takes the
  // booked one's place. None without both typed values.
  function neededYear(keihi, booked, yaku) {
    if (keihi === null || yaku === null) return null;
    const off = yaku > 0 && booked > 0 ? booked : 0;
    return { need: keihi - off + yaku, booked: off };
  }
  // The books' booked officer pay for twelve months, 0 without one.
  function bookedOfficerPayYear() {
    const monthly = window.__TORVANEL_MF_BOOKED_OFFICER__;
    return typeof monthly === 'number' && monthly > 0 ? monthly * 12 : 0;
  }

  // ---- painting helpers ----

  function value(id) { const input = $(id); return input ? num(input.value) : null; }
  function typed(id) { const input = $(id); return input ? String(input.value).trim() : ''; }

  function put(id, text, tone) {
    const target = $(id);
    if (!target) return;
    target.textContent = text;
    target.classList.toggle('is-empty', text === EMPTY);
    target.classList.toggle('warn', tone === 'warn');
    target.classList.toggle('good', tone === 'good');
  }
  // Parts: a text, {b: text} in bold, {t: text, c: class}, or '\n' for a line break.
  function nodes(parts) {
    return parts.map(function (p) {
      if (p === '\n') return document.createElement('br');
      if (typeof p === 'string') return document.createTextNode(p);
      const span = document.createElement(p.b !== undefined ? 'b' : 'span');
      span.textContent = p.b !== undefined ? p.b : p.t;
      if (p.c) span.className = p.c;
      return span;
    });
  }
  function rich(id, parts) {
    const target = $(id);
    if (target) target.replaceChildren.apply(target, nodes(parts));
  }
  function yen(v) { return { b: fmt(v) + '円' }; }
  function oneDecimal(v) { return K.fixed(v, 1); }

  // ---- the cards ----

  function summary(band) {
    rich('soroe-memo', ['すべての面が、この粗利率 ', { b: oneDecimal(band.rate * 100) + '%' },
      '・目標＠ ', { b: fmt(band.at) + '万' },
      '・スタッフ ', { b: band.staff + '人' },
      '・配分 ', { b: band.h.join(':') },
      '・個人の生活費 ', { b: fmt(band.life) + '円／月' },
      '・無収入時支出 ', { b: fmt(band.biz) + '円／月' },
      '・個人の貯蓄率 ', { b: K.fixed(band.cho * 100, 0) + '%' },
      ' を使います。']);
    $('soroe-memo').classList.remove('warn');
  }

  function goalCards(band, A) {
    put('k-at', fmt(band.at));
    put('k-staff', fmt(band.staff));
    ['gross', 'sales', 'yakuin', 'kotei', 'mirai', 'zeimae'].forEach(function (f) { put('k-' + f, fmt(A[f])); });
    put('k-grate', oneDecimal(band.rate * 100));
    put('k-life', fmt(band.life));
    put('k-biz', fmt(band.biz));
    put('k-gou', fmt(band.life + band.biz));
    put('k-yoyu', fmt(band.need));
    put('k-cho', fmt(A.chochiku));
    rich('k-yhint', ['個人 ', yen(band.life), ' ＋ ビジネス ', yen(band.biz), ' ＝ 月 ', yen(band.life + band.biz),
      '。その24ヶ月分 ', yen(band.need),
      ' が、無給でも2年もつために手元に置く額です。これを何年かけてためるかが、',
      'これを24ヶ月で貯めるのが、目標設定の思考ツールの3つめの入口です。']);
  }

  function questions(band) {
    const d = (band.h[3] / band.sum) * band.rate;
    const a = value('mk-a');
    const b = value('mk-b');
    const c = value('mk-c');
    put('mk-uri1', a === null || !(d > 0) ? EMPTY : fmt(a / d));
    put('mk-uri2', b === null || !(d > 0) ? EMPTY : fmt(b / d));
    put('mk-uri3', c === null ? EMPTY : fmt(c * d));
  }

  function neededGross(band, A) {
    const keihi = value('nk-keihi');
    const yaku = value('nk-yaku');
    const k = neededYear(keihi, bookedOfficerPayYear(), yaku);
    const n = k === null ? null : k.need;
    put('nk-hitsuyo', fmt(n));
    put('nk-sales', n === null ? EMPTY : fmt(n / band.rate));
    const sum = k !== null && k.booked > 0
      ? [' ＝ 経費 ' + fmt(keihi) + ' 円 − 計上済みの役員報酬 ' + fmt(k.booked) + ' 円 ＋ 役員報酬 ' + fmt(yaku) + ' 円'] : [];
    rich('nk-hint', n === null ? [] : ['出ていくお金から積むと、要る粗利は ', yen(n)].concat(sum, ['。',
      '目標＠から出した粗利 ', yen(A.gross), ' との差は ', yen(A.gross - n), ' です。']));
  }

  function recordLine(A) {
    const best = value('gi-best');
    put('gi-sa', best === null ? EMPTY : fmt(A.gross - best));
    if (best === null) rich('gi-hint', []);
    else if (A.gross > best) {
      rich('gi-hint', ['いまの目標 ', yen(A.gross), ' は、これまでの最高 ' + fmt(best) + '円 を ', yen(A.gross - best), ' 超えます。',
        { t: '記録を塗り替える年になります。', c: 'good' }]);
    } else {
      rich('gi-hint', ['いまの目標 ', yen(A.gross), ' は、これまでの最高 ' + fmt(best) + '円 の中に収まっています。']);
    }
  }

  function splitTable(band, A) {
    ['yakuin', 'kotei', 'mirai', 'zeimae'].forEach(function (f, k) {
      put('w' + (k + 1) + 'p', band.h[k] + ' / ' + band.sum);
      put('w' + (k + 1) + 'y', fmt(A[f]));
      put('w' + (k + 1) + 'm', fmt(A[f] / 12));
    });
    put('wtp', '100%');
    put('wty', fmt(A.gross));
    put('wtm', fmt(A.gross / 12));
  }

  function yearsText(need, tenokori) {
    if (!(tenokori > 0)) return EMPTY;
    const years = need / tenokori;
    return oneDecimal(years) + ' 年（' + Math.round(years * 12) + ' ヶ月）';
  }

  function entranceColumn(p, Y, band) {
    const cells = {
      sales: fmt(Y.sales), cogs: fmt(Y.cogs), gross: fmt(Y.gross), msales: fmt(Y.sales / 12), at: fmt(Y.at) + ' 万円',
      yakuin: fmt(Y.yakuin), kotei: fmt(Y.kotei), mirai: fmt(Y.mirai), zeimae: fmt(Y.zeimae),
      shohi: fmt(Y.shohi), shoto: fmt(Y.shoto), houjin: fmt(Y.houjin), zei: fmt(Y.zei),
      mzei: fmt(Y.zei / 12) + '　（' + pct(Y.zei / Y.sales) + '）',
      kojin: fmt(Y.kojin), cho: fmt(Y.chochiku), tenokori: fmt(Y.tenokori),
      r1: pct(Y.zei / Y.sales), r2: pct(Y.tenokori / Y.sales), r3: pct(Y.kaisha / Y.sales),
      need: fmt(band.need), tsumi: fmt(Y.tenokori), nen: yearsText(band.need, Y.tenokori),
    };
    if (p !== 'c') cells.kaisha = fmt(Y.kaisha);
    Object.keys(cells).forEach(function (f) { put(p + '-' + f, cells[f]); });
    put(p + '-jissitsu', fmt(Y.jissitsu), Y.jissitsu < 0 ? 'warn' : null);
  }

  function entrances(band, A) {
    const wanted = value('in-c');
    const C = window.sugata(window.saguru(wanted === null ? 0 : wanted, 'kaisha', band), band);
    const D = window.sugata(window.saguru(band.need / 2, 'tenokori', band), band);
    entranceColumn('a', A, band);
    entranceColumn('c', C, band);
    entranceColumn('d', D, band);
    rich('t-shiki', [{ b: '目標＠から' }, '　＠ ' + fmt(band.at) + '万 × ' + band.staff + '人 ＝ 売上総利益 ' + fmt(A.gross) + ' → ',
      { b: '売上 ' + fmt(A.sales) }, ' → 納税 ' + fmt(A.zei), '\n',
      { b: '繰越利益剰余金から' }, '　' + fmt(wanted) + ' になる売上総利益は ' + fmt(C.gross) + ' → ',
      { b: '売上 ' + fmt(C.sales) }, '　＠ ' + fmt(C.at) + '万', '\n',
      { b: '余裕度24 をためるから' }, '　必要な現預金 ' + fmt(band.need) + ' を24ヶ月で貯めるには（個人の年貯蓄 ＋ 繰越利益剰余金 ＝ ' +
        fmt(D.tenokori) + '）売上総利益 ' + fmt(D.gross) + ' → ', { b: '売上 ' + fmt(D.sales) }, '　＠ ' + fmt(D.at) + '万']);
  }

  // A figure in a step: bold when there, a blank box when not.
  function slot(v, text) { return v === null || v === undefined ? { t: '□', c: 'blank' } : { b: text === undefined ? fmt(v) : text }; }

  function worksheet(band) {
    const J = value('junri');
    const Z = value('zeiritsu');
    const w = K.worksheet(J, Z, band);
    const S = w.S;
    const G = w.G;
    const P = w.P;
    put('o-gross', fmt(G));
    put('o-sales', fmt(S));
    put('o-month', S === null ? EMPTY : fmt(S / 12));
    rich('zu-hint', S === null ? ['繰越利益剰余金を入れると、この図が埋まります。']
      : ['繰越利益剰余金 ', { b: fmt(J) + ' 円' }, ' から逆に上って、要る売上総利益 ', { b: fmt(G) + ' 円' },
        ' → 要る売上 ', { b: fmt(S) + ' 円' }, ' まで出ました。']);
    const share = Math.round(band.h[3] / band.sum * 100);
    const steps = [
      ['④', '税引後に会社へ積む額（ここだけ入れる）', ['繰越利益剰余金 ＝ ', slot(J), ' 円']],
      ['③', '税金の分を足して、税引前の利益に戻す', ['税引前の利益 ＝ ', slot(J), ' ÷（1 − ', slot(Z, String(Z)), '%）＝ ', slot(P),
        ' 円　／　▲税金 ', slot(P === null ? null : P - J), ' 円']],
      ['②', '利益は粗利の一部。取り分で割り戻して粗利に上がる', ['要る売上総利益 ＝ ', slot(P), ' ÷ ' + share + '%（利益の取り分 ' +
        band.h[3] + ' ÷ ' + band.sum + '）＝ ', slot(G), ' 円']],
      ['①', '粗利は売上の一部。粗利率で割り戻して売上に上がる', ['要る売上 ＝ ', slot(G), ' ÷ ' + oneDecimal(band.rate * 100) + '% ＝ ',
        slot(S), ' 円　／　変動費 ', slot(S === null ? null : S - G), ' 円']],
    ];
    const list = $('s-shiki');
    if (list) {
      list.replaceChildren.apply(list, steps.map(function (step) {
        const li = document.createElement('li');
        li.replaceChildren.apply(li, nodes([{ t: step[0], c: 'step-no' }, { t: step[1], c: 'step-name' }, { t: '', c: 'step-sep' }])
          .concat([Object.assign(document.createElement('span'), { className: 'step-f' })]));
        li.lastChild.replaceChildren.apply(li.lastChild, nodes(step[2]));
        return li;
      }));
    }
    if (S !== null) {
      drawDivuv({ sales: S, gross: G, cogs: S - G, rate: band.rate, tax: P - J,
        parts: band.h.map(function (h) { return { share: h / band.sum, amount: G * h / band.sum }; }) });
    }
  }

  function taxes(A) {
    const rows = [
      ['z1', A.sales, '10% × (1−50%)', A.shohi],
      ['z2', A.yakuin, pct(A.shoto / A.yakuin) + '（累進）', A.shoto],
      ['z3', A.zeimae, pct(A.houjin / A.zeimae) + '（累進＋均等割）', A.houjin],
    ];
    rows.forEach(function (r) {
      put(r[0] + 'b', fmt(r[1]));
      put(r[0] + 'r', r[2]);
      put(r[0] + 'y', fmt(r[3]));
      put(r[0] + 's', pct(r[3] / A.sales));
      put(r[0] + 'm', fmt(r[3] / 12));
    });
    put('zty', fmt(A.zei));
    put('zts', pct(A.zei / A.sales));
    put('ztm', fmt(A.zei / 12));
    put('zp-month', fmt(A.zei / 12));
    put('zp-year', fmt(A.zei));
    put('zp-ratio', K.fixed(A.zei / (A.sales / 12), 2));
    put('zk-kotei', fmt(A.kotei) + ' 円');
    put('zk-zei', fmt(A.zei) + ' 円');
    put('zk-nokori', fmt(A.jissitsu) + ' 円', A.jissitsu < 0 ? 'warn' : 'good');
    rich('zk-hint', A.jissitsu < 0
      ? ['固定費の枠より税のつみたてが ', { b: fmt(-A.jissitsu) + ' 円' }, ' 多いので、このままだと固定費を1円も使えません。']
      : ['予定していた固定費から税のつみたてを引いた残りが、実際に使えるお金です。', { b: fmt(A.jissitsu / 12) + ' 円／月' }, '。']);
  }

  function lifeTable(band) {
    put('q-life', fmt(band.life));
    const now = value('q-now');
    const hot = value('q-hot');
    const end = value('q-end');
    const die = value('q-die');
    const j = K.jinsei(now, hot, end, die, band.life);
    if (!j) return;
    put('jp-hot', fmt(j.toHot));
    put('jp-end', fmt(j.toEnd));
    put('jp-mukyu', fmt(j.mukyu));
    put('jr-total', fmt(j.total));
    put('jr-year', j.perYear === null ? EMPTY : fmt(j.perYear));
    put('jr-month', j.perYear === null ? EMPTY : fmt(j.perMonth));
    put('jr-yoyu', fmt(j.yoyu));
    const hint = [];
    if (hot > end) hint.push({ t: '賞味期限が現役の終わりより後ろにあります。', c: 'warn' }, '売る前に現役が終わる形です。', '\n');
    if (j.mukyu < 0) hint.push({ t: '寿命の想定が現役の終わりより手前にあります。', c: 'warn' }, '\n');
    hint.push('いま ' + typed('q-now') + '歳。売り時まで ', { b: fmt(j.toHot) + '年' }, '、現役でいられるのが ', { b: fmt(j.toEnd) + '年' },
      '、そのあと ', { b: fmt(j.mukyu) + '年' }, ' を無給で暮らす想定です。');
    rich('obi-hint', hint);
    rich('jk-hint', ['無給の ' + fmt(j.mukyu) + '年 を月 ' + fmt(band.life) + '円 で暮らすと ', yen(j.total), '。現役の ' + fmt(j.toEnd) +
      '年 で割ると ', '毎年 ', { b: fmt(j.perYear) + '円' }, '（毎月 ' + fmt(j.perMonth) + '円）。余裕度24 の ', yen(j.yoyu),
      ' は、これとは別に手元へ置く分です。']);
    drawObi(now, hot, end, die);
  }

  function run() {
    try {
      if (!$('soroe-memo')) return;
      const band = window.torvanel.mokuhyo.obiNow();
      if (!K.obiUsable(band)) {
        const memo = $('soroe-memo');
        memo.textContent = '粗利率と配分を入れてください。';
        memo.classList.add('warn');
        return;
      }
      summary(band);
      const A = window.sugata((band.at === null ? 0 : band.at) * 10000 * band.staff, band);
      goalCards(band, A);
      questions(band);
      neededGross(band, A);
      recordLine(A);
      splitTable(band, A);
      entrances(band, A);
      worksheet(band);
      taxes(A);
      lifeTable(band);
    } catch (e) {
      console.error(e);  // the cards keep what they showed
    }
  }

  // ---- the figures ----

  function svgNode(name, attrs, text) {
    const node = document.createElementNS(SVG, name);
    Object.keys(attrs).forEach(function (k) { node.setAttribute(k, attrs[k]); });
    if (text !== undefined) node.textContent = text;
    return node;
  }
  function label(x, y, text, extra) {
    return svgNode('text', Object.assign({ x: x, y: y, 'text-anchor': 'middle', class: 'fig-t' }, extra || {}), text);
  }

  const DV = { top: 22, height: 356, cols: [[8, 197], [217, 229], [458, 153], [623, 153]] };
  const PART_NAMES = ['人件費', '固定費', '未来費', '利益'];
  const PART_BORDERS = ['#0a0d6b', '#7a5e1f', '#11159f', '#1f6b45'];

  // f: {sales, gross, cogs, rate, tax, parts: [{share, amount}] x 4}
  function drawDivuv(f) {
    const svg = $('divuv');
    if (!svg) return;
    const bottom = DV.top + DV.height;
    const c = DV.cols;
    const mid = function (k) { return c[k][0] + c[k][1] / 2; };
    const out = [];
    const box = function (k, y, h, fill, stroke, name, amount, key) {
      out.push(svgNode('rect', { x: c[k][0], y: y, width: c[k][1], height: h, fill: fill, stroke: stroke }));
      out.push(label(mid(k), y + h / 2 - 4, name, { class: 'fig-t b' }));
      out.push(label(mid(k), y + h / 2 + 14, fmt(amount) + ' 円', { 'data-v': key }));
    };
    out.push(svgNode('rect', { x: c[0][0], y: DV.top, width: c[0][1], height: DV.height, fill: 'rgba(17,21,159,.05)', stroke: '#ccd2e4' }));
    out.push(label(mid(0), DV.top + 40, '売上', { class: 'fig-t b', 'font-size': 13 }));
    out.push(label(mid(0), DV.top + 60, fmt(f.sales) + ' 円', { 'data-v': 'sales' }));
    const ey = bottom - 46;
    out.push(svgNode('ellipse', { cx: mid(0), cy: ey, rx: 60, ry: 26, fill: '#ffffff', stroke: '#7a5e1f' }));
    out.push(label(mid(0), ey - 4, '粗利率', { class: 'fig-t dark' }));
    out.push(label(mid(0), ey + 13, K.fixed(f.rate * 100, 1) + ' %', { class: 'fig-t dark', 'data-v': 'rate' }));

    let share = f.sales > 0 ? f.cogs / f.sales : 0.1;
    share = Math.min(0.9, Math.max(0.06, share));
    const vh = DV.height * share;
    box(1, DV.top, vh, 'rgba(164,85,31,.12)', '#a4551f', '変動費', f.cogs, 'cogs');
    box(1, DV.top + vh, DV.height - vh, 'rgba(122,94,31,.10)', '#7a5e1f', '粗利', f.gross, 'gross');

    let y = DV.top + vh;
    f.parts.forEach(function (p, k) {
      const h = (DV.height - vh) * p.share;
      box(2, y, h, 'none', PART_BORDERS[k], PART_NAMES[k], p.amount, 'part' + (k + 1));
      out.push(svgNode('circle', { cx: c[3][0] + 24, cy: y + h / 2, r: 17, fill: '#4e8f1e', stroke: '#ffffff' }));
      out.push(label(c[3][0] + 24, y + h / 2 + 4, Math.round(p.share * 100) + '%', { class: 'fig-t w', 'data-v': 'share' + (k + 1) }));
      y += h;
    });
    const ty = bottom - 30 - 44;
    out.push(svgNode('rect', { x: c[3][0] + 50, y: ty, width: c[3][1] - 50, height: 44, fill: 'none', stroke: '#a63f3f' }));
    out.push(label(c[3][0] + 50 + (c[3][1] - 50) / 2, ty + 17, '▲税金', { class: 'fig-t b' }));
    out.push(label(c[3][0] + 50 + (c[3][1] - 50) / 2, ty + 35, fmt(f.tax) + ' 円', { 'data-v': 'tax' }));

    const ay = bottom + 20;
    [[2, 1, '÷ 利益の取り分'], [1, 0, '÷ 粗利率']].forEach(function (a) {
      out.push(svgNode('line', { x1: mid(a[0]), y1: ay, x2: mid(a[1]) + 10, y2: ay, stroke: '#1f6b45', 'stroke-dasharray': '5 4' }));
      out.push(svgNode('path', { d: 'M' + mid(a[1]) + ' ' + ay + ' l10 -5 v10 z', fill: '#1f6b45' }));
      out.push(label((mid(a[0]) + mid(a[1])) / 2, ay - 5, a[2], { class: 'fig-t s' }));
    });
    [[0, '売上'], [1, '粗利'], [2, '利益']].forEach(function (n) { out.push(label(mid(n[0]), ay + 20, n[1], { class: 'fig-t s' })); });
    out.push(label(400, 444, '逆算の道（右から左へ上っていく）', { class: 'fig-t s' }));
    svg.replaceChildren.apply(svg, out);
  }

  const OBI_Y = 58;
  const OBI_H = 34;
  const OBI_FILL = { uri: '#4e8f1e', geneki: '#7a5e1f', mukyu: '#11159f' };

  function drawObi(now, hot, end, die) {
    const svg = $('obi');
    if (!svg) return;
    const layout = K.obiLayout(now, hot, end, die);
    if (!layout) { svg.replaceChildren(); return; }
    const out = [];
    layout.spans.forEach(function (s) {
      const w = s.to - s.from;
      if (w <= 0) return;
      out.push(svgNode('rect', { x: s.from, y: OBI_Y, width: w, height: OBI_H, rx: 6, fill: OBI_FILL[s.kind], 'data-k': s.kind }));
      if (s.always || w > 60) out.push(label(s.from + w / 2, OBI_Y + OBI_H / 2 + 5, s.label, { class: 'fig-t w' }));
    });
    layout.marks.forEach(function (m) {
      const x = layout.x(m[1]);
      out.push(svgNode('line', { x1: x, y1: OBI_Y - 14, x2: x, y2: OBI_Y + OBI_H + 10, class: 'fig-mark' }));
      out.push(label(x, OBI_Y - 20, m[0], { class: 'fig-t s', 'data-mark': m[0] }));
      out.push(label(x, OBI_Y + OBI_H + 26, fmt(m[1]) + '歳', { class: 'fig-t', 'data-age': m[0] }));
    });
    svg.replaceChildren.apply(svg, out);
  }

  window.run = run;
  window.__simuRecalc = run;
  window.drawDivuv = drawDivuv;
  window.drawObi = drawObi;

  document.addEventListener('input', function () { run(); });
})();
