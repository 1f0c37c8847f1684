// Glossary marks: every known term in the text of the screen shown gets a
// small "i"; pressing the term opens a one-paragraph explanation beside it,
// with a way on to the learning screen. Text inside controls, code and
// drawings is never touched, so that no layout breaks. `markTerms(root)` is
// called by the router on every screen change; `__tmClose()` closes the
// pop-up.
(function () {
  'use strict';

  const { markup } = window.torvanel.dom;

  // term, title, explanation (the page's own markup)
  const TERM_ROWS = [
    ["延べ", "延べ（のべ）",
      "<b>同じ人を、出てきた回数だけ数えた数</b>。名簿の行数、決済の件数がこれです。UTAGE の読者は<b>登録した経路ごとに行ができる</b>ので、1人が何行にもなります。<b>延べを「人数」と呼ぶと、実際より多く見えます。</b>"],
    ["個体", "個体（ユニーク）",
      "<b>同じ人を1と数えた、実際の人数</b>。メールアドレスで重複を除いて数えます。「お客さまは何人か」「リストは何人か」は、こちらで答えるのが正しい数え方です。<b>延べと個体は、必ず名前を付けて呼び分けます。</b>"],
    ["ユニーク", "個体（ユニーク）",
      "<b>同じ人を1と数えた、実際の人数</b>。メールアドレスで重複を除いて数えます。反対は<b>延べ</b>（出てきた回数だけ数えたもの）。"],
    ["選択権を持つ線", "選択権を持つ線",
      "<b>現預金 5,000万</b>。ここを越えると、仕事を<b>選べる側</b>に回れるという線です。嫌な取引を断る・値段を自分で決める・休みを取る ── どれもお金が続く見通しがあって初めてできます。売上の大きさではなく、<b>手元に残っているお金</b>で見ます。"],
    ["上場企業平均", "上場企業平均",
      "<b>＠3,000万</b>。上場している会社の「1人あたりが稼ぐ粗利」のおよその平均です。一里塚の＠2,000万の<b>次に置く目印</b>で、ここまで来ると人数を増やさずに会社が回ります。数字の出どころはカヴォの実測ではなく世間の平均なので、超えること自体が目的ではありません。"],
    ["＠", "＠（アットマーク）",
      "<b>売上総利益（粗利）を、働く人の数で割った額</b>。売上ではなく手元に残る額で見る。人数×＠＝粗利なので、＠が上がれば少ない人数で同じ粗利になる。一里塚は＠2,000万。"],
    ["DIVUV", "DIVUV（ストラック）",
      "変形損益計算書。売上から変動費を引いて粗利を出し、その粗利を<b>人件費・固定費・未来費・利益</b>に配る。<b>面積で並べる</b>ので、どこが厚くてどこが薄いかが一目で分かる。目安は 4:2:2:2。"],
    ["CPF", "CPF",
      "戦略の軸・お客様の軸。<b>C＝コンビニ</b>（便利・薄利多売／それなり・手軽・安さ）／<b>P＝プロ</b>（職人・商品／こだわり・最新・最高）／<b>F＝フレンドリー</b>（顧客志向・密着／いたわり・密着・フォロー）。得意が違う ── <b>C は新規獲得、P は単価アップ、F は顧客維持</b>が一番。<b>まずは一つに絞る。PとCは水と油</b>で、中小企業はF軸がポイント。"],
    ["PPM", "PPM",
      "商品を4つに分ける見方。縦が<b>伸びているか</b>、横が<b>自分の中での大きさ</b>（粗利の占める割合）。<b>スター</b>（伸び・大）＝寄せる／<b>問題児</b>（伸び・小）＝育てるか捨てるか決める（放置がいちばん悪い）／<b>金のなる木</b>（伸びない・大）＝手をかけず回す／<b>負け犬</b>（伸びない・小）＝やめる。"],
    ["DMi", "DMi（ダイヤモンドマトリックス）",
      "「できる／できない」×「売れる／売れない」の4象限で、戦略の決定を置く図。狙うのは<b>できる×売れる</b>の右上。"],
    ["赤道日", "赤道日（せきどうび）",
      "<b>その月の固定費を回収し切る日</b>（損益分岐）。ここを越えた分が利益になる。赤道をまたぐ船乗りが、赤道を越えたことを「もうすぐ故郷だ」と祝う通過点から。20日・10日・5日と、<b>毎月、自分のギネスとして早めていく</b>。"],
    ["100円損益", "100円損益",
      "<b>100円稼ぐのに、いくら使ったか</b>。売上100円あたりの費用で見る。<b>100円が損も得もしない線</b>で、100より少なければ残り、100を超えたら売るほど減る。鉄道の営業係数（＝営業費用 ÷ 営業収入 × 100）と同じ見方。金額の大小に惑わされず、体質だけを見るための物差し。"],
    ["未来費", "未来費",
      "4:2:2:2 の1つで、<b>いまではなく先のために使うお金</b>。どの勘定科目を未来費と見なすかは、設定の「お金の分け方」で自分で選ぶ。削ると今月は楽になるが、来年が細る。"],
    ["余裕度", "余裕度",
      "<b>現預金が、いまの月々の経費の何ヶ月分あるか</b>。売上が止まっても何ヶ月もつかの目安。"],
    ["移動平均", "移動平均",
      "数ヶ月をならした線。<b>単月では判断しない</b>ための見方 ── 1ヶ月の良し悪しは季節や偶然で動く。AI-Kavo＆経営アプリはデータの月数で太い線が変わり、<b>1〜6ヶ月分は3ヶ月・7〜12ヶ月分は6ヶ月・13ヶ月分からは12ヶ月</b>の平均が主軸になる。"],
    ["ギネス", "粗利のギネス",
      "<b>過去に一度でも出せた最大を、これからの平均にしていく</b>考え方。一度出せた数字は、再現できる。赤道日も同じで、毎月それを早める挑戦をする。"],
    ["やずや", "やずやチャート（バブルチャート）",
      "顧客ポートフォリオの図。<b>横＝お付き合いの長さ／縦＝1人あたりの累計購入額／円の大きさ＝人数</b>。アンケートの「お客様の声」ではなく、<b>顧客から見た自社の本当の評価</b>が出る。"],
    ["売上総利益", "売上総利益（＝粗利）",
      "<b>売上高から、仕入や外注などの変動費を引いた残り</b>。売った額ではなく、<b>手元に残る額</b>。AI-Kavo＆経営アプリの数字はほとんどがこの粗利を土台にしている。"],
    ["控除前所得金額", "控除前所得金額",
      "<b>役員報酬や税を引く前の、事業が生んだもうけ</b>。会社の力そのものを見るための数字で、役員報酬をいくらにしたかで揺れない。"],
    ["一里塚", "一里塚（いちりづか）",
      "<b>途中の目印になる数字</b>。AI-Kavo＆経営アプリでは ＠2,000万（1人あたり粗利2,000万円）を最初の一里塚に置いている。街道に一里ごとに置かれた塚から。"],
    ["4:2:2:2", "4:2:2:2（よん・に・に・に）",
      "粗利の配り方の目安。<b>人件費4・固定費2・未来費2・利益2</b>。人件費が粗利の4割を超えると他が痩せ、利益2割を切ると次の手が打てなくなる。まずこの形に近づける。"],
    ["変動費", "変動費",
      "<b>売れた分だけ増える費用</b>（仕入・材料・外注・決済手数料など）。売上から変動費を引いた残りが粗利。"],
    ["固定費", "固定費",
      "<b>売れても売れなくても毎月出ていく費用</b>（家賃・人件費・通信費など）。これを回収し切る日が赤道日。"],
    ["反省会", "反省会",
      "月次決算を<b>4つの段で見直す手順</b>の呼び名（①分配率 ②費目の差 ③赤道日 ④必要粗利）。叱るための場ではなく、<b>翌月どこを動かすかを1つ決めるための場</b>。"],
    ["粗利", "粗利（あらり）",
      "<b>売上から変動費を引いた残り</b>＝売上総利益。売上が大きくても粗利が薄ければ手元には残らない。AI-Kavo＆経営アプリはここを起点に全部を組み立てている。"],
    ["模式図", "模式図（もしきず）",
      "儲けの設計図（四葉）の元の名前。経営を<b>経営戦略・会計・マーケティング・業務</b>の4つの面で同時に見る図。会員サイトでは「儲けの設計図」という名前で解説している。"],
    ["四葉", "四葉（よつば）",
      "経営を4つの面で同時に見る画面。<b>経営戦略・会計・マーケティング・業務</b>（AI-Kavo＆経営アプリでは戦略・お金・顧客・仕事の計器）。1つだけ良くても他が沈めば会社は傾く。"],
  ];
  const TERMS = {};
  TERM_ROWS.forEach(function (r) { TERMS[r[0]] = { title: r[1], body: r[2] }; });
  // longest first; equal lengths keep the dictionary's order (the sort is stable)
  const TERM_KEYS = TERM_ROWS.map(function (r) { return r[0]; })
    .sort(function (a, b) { return Array.from(b).length - Array.from(a).length; });
  const TERM_SKIP = new Set(['SCRIPT', 'STYLE', 'TEXTAREA', 'INPUT', 'BUTTON', 'CODE', 'OPTION', 'SELECT', 'svg', 'text', 'tspan']);
  const MAX_PASSES = 12;
  const GAP = 7;
  const EDGE = 12;

  // ---- plain calculations ----

  // The term that starts earliest in the text (the longer one at the same
  // start), with its place, or null.
  function firstTerm(text) {
    let best = null;
    let at = -1;
    for (let k = 0; k < TERM_KEYS.length; k++) {
      const i = text.indexOf(TERM_KEYS[k]);
      if (i >= 0 && (best === null || i < at)) {
        best = TERM_KEYS[k];
        at = i;
      }
    }
    return best === null ? null : { term: best, at: at };
  }

  // Where the pop-up goes for a mark's box in a viewport.
  function popupPlace(box, vw, vh) {
    const width = Math.max(240, Math.min(340, vw - 24));
    let left = box.left;
    if (left + width > vw - EDGE) left = vw - EDGE - width;
    left = Math.max(EDGE, left);
    const above = vh - box.bottom < 130 && box.top > 150;
    return above ? { width: width, left: left, bottom: vh - box.top + GAP } : { width: width, left: left, top: box.bottom + GAP };
  }

  // ---- marking ----

  function skipped(el) {
    // data-no-terms: a line repainted from figures that writes its terms'
    // "i" itself (the status lines of the connection cards).
    return TERM_SKIP.has(el.tagName) || el.classList.contains('tm') || el.classList.contains('tmpop') ||
      el.hasAttribute('data-no-terms');
  }

  function textNodes(root) {
    const walker = document.createTreeWalker(root, NodeFilter.SHOW_ELEMENT | NodeFilter.SHOW_TEXT, {
      acceptNode: function (node) {
        if (node.nodeType === Node.ELEMENT_NODE) return skipped(node) ? NodeFilter.FILTER_REJECT : NodeFilter.FILTER_SKIP;
        return /\S/.test(node.nodeValue) ? NodeFilter.FILTER_ACCEPT : NodeFilter.FILTER_SKIP;
      },
    });
    const nodes = [];
    for (let n = walker.nextNode(); n; n = walker.nextNode()) nodes.push(n);
    return nodes;
  }

  function mark(term) {
    const m = document.createElement('span');
    m.className = 'tm';
    m.dataset.t = term;
    const i = document.createElement('i');
    i.textContent = 'i';
    i.title = TERMS[term].title + ' — 押すと説明が出ます';
    m.append(term, i);
    return m;
  }

  // Marks the earliest term of the node; gives the text after the mark
  // (the only part a later pass can find a term in), or null.
  function markNode(node) {
    const hit = firstTerm(node.nodeValue);
    if (!hit) return null;
    const rest = node.splitText(hit.at);
    const after = rest.splitText(hit.term.length);
    rest.replaceWith(mark(hit.term));
    if (node.nodeValue === '') node.remove();
    if (after.nodeValue === '') {
      after.remove();
      return null;
    }
    return after;
  }

  // Up to twelve passes of one mark per text node. A node a pass leaves
  // alone holds no term, and the text before a mark holds none either, so
  // after the first walk only the texts after new marks are looked at again.
  function markTerms(root) {
    if (!root || root.nodeType !== Node.ELEMENT_NODE || skipped(root)) return;
    let nodes = textNodes(root);
    for (let pass = 0; pass < MAX_PASSES && nodes.length > 0; pass++) {
      const next = [];
      nodes.forEach(function (node) {
        const after = markNode(node);
        if (after && /\S/.test(after.nodeValue)) next.push(after);
      });
      nodes = next;
    }
  }

  // ---- the pop-up ----

  // The mark of the open pop-up and its box when the pop-up was placed.
  let placed = null;

  function close() {
    placed = null;
    document.querySelectorAll('.tmpop').forEach(function (p) { p.remove(); });
  }

  function markMoved(p) {
    if (!p.mark.isConnected) return true;
    const now = p.mark.getBoundingClientRect();
    return Math.abs(now.left - p.box.left) >= 1 || Math.abs(now.top - p.box.top) >= 1;
  }

  // A scroll closes the pop-up once it has carried the mark away from it.
  // Some scroll events leave the mark where it was: the event of a scroll
  // made just before the press comes with the next frame, after the pop-up
  // was placed; and the engine scrolls by itself to hold what is in view in
  // place when something above it changes size (the data check screen's
  // rows, painted when the snapshot comes).
  function onScroll() {
    if (placed && !markMoved(placed)) return;
    close();
  }

  function open(markEl) {
    const entry = TERMS[markEl.dataset.t];
    if (!entry) return;
    const pop = document.createElement('div');
    pop.className = 'tmpop';
    pop.setAttribute('role', 'dialog');
    const title = document.createElement('b');
    title.className = 'tmpop-t';
    title.textContent = entry.title;
    const body = document.createElement('div');
    body.className = 'tmpop-x';
    body.append(markup(entry.body));  // the dictionary's own markup, never outside text
    const go = document.createElement('button');
    go.type = 'button';
    go.className = 'tmgo';
    go.textContent = '学びでちゃんと知る ›';
    go.addEventListener('click', function (e) {
      e.stopPropagation();
      close();
      window.__goto('manabi');
    });
    pop.append(title, body, go);
    document.body.appendChild(pop);

    const de = document.documentElement;
    const vw = window.innerWidth || de.clientWidth || 1200;
    const vh = window.innerHeight || de.clientHeight || 800;
    const box = markEl.getBoundingClientRect();
    const place = popupPlace(box, vw, vh);
    pop.style.width = place.width + 'px';
    pop.style.left = place.left + 'px';
    if (place.top !== undefined) pop.style.top = place.top + 'px';
    else pop.style.bottom = place.bottom + 'px';
    placed = { mark: markEl, box: box };
  }

  function onClick(e) {
    close();
    const target = e.target;
    const markEl = target && target.closest ? target.closest('.tm') : null;
    if (!markEl) return;
    e.stopPropagation();
    e.preventDefault();
    open(markEl);
  }

  document.addEventListener('click', onClick, true);
  document.addEventListener('keydown', function (e) { if (e.key === 'Escape') close(); });
  document.addEventListener('scroll', onScroll, true);
  window.addEventListener('resize', close);

  window.markTerms = markTerms;
  window.__tmClose = close;
})();
