// Side menus: the long screens show one page of boxes at a time. The
// settings and analysis screens group their boxes (by `data-mokuhyo` or
// by the heading's prefix) behind a navigation column; the own-data,
// customer and advisor screens show one box page per entry; the monthly
// screen switches between its two faces. Each screen's pages are also
// listed beneath its left-bar item. No box is moved: boxes are hidden,
// shown and ordered by grid order, so the scripts that fill them keep
// working.
(function () {
  'use strict';

  const { whenScreenShown } = window.torvanel.dom;

  const GROUPED = {
    settings: {
      title: '設定', fallback: 'appli', key: 'torvanel_settei_group',
      groups: [
        { id: 'kimeru', name: '決める', prefixes: [] },
        { id: 'mokuhyo', name: '目標の逆算', prefixes: [] },
        { id: 'tachii', name: '戦略の決定', prefixes: ['戦略の決定', 'ペルソナ'] },
        { id: 'sosa', name: 'パソコンの設定', prefixes: ['パソコンを点けたら自動で立ち上げる', '送信のキー', '文字の設定', '配色の切り替え'] },
        { id: 'appli', name: 'アカウント', prefixes: ['事業者の情報', '規約とプライバシー', 'ヘルプを表示'] },
        { id: 'shokai', name: 'パートナー制度', prefixes: ['あなたの紹介リンク', '紹介した人'] },
      ],
      // the 自社情報設定 pages, in list order, made of kimeru and mokuhyo boxes by their order
      pages: [
        { id: 'p1', name: '目標を決める', heading: '戦略の決定', group: 'kimeru', orders: [0, 11, 12, 13, 14, 15, 16] },
        { id: 'p3', name: 'DIVUV 逆算ワークシート', heading: '戦略の決定', group: 'mokuhyo', orders: [21] },
        { id: 'p2', name: '目標設定の思考ツール', heading: '戦略の決定', group: 'mokuhyo', orders: [22] },
        { id: 'p4', name: '税のつみたて（毎月よけておく分）', heading: '戦略の決定', group: 'mokuhyo', orders: [23] },
        { id: 'p5', name: '人生の時間割', heading: '戦略の決定', group: 'mokuhyo', orders: [24] },
        { id: 'p6', name: '4 : 2 : 2 : 2 の仕分け', heading: '仕分け', group: 'kimeru', orders: [17, 18] },
      ],
      dropped: ['kimeru', 'mokuhyo', 'tachii'],
      lists: [
        { subKey: 'jisha-joho', pages: true },
        { subKey: 'settings', ids: ['sosa', 'appli'], onlyWhile: true },
      ],
      band: true,
    },
    bunseki: {
      title: 'お金・分析', fallback: 'ima', key: 'torvanel_bunseki_group',
      groups: [
        { id: 'ima', name: '現在位置', prefixes: [] },
        { id: 'idou', name: '移動平均', prefixes: [] },
        { id: 'divuv', name: 'DIVUV', prefixes: [] },
        { id: 'hyakuen', name: '100円損益', prefixes: [] },
        { id: 'guinness', name: '粗利のギネス', prefixes: [] },
      ],
      pages: [],
      dropped: [],
      lists: [{ subKey: null, ids: ['ima', 'idou', 'divuv', 'hyakuen', 'guinness'] }],
      band: false,
    },
  };

  // Boxes of these pages are the screen's cards and sections marked
  // `data-page="ID"` (or carrying the id itself).
  const ONE_BOX = {
    jisha: [
      { id: 'sample', name: 'サンプルデータについて' },
      { id: 'mf', name: 'マネーフォワードとの連携' },
      { id: 'freee', name: 'freee との連携（準備中）', grey: true },
      { id: 'stripe', name: 'Stripe との連携' },
      { id: 'utage', name: 'UTAGE との連携' },
      { id: 'csv', name: 'CSV取り込み' },
    ],
    kokyaku: [
      { id: 'status10', name: 'お客さまを5つに分ける' },
      { id: 'xray', name: '顧客レントゲン' },
      { id: 'trend', name: '顧客の推移' },
      { id: 'bubble', name: 'バブルチャート' },
      { id: 'persona', name: 'ペルソナ設定' },
    ],
    sanbo: [
      { id: 'sanbo-main', name: '相談する' },
      { id: 'aitsunagu', name: 'お使いのAI' },
    ],
  };
  // A screen that lists its pages in a column of its own as well: its buttons
  // open the same page as the left bar's entries, by the page id they carry.
  const IN_SCREEN = { jisha: { buttons: '.jisha-nav-i', id: 'jishaPage' } };
  const GETSUJI = { key: 'torvanel_getsuji_bucket', faces: [{ id: 'kessan', name: '月次決算' }, { id: 'ima', name: '今月' }] };

  const FIT_AFTER_BUILD_MS = 250;

  function read(key) { try { return localStorage.getItem(key); } catch (e) { return null; } }
  function write(key, value) { try { localStorage.setItem(key, value); } catch (e) { /* held in memory */ } }
  function guarded(step) { try { step(); } catch (e) { console.error(e); } }
  function screenEl(key) { return document.querySelector('.screen[data-screen="' + key + '"]'); }
  function shown(key) { const s = screenEl(key); return !!(s && s.classList.contains('active')); }
  function make(tag, cls, text) {
    const node = document.createElement(tag);
    if (cls) node.className = cls;
    if (text !== undefined) node.textContent = text;
    return node;
  }
  function scrollTop() { const main = document.querySelector('.main'); if (main) main.scrollTop = 0; }
  function fitLabels(root) { if (typeof window.__fitLabels === 'function') window.__fitLabels(root); }
  function fitLabelsAll() { if (typeof window.__fitLabelsAll === 'function') window.__fitLabelsAll(); }
  function goTo(screen) { if (!shown(screen) && typeof window.goto === 'function') window.goto(screen); }

  // ---- plain rules: which box goes where ----

  function headingOf(box) {
    const h = box.querySelector('.bh .bt') || box.querySelector('h4, h3, h5');
    return h ? h.textContent.replace(/\s+/g, ' ').trim() : '';
  }
  function groupOf(box, config) {
    if (box.dataset.mokuhyo) return box.dataset.mokuhyo;
    const heading = headingOf(box);
    const hit = config.groups.find(function (g) {
      return g.prefixes.some(function (p) { return heading.indexOf(p) === 0; });
    });
    return hit ? hit.id : config.fallback;
  }
  function orderOf(box, position) {
    const n = parseInt(box.dataset.mokuhyoOrder, 10);
    return Number.isFinite(n) ? n : 1000 + position;
  }
  function isBox(node) {
    if (node.dataset.snavSkip === '1') return false;
    return node.hasAttribute('data-mokuhyo') || (node.tagName === 'DIV' && (node.classList.contains('card') || node.classList.contains('bsec')));
  }
  function pageOf(group, order, config) {
    const page = config.pages.find(function (p) { return p.group === group && p.orders.indexOf(order) >= 0; });
    return page ? page.id : group;
  }

  // ---- the lists beneath the left-bar items ----

  const subs = {};   // by list key: {screen, item, list, entries, onlyWhile, open}
  const hand = {};   // by list key: the open state a click chose, once there is one
  const current = {}; // by screen: the open group, page or face

  function listOpen(key) {
    const s = subs[key];
    if (hand[key] !== undefined) return hand[key];
    if (!shown(s.screen)) return false;
    return !s.onlyWhile || s.entries.some(function (e) { return e.id === current[s.screen]; });
  }

  function syncAll() {
    Object.keys(subs).forEach(function (key) {
      const s = subs[key];
      const open = listOpen(key);
      s.list.hidden = !open;
      s.item.classList.toggle('sub-open', open);
      s.list.querySelectorAll('.ssub-i').forEach(function (line) {
        line.classList.toggle('on', shown(s.screen) && line.dataset.subId === current[s.screen]);
      });
    });
    // an item without a list of its own that points to a group is current while that group is open
    document.querySelectorAll('.side .sitem[data-snav]:not([data-sub-key])').forEach(function (item) {
      item.classList.toggle('on', shown(item.dataset.goto) && current[item.dataset.goto] === item.dataset.snav);
    });
  }

  // entries: [{id, name, heading, grey}]; options: {item, onlyWhile, open(id)}
  function sideSub(screen, entries, options) {
    const item = options.item || document.querySelector('.side .sitem[data-goto="' + screen + '"]:not([data-snav])');
    if (!item) return null;
    const key = item.dataset.subKey || screen;
    if (subs[key]) subs[key].list.remove();
    const list = make('div', 'ssub');
    list.dataset.subFor = key;
    let heading = null;
    entries.forEach(function (entry) {
      if (entry.heading && entry.heading !== heading) {
        heading = entry.heading;
        const first = entry;
        const line = make('div', 'ssub-h', heading);
        line.addEventListener('click', function () { goTo(screen); options.open(first.id); });
        list.appendChild(line);
      }
      const line = make('div', 'ssub-i' + (entry.grey ? ' grey' : ''), entry.name);
      line.dataset.subId = entry.id;
      if (entry.grey) line.setAttribute('aria-disabled', 'true');
      line.addEventListener('click', function () {
        if (entry.grey) return;
        goTo(screen);
        options.open(entry.id);
      });
      list.appendChild(line);
    });
    item.after(list);
    if (!item.querySelector('.schev')) item.insertBefore(make('span', 'schev'), item.querySelector('.sdot'));
    if (!item.dataset.subWired) {
      item.dataset.subWired = '1';
      // The item still leads to its screen (and group); on the page it
      // leads to, a click folds or unfolds the list, elsewhere it opens it.
      item.addEventListener('click', function () {
        const here = shown(screen) && (!item.dataset.snav || current[screen] === item.dataset.snav);
        hand[key] = here ? !listOpen(key) : true;
        syncAll();
      });
    }
    subs[key] = { screen: screen, item: item, list: list, entries: entries, onlyWhile: !!options.onlyWhile };
    syncAll();
    return list;
  }

  // ---- grouped screens (settings, analysis) ----

  function buildGrouped(screen, config) {
    const root = screenEl(screen);
    if (!root || root.dataset.snavBuilt) return;
    const boxes = Array.prototype.slice.call(root.children).filter(isBox);
    const counts = {};
    boxes.forEach(function (box, position) {
      const order = orderOf(box, position);
      const group = pageOf(groupOf(box, config), order, config);
      box.dataset.snavGroup = group;
      box.style.order = String(order);
      counts[group] = (counts[group] || 0) + 1;
    });
    config.dropped.forEach(function (g) { delete counts[g]; });

    const choices = config.pages.concat(config.groups).filter(function (g) { return counts[g.id] > 0; });
    const nameOf = function (id) {
      const hit = config.pages.concat(config.groups).find(function (g) { return g.id === id; });
      return hit ? hit.name : id;
    };

    const nav = make('nav', 'snav');
    nav.appendChild(make('div', 'snav-t', config.title));
    choices.forEach(function (g) {
      const line = make('button', 'snav-i', g.name);
      line.type = 'button';
      line.dataset.snavId = g.id;
      line.addEventListener('click', function () { show(g.id); });
      nav.appendChild(line);
    });
    const head = make('div', 'snav-head');
    root.insertBefore(head, root.firstChild);
    root.insertBefore(nav, head);
    root.dataset.snavBuilt = '1';
    root.classList.add('has-snav');
    const band = config.band ? root.querySelector('#pane-common') : null;

    function fit() {
      if (!root.classList.contains('active')) return;
      const style = getComputedStyle(root);
      const columns = Math.max(1, style.gridTemplateColumns.split(' ').filter(Boolean).length - 1);
      const count = Array.prototype.filter.call(root.children, function (c) {
        return c !== nav && c.tagName !== 'STYLE' && c.tagName !== 'SCRIPT' && getComputedStyle(c).display !== 'none';
      }).length;
      nav.style.gridRow = 'span ' + Math.max(1, Math.ceil(count / columns));
      fitLabels(root);
    }

    function show(id) {
      boxes.forEach(function (box) { box.classList.toggle('snav-off', box.dataset.snavGroup !== id); });
      if (band) band.classList.toggle('snav-off', !/^p[1-6]$/.test(id));
      nav.querySelectorAll('.snav-i').forEach(function (line) { line.classList.toggle('on', line.dataset.snavId === id); });
      head.textContent = config.title + '　─　' + nameOf(id);
      current[screen] = id;
      window.__snavCur[screen] = id;
      write(config.key, id);
      syncAll();
      fit();
    }

    config.lists.forEach(function (l) {
      const entries = l.pages
        ? config.pages.filter(function (p) { return counts[p.id] > 0; })
        : config.groups.filter(function (g) { return l.ids.indexOf(g.id) >= 0 && counts[g.id] > 0; });
      const item = l.subKey ? document.querySelector('.side .sitem[data-sub-key="' + l.subKey + '"]') : null;
      sideSub(screen, entries, { item: item, onlyWhile: l.onlyWhile || l.pages, open: show });
    });

    window.__snavShow[screen] = show;
    window.__snavFit[screen] = fit;
    const remembered = read(config.key);
    if (remembered && counts[remembered] > 0) show(remembered);
    else show(choices.length > 0 ? choices[0].id : config.fallback);
  }

  // ---- one-box pages (own data, customers, advisor) ----

  // A page's boxes: the screen's children that name it (or carry its id), and
  // the page holders deeper in the screen that name it.
  function ownedBy(entry, root) {
    return Array.prototype.slice.call(root.querySelectorAll('[data-page="' + entry.id + '"], :scope > #' + CSS.escape(entry.id)));
  }

  function buildOneBox(screen, entries) {
    const root = screenEl(screen);
    if (!root || root.dataset.pagesBuilt) return;
    root.dataset.pagesBuilt = '1';
    const direct = Array.prototype.slice.call(root.children).filter(function (c) {
      return (c.matches('.card, section, .bsec, [data-page]')) && !c.hidden;
    });
    const deeper = Array.prototype.filter.call(root.querySelectorAll('[data-page]'), function (c) { return c.parentElement !== root; });
    const boxes = direct.concat(deeper);
    const column = IN_SCREEN[screen];
    const buttons = column ? Array.prototype.slice.call(root.querySelectorAll(column.buttons)) : [];
    function open(id) {
      const entry = entries.find(function (e) { return e.id === id && !e.grey; });
      if (!entry) return;
      const mine = ownedBy(entry, root);
      // a screen whose boxes name no page yet keeps showing them all
      const paged = entries.some(function (e) { return ownedBy(e, root).length > 0; });
      boxes.forEach(function (box) { box.classList.toggle('snav-off', paged && mine.indexOf(box) < 0); });
      buttons.forEach(function (b) { b.classList.toggle('on', b.dataset[column.id] === id); });
      current[screen] = id;
      window.__snavCur[screen] = id;
      if (screen === 'sanbo') {
        root.setAttribute('data-ai-pane', id);
        if (id === 'aitsunagu' && typeof window.__aidokuRefresh === 'function') guarded(window.__aidokuRefresh);
      }
      syncAll();
      scrollTop();
      fitLabels(root);
    }
    buttons.forEach(function (b) {
      b.addEventListener('click', function () { if (!b.disabled) open(b.dataset[column.id]); });
    });
    const first = entries[0].id;
    window.__pageNav[screen] = { show: open, reset: function () { open(first); } };
    sideSub(screen, entries, { open: open });
    open(first);
  }

  // ---- the monthly screen's two faces ----

  function buildGetsuji() {
    const root = screenEl('getsuji');
    if (!root || root.dataset.pagesBuilt) return;
    root.dataset.pagesBuilt = '1';
    function face(id) {
      root.setAttribute('data-getsuji-cur', id);
      write(GETSUJI.key, id);
      current.getsuji = id;
      window.__snavCur.getsuji = id;
      syncAll();
      scrollTop();
    }
    const item = document.querySelector('.side .sitem[data-sub-key="getsuji"]');
    sideSub('getsuji', GETSUJI.faces, { item: item, open: face });
    window.__pageNav.getsuji = { show: face, reset: function () { /* the face chosen last holds */ } };
    face(read(GETSUJI.key) === 'ima' ? 'ima' : 'kessan');
  }

  // ---- start ----

  // A screen's menus are built when it is first shown or once the first
  // screen is painted: only the start screen's are built before that paint.
  function buildWhenShown(screen, build) {
    whenScreenShown(screen, function () { guarded(build); });
  }

  function onReady() {
    Object.keys(GROUPED).forEach(function (screen) { buildWhenShown(screen, function () { buildGrouped(screen, GROUPED[screen]); }); });
    Object.keys(ONE_BOX).forEach(function (screen) { buildWhenShown(screen, function () { buildOneBox(screen, ONE_BOX[screen]); }); });
    buildWhenShown('getsuji', buildGetsuji);
    document.addEventListener('torvanel:screen', syncAll);
    const watch = new MutationObserver(syncAll);
    document.querySelectorAll('.screen').forEach(function (s) { watch.observe(s, { attributes: true, attributeFilter: ['class'] }); });
    const refitAll = function () {
      Object.keys(window.__snavFit).forEach(function (k) { guarded(window.__snavFit[k]); });
      guarded(fitLabelsAll);
    };
    window.addEventListener('resize', refitAll);
    setTimeout(refitAll, FIT_AFTER_BUILD_MS);
  }

  window.__snavShow = window.__snavShow || {};
  window.__snavCur = window.__snavCur || {};
  window.__snavFit = window.__snavFit || {};
  window.__pageNav = window.__pageNav || {};
  window.__sideSub = sideSub;
  window.__sideSubs = subs;
  window.__sideSyncAll = syncAll;

  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', onReady);
  else onReady();
})();
