// Side menus: which group opens at start, where a box without a group
// goes, the settings band on the goal pages only, the left-bar lists and
// the hand's choice on them, the greyed entry and the monthly face; and
// every entry of the left-bar lists, on an empty database and with the
// sample installed.
import assert from 'node:assert/strict';
import { describe, it, before, after, afterEach } from 'node:test';
import { callProgram, withProgram } from './harness.mjs';

const seed = (entries) => (page) => page.addInitScript((e) => {
  if (sessionStorage.getItem('seeded')) return;
  for (const [k, v] of Object.entries(e)) localStorage.setItem(k, v);
  sessionStorage.setItem('seeded', '1');
}, entries);

// A box whose heading matches no group, put into two screens before they are built.
const strayBoxes = (page) => page.addInitScript(() => {
  document.addEventListener('DOMContentLoaded', () => {
    for (const screen of ['settings', 'bunseki']) {
      const box = document.createElement('div');
      box.className = 'bsec';
      box.id = 'stray-' + screen;
      box.innerHTML = '<div class="bh"><span class="bt">どこにも当たらない見出し</span></div><div class="bb">中身</div>';
      document.querySelector(`.screen[data-screen="${screen}"]`).appendChild(box);
    }
  });
});

const open = (page, screen) => page.evaluate((s) => window.__snavCur[s], screen);
const listShown = (page, key) => page.evaluate((k) => !document.querySelector(`.ssub[data-sub-for="${k}"]`).hidden, key);

