// The import list of the own-data screen: one lamp per context block the
// advisor reads, lit from `alive` of torikomi_ichiran_status.
(function () {
  'use strict';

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

  function escapeHtml(text) {
    return String(text).replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;').replace(/"/g, '&quot;');
  }

  function litCount(alive) {
    let n = 0;
    for (let i = 1; i <= 12; i++) if (alive[i] === true) n++;
    return n;
  }

  // The fixed table as markup; every text is escaped before it is written.
  function groupsHtml(alive) {
    const colgroup = '<colgroup><col style="width:6%"><col><col style="width:25%"><col style="width:9%"><col style="width:22%"></colgroup>';
    return GROUPS.map(function (g) {
      let html = '<div class="ti-g"><div class="ti-gh"><span class="ti-gt">' + escapeHtml(g.title) + '</span>' +
        '<span class="ti-gs">' + escapeHtml(g.sub) + '</span>' +
        (g.mark ? '<span class="ti-mark">' + escapeHtml(g.mark) + '</span>' : '') + '</div>' +
        '<table class="ti-tbl">' + colgroup + '<tr><th>順</th><th>渡るもの</th><th>入れる場所</th><th>信号</th><th>緑に点く条件</th></tr>';
      g.rows.forEach(function (r) {
        const on = alive[r[1]] === true;
        html += '<tr data-k="' + r[1] + '"><td>' + escapeHtml(r[0]) + '</td><td><b>' + escapeHtml(r[2]) + '</b><br><small>' +
          escapeHtml(r[3]) + '</small></td><td>' + escapeHtml(r[4]) + '</td><td><span class="ti-lamp' + (on ? ' on' : '') +
          '"></span></td><td class="ti-cond' + (on ? ' on' : '') + '">' + escapeHtml(r[5]) + '</td></tr>';
        if (r[1] === 5) {
          html += '<tr class="ti-tenken"><td>─</td><td colspan="4"><a href="#" data-ti-goto="tenken">' +
            escapeHtml('▶ 現状を、正しく写せていますか（顧客と一緒に見る1枚）') + '</a><br><small>' +
            escapeHtml('直す順に上から並べています。上から片づけると、下の数字が正しくなります') + '</small></td></tr>';
        }
      });
      return html + '</table></div>';
    }).join('');
  }

  function draw(status) {
    const alive = status && Array.isArray(status.alive) ? status.alive : [];
    const n = document.getElementById('ti-n');
    const area = document.getElementById('ti-groups');
    if (!n || !area) return;
    n.textContent = String(litCount(alive));
    area.innerHTML = groupsHtml(alive);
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

  // held until the screen or the first screen's paint (js/routing.js)
  function whenScreenShown(screen, fn) {
    if (typeof window.__whenShown === 'function') window.__whenShown(screen, fn);
    else fn();
  }

  function start() {
    const sbImport = document.getElementById('sb-import');
    if (sbImport) { sbImport.replaceChildren(); sbImport.hidden = true; }
    document.addEventListener('click', function (e) {
      const goto = e.target.closest && e.target.closest('[data-ti-goto]');
      if (goto) {
        e.preventDefault();
        if (typeof window.__goto === 'function') window.__goto(goto.dataset.tiGoto);
        return;
      }
      const nav = e.target.closest && e.target.closest('[data-goto]');
      if (nav && (nav.dataset.goto === 'settings' || nav.dataset.goto === 'jisha')) setTimeout(refresh, 100);
    });
    document.addEventListener('torvanel:screen', function (e) {
      if (e.detail === 'sanbo' && sbImport) { sbImport.replaceChildren(); sbImport.hidden = true; }
    });
    whenScreenShown('jisha', refresh);
  }
  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', start);
  else start();
})();
