// Learning in the page: the lesson lists of the learning screen, the
// learning link under each goal section whose title begins with a head of
// the learning-link table, the two video buttons of the monthly screen and
// the buttons of the AI course and feature-request screens. Every outside
// page opens through an opener command; the page holds no address. Without
// the bridge (an ordinary browser) the page's own copies of the two tables
// are drawn.
(function () {
  'use strict';

  const { bridge, node, whenScreenShown } = window.torvanel.dom;

  // The page's copy of the lesson-page table: group, title, sub-title, decided, video.
  const MANABI_PAGE = [
    ['戦略', 'PPM（商品の位置づけ）', 'スター／金牛／問題児／負け犬 ── 商品を売上比で置く', false],
    ['戦略', 'DMi（ダイヤモンドマトリックス）', 'できる × 売れる の四つ角', false],
    ['戦略', 'CPF軸', '我が社が棚のどこに並ぶか（コンビニ・プロ・フレンドリー）', false],
    ['戦略', 'FBAS（時間配分）', 'フロント／バック × アタック／サポートの4象限', false],
    ['戦略', 'KAZEOKE（風桶）', '戦略構築の際に用いる たった1枚のシート', false],
    ['戦略', 'CPF（流れ・左から中央へ）', 'C＝モノ・コンテンツ／F＝サービス・仕組み／P＝私・労働力 ── 我が社が棚のどこに並ぶかの3層', false],
    ['リズム', '年のリズム', '会計年度と「意識の上の当年度」を 3 ヶ月ずらす', true],
    ['リズム', '月のリズム', '月末まで何日・月の何日目', true],
    ['リズム', '毎月 5 日 ── 月次決算（反省会）', '前月確定・分配率・ズレの指摘・今月の一手', true],
    ['リズム', '年と月は同じ三拍子', '妄想 → 検証 → 熟成 → 実行', true],
    ['仕事', '仕事測定', 'FBAS 4象限別の時間内訳', false],
    ['仕事', '3つの時給', '3種類を分けて見る', false],
  ].map(function (r) { return { group: r[0], title: r[1], sub: r[2], decided: true, yt: r[3] }; });

  // The page's copy of the learning-link table (the same rows `manabi_links` answers).
  const GROSS_TARGET = '粗利の目標を立てる（ギネスの線・必要粗利・配分）';
  const MANABI = [
    ['長期の人生設定', '人生の設計図 ── 長期の人生設定', true],
    ['5〜7年程度のビジネス目標', '5〜7年後のビジネスの姿を描く', true],
    ['2年程度の目標', 'カヴォ公式サイト（この段に当たる教材はまだ決めていません）', false],
    ['① 目標を決める', GROSS_TARGET, true],
    ['② 粗利のギネスの線', GROSS_TARGET, true],
    ['③ 目標純利益', '目標純利益と3つの時給', true],
    ['④ 必要粗利', GROSS_TARGET, true],
    ['⑤ 粗利の配分', GROSS_TARGET, true],
    ['⑥ 余裕度24', '余裕度24で手元の余裕を測る', true],
    ['＠の道のり', '＠の道のり ── PPM・DMi・風桶で戦略を組む', true],
  ].map(function (r) { return { head: r[0], name: r[1], decided: r[2] }; });

  const GROUPS = ['戦略', 'リズム', '仕事'];
  const LINK_SCREENS = ['settings', 'bunseki'];
  const VIDEOS = [
    ['getsuji-kiso', 'open_getsuji_kiso', '月次決算の学び先（基礎）'],
    ['getsuji-tsuika', 'open_getsuji_tsuika', '月次決算の学び先（追加）'],
  ];

  // ---- plain helpers ----

  function normalised(text) { return String(text).replace(/\s+/g, ' ').trim(); }
  // A head numbered as a step of the course ("① 目標を決める") without its
  // number: the goal cards carry the step's name alone.
  const STEP_NUMBER = /^[\u2460-\u2473] /;
  function headNames(head) {
    return STEP_NUMBER.test(head) ? [head, head.replace(STEP_NUMBER, '')] : [head];
  }
  // The first row whose head (or the head's step name) begins the heading, or null.
  function linkFor(links, heading) {
    const text = normalised(heading);
    for (let k = 0; k < links.length; k++) {
      if (!links[k] || typeof links[k].head !== 'string') continue;
      if (headNames(links[k].head).some(function (name) { return text.startsWith(name); })) return links[k];
    }
    return null;
  }

  function toast(message, kind) {
    window.__torvanelToast(message, kind);
  }


  // ---- lesson lists ----

  function openLesson(row) {
    const t = bridge();
    if (!t) return toast('会員サイトはアプリの中でだけ開けます', 'err');
    t.core.invoke('open_manabi_page', { title: row.title }).then(function () {
      toast(row.yt ? 'ブラウザで YouTube を開きました。'
        : 'ブラウザで会員サイトを開きました。ログイン画面が出たら、入ったあともう一度押してください。', 'ok');
    }, function (err) {
      toast((row.yt ? 'YouTube' : '会員サイト') + 'を開けませんでした：' + err, 'err');
    });
  }

  function lessonRow(row) {
    const line = node('div', 'manabi-row');
    line.setAttribute('role', 'link');
    line.tabIndex = 0;
    line.appendChild(node('span', 'mr-t', row.title));
    if (row.yt) {
      const mark = node('span', 'mr-yt');
      mark.title = 'YouTube が開きます';
      line.appendChild(mark);
    }
    const sub = node('span', 'mr-s', row.sub);
    if (row.decided === false) {
      line.classList.add('undecided');
      sub.appendChild(node('span', 'mr-u', '（教材はまだ決めていません・コースの入口が開きます）'));
    }
    line.appendChild(sub);
    line.addEventListener('click', function () { openLesson(row); });
    return line;
  }

  function drawLessons(lists, rows) {
    rows.forEach(function (row) {
      const list = row && lists[GROUPS.indexOf(row.group)];
      if (list) list.appendChild(lessonRow(row));
    });
  }

  function buildLessons() {
    const lists = GROUPS.map(function (g) { return document.querySelector('.manabi-list[data-group="' + g + '"]'); });
    if (lists.some(function (l) { return !l; })) return;
    const t = bridge();
    if (!t) return drawLessons(lists, MANABI_PAGE);
    t.core.invoke('manabi_page_list').then(function (rows) {
      drawLessons(lists, Array.isArray(rows) && rows.length > 0 ? rows : MANABI_PAGE);
    }, function () { drawLessons(lists, MANABI_PAGE); });
  }

  // ---- learning links under goal sections ----

  // The section's own title text: a glossary mark's "i" is no part of it.
  function headingOf(section) {
    const title = section.querySelector('.bh .bt') || section.querySelector('h4, h3, h5');
    if (!title) return null;
    const copy = title.cloneNode(true);
    copy.querySelectorAll('.tm > i').forEach(function (i) { i.remove(); });
    return copy.textContent;
  }

  function learningLink(row) {
    const box = node('div', 'manabi' + (row.decided ? '' : ' undecided'));
    box.appendChild(node('span', 'manabi-lead', row.decided ? 'これを決めるには、こちらで学べます →' : 'この項目の教材はまだ決めていません。ひとまず →'));
    const go = node('button', 'mb-go', row.name);
    go.type = 'button';
    go.addEventListener('click', function () {
      const t = bridge();
      if (t) t.core.invoke('open_manabi', { head: row.head }).catch(function () {});
    });
    box.appendChild(go);
    if (row.decided) {
      const note = node('div', 'manabi-note');
      note.append('ログインは2時間で切れます。切れていると', node('b', null, 'ログイン画面'), 'が出ます。',
        'ログインしたあとに', node('b', null, '「419 ページの有効期限が切れました」'), 'と出たら、',
        node('b', null, 'もう一度ここを押してください'), '。今度は直接開きます。');
      box.appendChild(note);
    }
    return box;
  }

  function addLearningLinks(screens, links) {
    screens.forEach(function (screen) {
      Array.from(screen.children).forEach(function (section) {
        if (!section.classList.contains('card') && !section.classList.contains('bsec')) return;
        const heading = headingOf(section);
        if (heading == null) return;
        const row = linkFor(links, heading);
        if (!row || section.querySelector('.manabi')) return;
        const body = section.querySelector('.bb') || section;
        body.appendChild(learningLink(row));
      });
      screen.dataset.manabi = 'done';
    });
  }

  function buildLearningLinks() {
    const screens = LINK_SCREENS.map(function (key) { return document.querySelector('.screen[data-screen="' + key + '"]'); })
      .filter(function (s) { return s && s.dataset.manabi !== 'done'; });
    if (screens.length === 0) return;
    const t = bridge();
    if (!t) return addLearningLinks(screens, MANABI);
    t.core.invoke('manabi_links').then(function (rows) {
      addLearningLinks(screens, Array.isArray(rows) && rows.length > 0 ? rows : MANABI);
    }, function () { addLearningLinks(screens, MANABI); });
  }

  // ---- buttons that open one fixed page ----

  function wireVideos() {
    const t = bridge();
    if (!t) return;
    VIDEOS.forEach(function (v) {
      const button = document.getElementById(v[0]);
      if (!button) return;
      button.addEventListener('click', function () {
        t.core.invoke(v[1]).then(function () {
          toast('ブラウザで ' + v[2] + ' を開きました。', 'ok');
        }, function (err) {
          toast(v[2] + ' を開けませんでした：' + err, 'err');
        });
      });
    });
  }

  function wireQuiet(id, command) {
    const button = document.getElementById(id);
    if (!button) return;
    button.addEventListener('click', function () {
      const t = bridge();
      if (t) t.core.invoke(command).catch(function () {});
    });
  }

  whenScreenShown('manabi', buildLessons);
  wireVideos();
  wireQuiet('aikoza-open', 'open_ai_koza');
  wireQuiet('yobo-open', 'open_request_page');

  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', buildLearningLinks);
  else buildLearningLinks();
})();