describe('the side menus', () => {
  const env = withProgram({ before, after, afterEach });

  it('opens the remembered group while it has boxes, else the first group that has some', async () => {
    const cases = [
      [{}, 'p1', 'ima'],
      [{ torvanel_settei_group: 'p4', torvanel_bunseki_group: 'ima' }, 'p4', 'ima'],
      [{ torvanel_settei_group: 'sosa' }, 'sosa', 'ima'],
      [{ torvanel_settei_group: 'tsunagu', torvanel_bunseki_group: 'kako' }, 'p1', 'ima'],  // ids of an older page
      [{ torvanel_settei_group: 'kimeru' }, 'p1', 'ima'],  // a group whose boxes became pages
      [{ torvanel_settei_group: 'shokai', torvanel_bunseki_group: 'guinness' }, 'shokai', 'guinness'],
    ];
    for (const [stored, settings, bunseki] of cases) {
      const page = await env.openPage('/#settings', seed(stored));
      assert.deepEqual([await open(page, 'settings'), await open(page, 'bunseki')], [settings, bunseki], JSON.stringify(stored));
      assert.equal(await page.evaluate(() => localStorage.getItem('torvanel_settei_group')), settings);
      await page.close();
    }
  });

  it('puts a box that matches no heading in the fallback group, and it never disappears', async () => {
    const page = await env.openPage('/#settings', strayBoxes);
    const groups = await page.$$eval('.screen[data-screen="settings"] .snav-i', (all) => all.map((e) => e.dataset.snavId));
    const seen = [];
    for (const id of groups) {
      await page.evaluate((g) => window.__snavShow.settings(g), id);
      if (await page.isVisible('#stray-settings')) seen.push([id, await page.textContent('.screen[data-screen="settings"] .snav-head')]);
    }
    assert.deepEqual(seen, [['appli', '設定　─　アカウント']]);
    await page.evaluate(() => window.__goto('bunseki'));
    assert.equal(await page.isVisible('#stray-bunseki'), true, 'the analysis screen opens on 現在位置');
    assert.equal(await page.textContent('.screen[data-screen="bunseki"] .snav-head'), 'お金・分析　─　現在位置');
  });

  it('shows the settings band on the goal pages only, opened from the left bar', async () => {
    const page = await env.openPage('/#settings');
    assert.equal(await page.isVisible('#pane-common'), true, 'p1');
    await page.click('.side .sitem[data-sub-key="settings"]');
    await page.click('.ssub[data-sub-for="settings"] .ssub-i[data-sub-id="sosa"]');
    assert.equal(await page.isVisible('#pane-common'), false);
    assert.equal(await page.isVisible('#set-haishoku'), true);
    assert.equal(await page.textContent('.screen[data-screen="settings"] .snav-head'), '設定　─　パソコンの設定');
    await page.click('.side .sitem[data-sub-key="jisha-joho"]');
    await page.click('.ssub[data-sub-for="jisha-joho"] .ssub-i[data-sub-id="p3"]');
    assert.equal(await page.isVisible('#pane-common'), true);
    assert.equal(await page.isVisible('#divuv'), true);
    assert.equal(await page.isVisible('#set-haishoku'), false);
    assert.equal(await page.isVisible('#k-gross'), false, 'the p1 boxes are hidden');
    assert.equal(await page.textContent('.screen[data-screen="settings"] .snav-head'), '設定　─　DIVUV 逆算ワークシート');
    assert.deepEqual(await page.$$eval('.ssub .ssub-i.on', (all) => all.map((e) => e.dataset.subId)), ['p3']);
  });

  it('lists the pages under 自社情報設定 with their headings', async () => {
    const page = await env.openPage('/#settings');
    assert.deepEqual(await page.$$eval('.ssub[data-sub-for="jisha-joho"] > *', (all) => all.map((e) => e.textContent)),
      ['戦略の決定', '目標を決める', 'DIVUV 逆算ワークシート', '目標設定の思考ツール', '税のつみたて（毎月よけておく分）', '人生の時間割',
        '仕分け', '4 : 2 : 2 : 2 の仕分け']);
    await page.click('.ssub[data-sub-for="jisha-joho"] .ssub-h >> text=仕分け');
    assert.equal(await open(page, 'settings'), 'p6');
    assert.equal(await page.isVisible('#w1y'), true);
  });

  it('keeps a left-bar list closed by hand closed when its screen opens again', async () => {
    const page = await env.openPage('/#settings');
    assert.deepEqual([await listShown(page, 'jisha-joho'), await listShown(page, 'settings')], [true, false]);
    await page.click('.side .sitem[data-sub-key="jisha-joho"]');
    assert.equal(await listShown(page, 'jisha-joho'), false);
    assert.deepEqual(await page.evaluate(() => [...document.querySelectorAll('.screen.active')].map((s) => s.dataset.screen)), ['settings'],
      'on the page it leads to, the item folds its list and stays');
    await page.evaluate(() => window.__goto('bunseki'));
    await page.evaluate(() => window.__goto('settings'));
    await page.evaluate(() => window.__snavShow.settings('p2'));
    assert.equal(await listShown(page, 'jisha-joho'), false);
    await page.click('.side .sitem[data-sub-key="jisha-joho"]');
    assert.equal(await listShown(page, 'jisha-joho'), true);
    await page.evaluate(() => window.__goto('kokyaku'));
    assert.equal(await listShown(page, 'jisha-joho'), true, 'opened by hand, it stays open elsewhere');
  });

  it('does nothing for the greyed entry', async () => {
    const page = await env.openPage('/#bunseki');
    await page.click('.side .sitem[data-goto="jisha"]');
    await page.click('.ssub[data-sub-for="jisha"] .ssub-i[data-sub-id="stripe"]');
    assert.equal(await open(page, 'jisha'), 'stripe');
    const before = await page.evaluate(() => [location.hash, document.querySelector('.side').innerHTML]);
    await page.click('.ssub[data-sub-for="jisha"] .ssub-i[data-sub-id="freee"]');
    assert.equal(await open(page, 'jisha'), 'stripe');
    assert.deepEqual(await page.evaluate(() => [location.hash, document.querySelector('.side').innerHTML]), before);
    assert.deepEqual(page.errors, []);
  });

  it('opens the monthly face chosen last after a restart', async () => {
    let page = await env.openPage('/#getsuji');
    assert.equal(await page.getAttribute('.screen[data-screen="getsuji"]', 'data-getsuji-cur'), 'kessan');
    await page.click('.ssub[data-sub-for="getsuji"] .ssub-i[data-sub-id="ima"]');
    await page.reload();
    assert.equal(await page.getAttribute('.screen[data-screen="getsuji"]', 'data-getsuji-cur'), 'ima');
    assert.equal(await page.getAttribute('.ssub[data-sub-for="getsuji"] .ssub-i.on', 'data-sub-id'), 'ima');
  });
  it('fits each label column to its widest label, within 280 px and 70 % of its box', async () => {
    const page = await env.openPage('/#settings', (p) => p.addInitScript(() => {
      document.addEventListener('DOMContentLoaded', () => {
        for (const [id, label] of [['fit-short', '短い'], ['fit-long', '長い名前'.repeat(30)]]) {
          const box = document.createElement('div');
          box.className = 'card';
          box.id = id;
          box.dataset.mokuhyo = 'kimeru';
          box.dataset.mokuhyoOrder = '16';
          box.innerHTML = `<div class="bb"><div class="mrow"><span class="mlab">${label}</span><span class="mval"><b>1</b></span></div></div>`;
          document.querySelector('.screen[data-screen="settings"]').appendChild(box);
        }
      });
    }));
    const fitted = () => page.evaluate(() => {
      window.__fitLabels(document.querySelector('.screen[data-screen="settings"]'));
      return ['fit-short', 'fit-long'].map((id) => {
        const box = document.getElementById(id);
        return [box.style.getPropertyValue('--blab'), box.classList.contains('lab-wrap'), Math.floor(box.getBoundingClientRect().width * 0.7) + 'px'];
      });
    });
    const first = await fitted();
    assert.deepEqual(first.map((f) => f.slice(0, 2)), [['280px', false], [first[1][2], true]]);
    assert.deepEqual(await fitted(), first, 'a second fit measures the labels, not the widened column');
    await page.setViewportSize({ width: 900, height: 800 });
    const narrow = await fitted();
    assert.deepEqual(narrow[1].slice(0, 2), [narrow[1][2], true]);
    assert.ok(parseInt(narrow[1][0], 10) < parseInt(first[1][0], 10));
  });
});

