// The import list of the own-data screen: one lamp per context block the
// advisor reads, lit from `alive` of torikomi_ichiran_status.
(function () {
  'use strict';

  const { element, node, whenScreenShown } = window.torvanel.dom;

  const GROUPS = [
    { title: 'はじめから入っている', sub: '設定は要りません。相談のたびに必ず読み込みます', mark: '', rows: [
      ['─', 1, 'カヴォメソッドの心得（4つ）', '渡された数字はそのまま使う・渡していない数字は語らない・食い違いは先に言う・カヴォとして答える', 'AI-Kavo＆経営アプリが持っています', '常に（設定は要りません）'],
      ['─', 2, '相談の入り口（何の話か）', 'お金・お客さま・商品・自分のこと ── どの話かを添えます', '相談の画面で選びます', '常に（設定は要りません）'],
      ['─', 8, 'まだ入っていないもの', '下の項目のうち、まだ空のものを AI-Kavo に伝えます（憶測で答えさせないため）', '下の一覧から自動で作ります', '下に空があるとき'],
    ] },
    { title: '必要不可欠', sub: 'これが無いと、AI-Kavo＆経営アプリは我が社の数字を1つも語れません', mark: 'まず、この3つ', rows: [
      ['1', 3, '会計の要点', '＠i（1人当たり粗利）・粗利・経費・現預金・余裕度', '自社データにする → マネーフォワード', '会計の数字が1期でも入ったら'],
      ['2', 4, '月ごとの売上の並び', '今期の12ヶ月ぶん。上がっているのか下がっているのかが分かります', '同上（会計をつなぐと一緒に入ります）', '売上が1ヶ月でも入ったら'],
      ['3', 10, '目標との差', '今期いくら残すと決めたか、いまいくら足りないか', '設定 → 決める（①〜⑦）', '最初の設定を終えたら'],
    ] },
    { title: '必要', sub: 'お客さまの話・打ち手の話をするのに要ります', mark: '次に、この4つ', rows: [
      ['4', 7, '戦略の決定', 'CPF（どの軸で戦うか）と、打ち手の向き（横移動・縦移動・勝ちにいく）', '自社情報設定 → 戦略の決定', 'CPF を選んだら'],
      ['5', 9, 'お客さまの名簿', '何人いるか・滞在の長さ・累計いくら払っているか（10ステータス）', '自社データにする → CSV／UTAGE', 'お客さまが1人でも入ったら'],
      ['6', 6, '入金の明細', 'Stripe と UTAGE の決済。どの商品がいくら売れたかが分かります', '自社データにする → Stripe／UTAGE', '決済が1件でも入ったら'],
      ['7', 5, '数字の食い違いの点検', '会計の売上と、決済の合計が合っているか。ずれていれば先に言います', '上の2つが入ると自動で作ります', '決済が1件でも入ったら'],
    ] },
    { title: 'ネクストレベルにいくために', sub: '数字の話から、誰に何をどう売るかの話へ進みます', mark: 'ここから先', rows: [
      ['8', 11, 'ペルソナ（お客さま像）', '誰に向けて売っているか。文章の相談で効きます', '顧客の計器 → ペルソナ設定', '本文を書いたら'],
      ['9', 12, 'お使いの AI の相談の題目', 'ふだん別の AI と何を話しているか。題目だけで、中身は渡しません', 'AI-Kavo → お使いの AI をつなぐ', '作業フォルダを登録したら'],
    ] },
  ];

  const SKELETON = { alive: [false, true, false, false, false, false, false, false, false, false, false, false, false] };

  function litCount(alive) {
    let n = 0;
    for (let i = 1; i <= 12; i++) if (alive[i] === true) n++;
    return n;
  }

  const COLUMN_WIDTHS = ['6%', '', '25%', '9%', '22%'];
  const HEADS = ['順', '渡るもの', '入れる場所', '信号', '緑に点く条件'];
  const TENKEN_LINK = '▶ 現状を、正しく写せていますか（顧客と一緒に見る1枚）';
  const TENKEN_NOTE = '直す順に上から並べています。上から片づけると、下の数字が正しくなります';

  function row(r, alive) {
    const on = alive[r[1]] === true;
    return element('tr', { 'data-k': r[1] },
      element('td', null, r[0]),
      element('td', null, element('b', null, r[2]), element('br'), element('small', null, r[3])),
      element('td', null, r[4]),
      element('td', null, node('span', 'ti-lamp' + (on ? ' on' : ''))),
      node('td', 'ti-cond' + (on ? ' on' : ''), r[5]));
  }

  function tenkenRow() {
    return element('tr', { className: 'ti-tenken' },
      element('td', null, '─'),
      element('td', { colSpan: 4 },
        element('a', { href: '#', 'data-ti-goto': 'tenken' }, TENKEN_LINK), element('br'),
        element('small', null, TENKEN_NOTE)));
  }

  // The fixed table, one block per group.
  function groups(alive) {
    return GROUPS.map(function (g) {
      const cols = COLUMN_WIDTHS.map(function (w) { return w ? element('col', { style: 'width:' + w }) : element('col'); });
      const body = element('tbody', null, element('tr', null, HEADS.map(function (h) { return element('th', null, h); })));
      g.rows.forEach(function (r) {
        body.append(row(r, alive));
        if (r[1] === 5) body.append(tenkenRow());
      });
      return element('div', { className: 'ti-g' },
        element('div', { className: 'ti-gh' },
          node('span', 'ti-gt', g.title), node('span', 'ti-gs', g.sub), g.mark ? node('span', 'ti-mark', g.mark) : null),
        element('table', { className: 'ti-tbl' }, element('colgroup', null, cols), body));
    });
  }

  function draw(status) {
    const alive = status && Array.isArray(status.alive) ? status.alive : [];
    const n = document.getElementById('ti-n');
    const area = document.getElementById('ti-groups');
    if (!n || !area) return;
    n.textContent = String(litCount(alive));
    area.replaceChildren(...groups(alive));
    const ended = document.getElementById('ti-sample-ended');
    const at = status && typeof status.sample_ended_in_background === 'string' ? status.sample_ended_in_background : '';
    if (ended) {
      ended.textContent = at ? '会計の自動取得（' + at + '）で、サンプルデータを消して、ご自身のデータに切り替えました' : '';
      ended.hidden = !at;
    }
  }

  function refresh() {
    const hook = window.__TORVANEL_TEST_TORIKOMI__;
    if (hook && typeof hook === 'object') return Promise.resolve(draw(hook));
    const t = window.__TORVANEL__;
    if (!t) return Promise.resolve(draw(SKELETON));
    return t.core.invoke('torikomi_ichiran_status').then(draw, function (err) {
      console.warn('torikomi_ichiran_status failed:', err);
      draw(SKELETON);
    });
  }
  window.__torikomi_ichiran_refresh__ = refresh;


  function start() {
    const sbImport = document.getElementById('sb-import');
    if (sbImport) { sbImport.replaceChildren(); sbImport.hidden = true; }
    document.addEventListener('click', function (e) {
      const goto = e.target.closest && e.target.closest('[data-ti-goto]');
      if (goto) {
        e.preventDefault();
        window.__goto(goto.dataset.tiGoto);
        return;
      }
      const nav = e.target.closest && e.target.closest('[data-goto]');
      if (nav && (nav.dataset.goto === 'settings' || nav.dataset.goto === 'jisha')) setTimeout(refresh, 100);
    });
    document.addEventListener('torvanel:screen', function (e) {
      if (e.detail === 'sanbo' && sbImport) { sbImport.replaceChildren(); sbImport.hidden = true; }
    });
    whenScreenShown('jisha', refresh);
    document.addEventListener('torvanel:ds', function (e) { if (e.detail && e.detail.redecided) refresh(); });
  }
  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', start);
  else start();
})();