// The headings of the boxes the main column shows, in document order.
const boxesShown = (page) => page.evaluate(() => [...document.querySelectorAll('.screen.active :is(.bsec, .card)')]
  .filter((b) => !b.parentElement.closest('.bsec, .card') && b.checkVisibility())
  .map((b) => b.querySelector('.bh .bt, .card-h').textContent.trim()));
const marked = (page) => page.$$eval('.ssub .ssub-i.on', (all) => all.map((e) => e.dataset.subId));
const activeScreen = (page) => page.$$eval('.screen.active', (all) => all.map((s) => s.dataset.screen));
const settingsHead = (page) => page.textContent('.screen[data-screen="settings"] .snav-head');

const KOKYAKU = [
  ['status10', 'お客さまを5つに分ける'], ['xray', '顧客レントゲン'], ['trend', '顧客の推移'],
  ['bubble', 'バブルチャート'], ['persona', 'ペルソナ'],
];
const JISHA = [
  ['mf', ['マネーフォワードとの連携']],
  ['stripe', ['Stripe をつなぐ']],
  ['utage', ['UTAGE をつなぐ', 'UTAGE 売上一覧 CSV の取り込み', '取り込みと原典の突き合わせ']],
  ['csv', ['CSV取り込み']],
  ['sample', ['サンプルデータ', '取り込むデータの一覧']],
];
const JISHA_JOHO = [
  ['p3', 'DIVUV 逆算ワークシート'], ['p2', '目標設定の思考ツール'], ['p4', '税のつみたて（毎月よけておく分）'],
  ['p5', '人生の時間割'], ['p6', '4 : 2 : 2 : 2 の仕分け'], ['p1', '目標を決める'],
];

for (const [state, sampled] of [['empty', false], ['sample', true]]) {
  describe(`the left-bar lists (${state})`, () => {
    const env = withProgram({ before, after, afterEach });
    if (sampled) before(() => callProgram(env.program, 'sample_data_install'));
    const openIn = async (path) => {
      const page = await env.openPage(path);
      await page.waitForFunction((s) => window.__DS && window.__DS.state === s, state);
      return page;
    };

    it('shows the box each entry of 顧客の計器 names, and the door band alone for the gauges without customers', async () => {
      const page = await openIn('/#bunseki');
      if (!sampled) await page.waitForSelector('.screen[data-screen="kokyaku"] .fillin:not([hidden])', { state: 'attached' });
      await page.click('.side .sitem[data-goto="kokyaku"]');
      for (const [id, heading] of KOKYAKU) {
        await page.click(`.ssub[data-sub-for="kokyaku"] .ssub-i[data-sub-id="${id}"]`);
        assert.deepEqual(await activeScreen(page), ['kokyaku'], id);
        assert.deepEqual(await boxesShown(page), sampled || id === 'persona' ? [heading] : [], id);
        assert.equal(await page.isVisible('.screen[data-screen="kokyaku"] .fillin'), !sampled, id);
        assert.deepEqual(await marked(page), [id]);
      }
      assert.deepEqual(page.errors, []);
    });

    it('opens the card of each 自社データにする entry, the same one as the screen\'s own column, and marks it in both', async () => {
      const page = await openIn('/#kokyaku');
      await page.click('.side .sitem[data-goto="jisha"]');
      assert.deepEqual(await boxesShown(page), JISHA.at(-1)[1], 'the first page');
      const inScreen = () => page.$$eval('.jisha-nav-i.on', (all) => all.map((e) => e.dataset.jishaPage));
      for (const via of ['.ssub[data-sub-for="jisha"] .ssub-i[data-sub-id="ID"]', '.jisha-nav-i[data-jisha-page="ID"]']) {
        for (const [id, boxes] of JISHA) {
          await page.click(via.replace('ID', id));
          assert.deepEqual(await boxesShown(page), boxes, via + ' ' + id);
          assert.deepEqual([await marked(page), await inScreen()], [[id], [id]], via + ' ' + id);
        }
      }
      assert.deepEqual(page.errors, []);
    });

    it('leads 自社情報設定 and 設定 to their settings groups, and each entry to its page', async () => {
      const page = await openIn('/#kokyaku');
      await page.click('.side .sitem[data-sub-key="jisha-joho"]');
      assert.deepEqual(await activeScreen(page), ['settings']);
      assert.equal(await settingsHead(page), '設定　─　目標を決める');
      assert.deepEqual(await marked(page), ['p1']);
      assert.equal(await listShown(page, 'jisha-joho'), true);
      for (const [id, name] of JISHA_JOHO) {
        await page.click(`.ssub[data-sub-for="jisha-joho"] .ssub-i[data-sub-id="${id}"]`);
        assert.equal(await settingsHead(page), '設定　─　' + name, id);
        assert.deepEqual(await marked(page), [id], id);
      }
      await page.evaluate(() => window.__goto('bunseki'));
      await page.click('.side .sitem[data-sub-key="settings"]');
      assert.deepEqual(await activeScreen(page), ['settings']);
      assert.equal(await settingsHead(page), '設定　─　パソコンの設定');
      assert.equal(await listShown(page, 'settings'), true);
      await page.click('.ssub[data-sub-for="settings"] .ssub-i[data-sub-id="appli"]');
      assert.equal(await settingsHead(page), '設定　─　アカウント');
      assert.deepEqual(await page.$$eval('.side .sitem.on', (all) => all.map((e) => e.textContent)), []);
    });

    it('shows the two partner-program boxes under パートナー制度', async () => {
      const page = await openIn('/#kokyaku');
      await page.click('.side .sitem[data-snav="shokai"]');
      assert.deepEqual(await activeScreen(page), ['settings']);
      assert.equal(await settingsHead(page), '設定　─　パートナー制度');
      assert.deepEqual(await boxesShown(page), ['あなたの紹介リンク', '紹介した人']);
      assert.deepEqual(await page.$$eval('.side .sitem.on', (all) => all.map((e) => e.textContent)), ['パートナー制度']);
      assert.deepEqual(await page.$$eval('.screen[data-screen="settings"] .bsec:not(.snav-off) .bu', (all) => all.map((e) => e.textContent)),
        ['この URL から入った人が、あなたの紹介になります', '名前は、相手が名乗ることを許したときだけ出ます']);
      assert.equal(await page.getAttribute('#sk-url-set', 'readonly'), '');
      assert.match(await page.inputValue('#sk-url-set'), /^https:\/\/\S+example\S+$/);
      assert.equal(await page.textContent('#sk-copy-set'), 'コピー');
      assert.equal(await page.isVisible('.sk-linkrow #sk-url-set + #sk-copy-set'), true);
      assert.deepEqual(await page.$$eval('.screen[data-screen="settings"] .bsec:not(.snav-off) .hint', (all) => all.map((e) => e.textContent)), [
        '紹介の仕組みは、これから足していきます。いまは見本の URL です。',
        'まだ紹介した方はいません。上の URL から入った人が、ここに載ります。',
      ]);
      assert.deepEqual(page.errors, []);
    });
  });
}

// ---- every entry of every left-bar list, in every data state ----

// The owner's own customers, products and purchases, brought in through the
// CSV commands the own-data screen calls, from the files it offers as samples.
async function importOwnCsv(program) {
  for (const [kind, command] of [['customer', 'csv_import_customer_bytes'], ['product', 'csv_import_product_bytes'],
    ['customer_month', 'csv_import_customer_month_bytes']]) {
    const text = await callProgram(program, 'csv_sample_get', { kind });
    const bytes = [...Buffer.from(text, 'utf8')];
    await callProgram(program, command, { filename: kind + '.csv', bytes, source: null, dryRun: false });
  }
}

// The side bar's own entries, as the page lists them: each item, then the
// lines of the list beneath it (list headings and entries).
const sideEntries = (page) => page.evaluate(() => {
  const out = [];
  document.querySelectorAll('.side .sitem').forEach((item, i) => {
    out.push({ item: i, line: null, kind: 'item', name: item.querySelector('span').textContent.trim() });
    const list = item.nextElementSibling?.classList.contains('ssub') ? item.nextElementSibling : null;
    [...(list?.children || [])].forEach((line, j) => out.push({
      item: i, line: j, kind: line.classList.contains('ssub-h') ? 'heading' : line.classList.contains('grey') ? 'grey' : 'entry',
      name: line.textContent.trim(),
      // a list heading opens the entry under it
      opens: line.classList.contains('ssub-h') ? line.nextElementSibling.textContent.trim() : null,
    }));
  });
  return out;
});

// What the main column shows after a click: the active screen, the marked
// lines of the left bar, and the headings in view (the screen's heading line
// and the shown boxes' titles, without the glossary marks' letters), and
// whether the screen shows its door band alone.
const mainShows = (page) => page.evaluate(() => {
  const screen = document.querySelector('.screen.active');
  const main = document.querySelector('.main').getBoundingClientRect();
  const inView = (el) => { const r = el.getBoundingClientRect(); return r.bottom > main.top && r.top < main.bottom; };
  const text = (el) => {
    const copy = el.cloneNode(true);
    copy.querySelectorAll('.tm > i').forEach((i) => i.remove());
    return copy.textContent.replace(/\s+/g, ' ').trim();
  };
  const headings = [...screen.querySelectorAll('.snav-head, .bh .bt, .card-h, h1, h2, h3, h4')]
    .filter((h) => h.checkVisibility() && !h.closest('.snav, .jisha-nav') && inView(h)).map(text);
  const boxes = [...screen.querySelectorAll(':scope > :is(.bsec, .card), [data-page]')].filter((b) => b.checkVisibility());
  const band = screen.querySelector(':scope > .fillin');
  return {
    screen: screen.dataset.screen,
    marked: [...document.querySelectorAll('.side .ssub-i.on')].map((l) => l.textContent.trim()),
    headings,
    bandAlone: !!band && band.checkVisibility() && boxes.length === 0 &&
      document.documentElement.classList.contains('ds-no-' + screen.dataset.screen),
    shown: [...screen.querySelectorAll('*')].filter((e) => e.checkVisibility()).length,
  };
});

// Pages whose boxes carry no heading with the entry's name: what shows them.
const SHOWN_BY = {
  相談する: '#sb-input',                 // the consultation area
  AI講座: '#aikoza-open',               // the course screen's one section
  月次決算: '#gj-haibun-card',           // the face of last month closed, under a heading of its month
};

// The entry's name, or its page's heading, in view: the same words, or one
// beginning the other by four characters or more ("ペルソナ設定" and "ペルソナ").
function names(heading, name) {
  const common = [...heading].findIndex((c, k) => c !== name[k]);
  const shared = common < 0 ? heading.length : common;
  return heading.includes(name) || (shared >= 4 && (shared === heading.length || name.startsWith(heading.slice(0, shared))));
}

const DATA_STATES = [
  ['empty', null],
  ['sample', (program) => callProgram(program, 'sample_data_install')],
  ['own', importOwnCsv],
];

for (const [state, prepare] of DATA_STATES) {
  describe(`every left-bar entry (${state})`, () => {
    const env = withProgram({ before, after, afterEach });
    if (prepare) before(() => prepare(env.program));

    it('shows, for each entry, the page it names', async () => {
      const page = await env.openPage('/#sanbo');
      await page.waitForFunction((s) => window.__DS && window.__DS.state === s, state);
      const entries = await sideEntries(page);
      assert.ok(entries.filter((e) => e.kind === 'entry').length >= 25, 'the lists are built');
      const click = (e) => page.evaluate(({ item, line }) => {
        const el = document.querySelectorAll('.side .sitem')[item];
        (line === null ? el : el.nextElementSibling.children[line]).click();
      }, e);
      const goto = (i) => page.evaluate((k) => document.querySelectorAll('.side .sitem')[k].dataset.goto, i);
      for (const e of entries) {
        const what = `${e.kind} ${e.name}`;
        const before = await mainShows(page);
        await click(e);
        const after = await mainShows(page);
        if (e.kind === 'grey') {
          assert.deepEqual(after, before, what + ': a greyed entry changes nothing');
          continue;
        }
        assert.equal(after.screen, await goto(e.item), what);
        // an item with a list opens its list's current entry; a list heading the entry under it
        const named = e.kind === 'heading' ? e.opens : e.kind === 'item' && after.marked.length ? after.marked[0] : e.name;
        if (e.kind !== 'item' || after.marked.length) assert.deepEqual(after.marked, [named], what + ': the entry shown is marked');
        // a gauge screen without its data shows its door band alone, whichever page is open
        if (after.bandAlone) continue;
        if (SHOWN_BY[named]) {
          assert.equal(await page.isVisible(SHOWN_BY[named]), true, what);
          continue;
        }
        assert.ok(after.headings.some((h) => names(h, named)), `${what}: "${named}" in view among ${JSON.stringify(after.headings)}`);
      }
      assert.deepEqual(page.errors, []);
    });
  });
}
