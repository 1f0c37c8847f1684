// The customer gauges screen in Debian's Chromium against the real program:
// the built-in samples outside the program, and the live boxes on a
// database of 25 made-up customers (fixtures/kokyaku25.sql).
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { join } from 'node:path';
import { describe, it, before, after, afterEach } from 'node:test';
import { fillCustomers } from './customer_fixture.mjs';
import { callsAnswered, pauseClock, until, withProgram, withoutBridge } from './harness.mjs';

const tableRows = (page, body) => page.$$eval(`#${body} tr`, (trs) => trs.map((tr) => [...tr.cells].map((c) => c.textContent)));
// The screen shows one box at a time: the left bar's entry opens it.
const showBox = (page, id) => page.click(`.ssub[data-sub-for="kokyaku"] .ssub-i[data-sub-id="${id}"]`);
// The trend's caption over the sample company's months and over the business's own.
const TREND_CAPTION = {
  sample: '見本の会社の月ごとの数字です（通販型のお店・全 25 人）。1つの顧客データを 3 つの見え方で出します。',
  own: '取り込んだ自社の月ごとの数字です。1つの顧客データを 3 つの見え方で出します。',
};

// The texts of the bubble chart as painted (boxes in the window), and the
// colour the scheme gives its secondary text.
const bubbleTexts = (page) => page.evaluate(() => {
  const probe = document.body.appendChild(document.createElement('i'));
  probe.style.color = 'var(--sub)';
  const sub = getComputedStyle(probe).color;
  probe.remove();
  const texts = [...document.querySelectorAll('#kk-bubble text')].map((t) => {
    const b = t.getBoundingClientRect();
    const kind = /・(現役|離脱)$/.test(t.textContent) ? 'label' : t.getAttribute('font-weight') === '700' ? 'count'
      : /tick/.test(t.getAttribute('class') || '') || /→$/.test(t.textContent) ? 'axis' : 'other';
    return { kind, text: t.textContent, box: { x: b.left, y: b.top, w: b.width, h: b.height }, fill: getComputedStyle(t).fill };
  });
  return { sub, texts };
});
const overlap = (a, b) => Math.min(a.x + a.w, b.x + b.w) - Math.max(a.x, b.x) > 0.5 && Math.min(a.y + a.h, b.y + b.h) - Math.max(a.y, b.y) > 0.5;

describe('the customer gauges screen outside the program', () => {
  const env = withProgram({ before, after, afterEach });

  it('keeps its samples and asks nothing', async () => {
    const calls = [];
    const page = await env.openPage('/#kokyaku', async (p) => {
      await withoutBridge(p);
      await p.clock.install();
      p.on('request', (r) => { if (r.url().includes('/ipc/')) calls.push(r.url()); });
    });
    // past the last start timer (1,400 ms): a call it made would be noted by now
    await pauseClock(page);
    await page.clock.runFor(1500);
    assert.equal(await page.evaluate(() => typeof window.__TORVANEL__), 'undefined');
    assert.deepEqual(await page.evaluate(() => window.__calls.asked), {});
    assert.deepEqual(calls, []);
    const rows = await tableRows(page, 'kk-class-body');
    assert.deepEqual(rows[0], ['1 優良', '61', '43', '104', '1,601,515']);
    assert.deepEqual(rows[5], ['合計', '144', '406', '550', '']);
    await showBox(page, 'xray');
    assert.equal(await page.isVisible('#kk-xray-sample'), true);
    await showBox(page, 'trend');
    assert.equal(await page.isVisible('#kk-trend-sample'), true);
    assert.equal(await page.$eval('#kk-trend-box .bb > .hint', (p) => p.innerText), TREND_CAPTION.sample);
    assert.equal(await page.$eval('#kk-bubble', (s) => s.childElementCount), 0);
    assert.deepEqual(page.errors, []);
  });
});

describe('the customer gauges screen without customers', () => {
  const env = withProgram({ before, after, afterEach });

  it('keeps the samples of the X-ray and trend under the empty state, and says why the chart is empty', async () => {
    const page = await env.openPage('/#kokyaku');
    // on an empty database the page-wide data state folds the boxes' bodies
    // away behind the door band; what they hold underneath is still checked
    await page.waitForSelector('#kk-bubble-note:not([hidden])', { state: 'attached' });
    assert.equal(await page.textContent('#kk-bubble-note'),
      'お客さまの取引がまだ入っていません。自社データにする › UTAGE との連携 か、サンプルデータを入れると描かれます');
    assert.equal(await page.$eval('#kk-bubble', (s) => s.childElementCount), 0);
    // the page-wide door band stands for the missing customers
    await page.waitForSelector('.fillin[data-fill="customer"]:not([hidden])');
    // the empty state's reset dashes stand over the sample's figures
    assert.deepEqual((await tableRows(page, 'kk-class-body'))[4], ['5 初回', '—', '—', '—', '—']);
    assert.equal(await page.$eval('#kk-xray-sample', (n) => n.hidden), false);
    assert.equal(await page.$eval('#kk-trend-sample', (n) => n.hidden), false);
    assert.deepEqual(page.errors, []);
    // the ask button leaves the genre for the advisor
    await page.click('.screen[data-screen="kokyaku"] .askbtn');
    await page.waitForFunction(() => window.__LAST_SCREEN === 'sanbo');
    assert.equal(await page.evaluate(() => localStorage.getItem('torvanel_sanbo_genre')), 'hito');
  });
});

describe('the customer gauges screen on 25 customers', () => {
  const env = withProgram({ before, after, afterEach });
  before(() => fillCustomers(env.program.configDir));

  const open = async (box = null) => {
    const page = await env.openPage('/#kokyaku', (p) => p.clock.install());
    // The screen reads its boxes again a moment after start; an edit made
    // before that reading has been answered would be painted over. The
    // clock is moved past every start timer, then runs on by itself, and
    // every reading they asked for is answered and painted (a list's
    // painting asks for its first customer's record at once).
    await pauseClock(page);
    await page.clock.runFor(2000);
    await page.clock.resume();
    await callsAnswered(page, 'kokyaku_');
    await page.waitForSelector('#kk-xray-live:not([hidden])', { state: 'attached' });
    await page.waitForSelector('#kk-bubble circle', { state: 'attached' });
    await page.waitForSelector('#kk-trend-live:not([hidden])', { state: 'attached' });
    if (box) await showBox(page, box);
    return page;
  };
  const invoke = (page, cmd, args = {}) => page.evaluate(([c, a]) => window.__TORVANEL__.core.invoke(c, a), [cmd, args]);

  it('shows the table of kokyaku_status10', async () => {
    const page = await open();
    const status = await invoke(page, 'kokyaku_status10');
    const fmt = (n) => n.toLocaleString('ja-JP');
    const expected = status.rows.map((r) => [r.class_label, fmt(r.active), fmt(r.lapsed), fmt(r.total),
      r.active_gross_per_person > 0 ? fmt(r.active_gross_per_person) : '─']);
    expected.push(['合計', fmt(status.totals.active), fmt(status.totals.lapsed), fmt(status.totals.total), '']);
    assert.deepEqual(await tableRows(page, 'kk-class-body'), expected);
    assert.equal(status.totals.total, 25);
    assert.equal(await page.textContent('#kk-class-sub'), `5つの区分 × 現役／離脱 ＝ 10 とおり（人数 25・${status.as_of} 時点）`);
    const fifth = status.rows[4];
    assert.ok(fifth.lapsed > 0);
    assert.equal(await page.$eval('#kk-class-body tr:nth-child(5) td:nth-child(3)', (td) => td.className), 'kk-bad');
    assert.match(await page.textContent('#kk-class-note'), new RegExp(`^「1 回買って離脱の線を越えた方」が ${fifth.lapsed} 人`));
    assert.deepEqual(page.errors, []);
  });

  it('draws one circle per group on the stated scales', async () => {
    const page = await open();
    const bubble = await invoke(page, 'kokyaku_bubble');
    const svg = await page.$eval('#kk-bubble', (s) => ({
      viewBox: s.getAttribute('viewBox'),
      circles: [...s.querySelectorAll('circle')].map((c) => ({
        cls: Number(c.dataset.class), active: c.dataset.active === '1', r: Number(c.getAttribute('r')),
        dash: c.getAttribute('stroke-dasharray'), cx: Number(c.getAttribute('cx')), cy: Number(c.getAttribute('cy')),
      })),
      dayTicks: [...s.querySelectorAll('.kk-day-tick')].map((t) => t.textContent),
    }));
    assert.equal(svg.viewBox, '0 0 800 380');
    assert.deepEqual(svg.circles.map((c) => [c.cls, c.active]), bubble.groups.map((g) => [g.class, g.active]));
    for (const c of svg.circles) assert.equal(c.dash, c.active ? null : '4 3');
    const largest = Math.max(...bubble.groups.map((g) => g.count));
    assert.equal(Math.max(...svg.circles.map((c) => c.r)), 36);
    bubble.groups.forEach((g, i) => assert.ok(Math.abs(svg.circles[i].r - (6 + 30 * Math.sqrt(g.count / largest))) < 1e-9));
    // The longest customer stays far beyond every group's average, and the
    // day axis ends at the groups' 95th percentile, not at that customer.
    const stays = bubble.groups.map((g) => g.avg_stay_days).sort((a, b) => a - b);
    const p95 = stays[Math.min(stays.length - 1, Math.floor(0.95 * stays.length))];
    const dayEnd = Math.max(p95, bubble.thresholds.stay_hi + 60, 300);
    const longest = Math.max(...bubble.customers.map((c) => c.stay_days));
    assert.ok(longest > 2 * dayEnd, `${longest} against ${dayEnd}`);
    assert.deepEqual(svg.dayTicks, ['0', String(Math.round(dayEnd / 2)), String(Math.round(dayEnd))]);
    for (const c of svg.circles) assert.ok(c.cx >= 50 && c.cx <= 780 && c.cy >= 20 && c.cy <= 330);
    assert.equal(await page.textContent('#kk-bubble-note'), `${bubble.as_of} 時点　顧客 25 人を円にしています`);
  });

  it('paints no text of the bubble chart over another, and its axis texts in the scheme\'s text colour', async () => {
    for (const scheme of ['light', 'dark']) {
      const page = await env.openPage('/#kokyaku', (p) => p.addInitScript((m) => localStorage.setItem('torvanel_haishoku', m), scheme));
      await page.waitForSelector('#kk-bubble circle', { state: 'attached' });
      await showBox(page, 'bubble');
      const { sub, texts } = await bubbleTexts(page);
      const labels = texts.filter((t) => t.kind === 'label');
      assert.ok(labels.length >= 6, `${scheme}: ${labels.length} of the groups labelled`);
      assert.ok(texts.every((t) => t.box.w > 0 && t.box.h > 0), `${scheme}: every text painted`);
      // counts stand at their circles' centres, which may meet; every other text keeps clear of all
      const clashes = [];
      texts.forEach((a, i) => texts.slice(i + 1).forEach((b) => {
        if (a.kind === 'count' && b.kind === 'count') return;
        if (overlap(a.box, b.box)) clashes.push(`${a.text} / ${b.text}`);
      }));
      assert.deepEqual(clashes, [], scheme);
      const axis = texts.filter((t) => t.kind === 'axis');
      assert.equal(axis.length, 8, scheme);
      for (const t of axis) assert.equal(t.fill, sub, `${scheme}: ${t.text}`);
      // the amount axis' title stands clear of the bottom axis
      const title = texts.find((t) => t.text.startsWith('1人あたり累計購入額'));
      const bottom = await page.evaluate(() => document.querySelectorAll('#kk-bubble .kk-axis')[1].getBoundingClientRect().top);
      assert.ok(title.box.y + title.box.h < bottom, `${scheme}: the title ends above the axis`);
      await page.close();
    }
  });

  it('marks lapsed customers in the picker and shows a name with markup as text', async () => {
    const page = await open('xray');
    const options = await page.$$eval('#kk-xray-pick option', (os) => os.map((o) => [o.value, o.textContent]));
    assert.deepEqual(options[0], ['1', 'Abe　5 初回（離脱）']);
    assert.ok(options.some(([, t]) => t === '鈴木 一郎　1 優良'));
    const marked = options.find(([, t]) => t.startsWith('山<b>口</b>'));
    await page.selectOption('#kk-xray-pick', marked[0]);
    await page.waitForFunction(() => document.querySelector('#kk-xray-detail')?.textContent.includes('山<b>口</b> 芽依'));
    assert.equal(await page.$$eval('#kk-xray-detail b', (bs) => bs.length), 0);
    assert.equal(await page.$eval('#kk-xray-detail .kk-tag', (t) => t.textContent), '4 ヨチヨチ・現役');
  });

  it('round-trips an edit through kokyaku_xray_update', async () => {
    const page = await open('xray');
    const picked = await page.$$eval('#kk-xray-pick option', (os) => os.find((o) => o.textContent.startsWith('鈴木')).value);
    await page.selectOption('#kk-xray-pick', picked);
    await page.waitForFunction(() => document.querySelector('#kk-xray-detail')?.textContent.includes('鈴木 一郎'));
    await page.click('#kk-xray-edit-toggle');
    await page.fill('#kk-f-type', '  頑固 ');
    await page.fill('#kk-f-kuchiguse', 'やってみます');
    await page.fill('#kk-f-assignee', '   ');
    await page.click('#kk-xray-save');
    await page.waitForFunction(() => document.getElementById('kk-xray-msg').textContent === '保存しました');
    const rec = await invoke(page, 'kokyaku_xray_get', { customerId: Number(picked) });
    assert.equal(rec.type, '頑固');
    assert.equal(rec.kuchiguse, 'やってみます');
    assert.equal(rec.assignee, null);
    assert.equal(await page.isHidden('#kk-xray-edit'), true);
    // the list is read again and its first customer shown
    await page.waitForFunction(() => document.querySelector('#kk-xray-detail')?.textContent.includes('Abe'));
    assert.equal(await page.$eval('#kk-xray-pick', (s) => s.value), '1');
  });

  it('keeps the picked customer when an earlier pick answers late', async () => {
    const page = await open('xray');
    const options = await page.$$eval('#kk-xray-pick option', (os) => os.map((o) => [o.value, o.textContent]));
    const [first] = options[0];
    const suzuki = options.find(([, t]) => t.startsWith('鈴木'))[0];
    let release;
    const released = new Promise((r) => { release = r; });
    let hold;
    const held = new Promise((r) => { hold = r; });
    await page.route('**/ipc/kokyaku_xray_get', async (route) => {
      if (route.request().postDataJSON().customerId === Number(first)) {
        hold(route);
        await released;
      }
      await route.continue();
    });
    await page.selectOption('#kk-xray-pick', suzuki);
    await page.waitForFunction(() => document.querySelector('#kk-xray-detail')?.textContent.includes('鈴木 一郎'));
    // an earlier pick of the first customer answers only now
    await page.selectOption('#kk-xray-pick', first);
    assert.ok(await held);
    const suzukiAgain = page.waitForEvent('requestfinished', (r) => r.url().includes('/ipc/kokyaku_xray_get')
      && r.postDataJSON().customerId === Number(suzuki));
    await page.selectOption('#kk-xray-pick', suzuki);
    await suzukiAgain;
    // every record asked for, the late one too, is answered and handled
    release();
    await callsAnswered(page, 'kokyaku_xray_get');
    assert.match(await page.textContent('#kk-xray-detail'), /鈴木 一郎/);
    // and a save goes to the customer on screen
    await page.click('#kk-xray-edit-toggle');
    await page.fill('#kk-f-kuchiguse', 'まずは一回');
    await page.click('#kk-xray-save');
    await page.waitForFunction(() => document.getElementById('kk-xray-msg').textContent === '保存しました');
    assert.equal((await invoke(page, 'kokyaku_xray_get', { customerId: Number(suzuki) })).kuchiguse, 'まずは一回');
  });

  it('asks every box again when the screen is reached through the left bar', async () => {
    // open() has run the clock past the start timers: only the click can ask
    const page = await open();
    const asked = new Set();
    page.on('request', (r) => { const m = /\/ipc\/([a-z0-9_]+)/.exec(r.url()); if (m) asked.add(m[1]); });
    await page.click('.side .sitem[data-goto="bunseki"]');
    await page.click('.side .sitem[data-goto="kokyaku"]');
    const wanted = ['kokyaku_bubble', 'kokyaku_status10', 'kokyaku_xray_list', 'kokyaku_monthly_series', 'kokyaku_xray_get'];
    // the screen's timers ask one after another: wait for them, however slow the machine
    await until(() => wanted.every((cmd) => asked.has(cmd)), `${wanted} asked`);
    for (const cmd of wanted) assert.ok(asked.has(cmd), `${cmd} in ${[...asked]}`);
  });

  it('shows the months of kokyaku_monthly_series', async () => {
    const page = await open();
    const series = await invoke(page, 'kokyaku_monthly_series');
    const rows = await tableRows(page, 'kk-trend-body');
    assert.equal(rows.length, series.months.length);
    assert.deepEqual(rows[0], [series.months[0].month, series.months[0].amount.toLocaleString('ja-JP'),
      String(series.months[0].purchases), String(series.months[0].customers)]);
    const sum = series.months.reduce((s, m) => s + m.amount, 0);
    assert.equal(await page.textContent('#kk-trend-note'), `合計 ${sum.toLocaleString('ja-JP')} 円（表示中の月）`);
    await showBox(page, 'trend');
    assert.equal(await page.$eval('#kk-trend-box .bb > .hint', (p) => p.innerText), TREND_CAPTION.own);
  });
});

describe('the class lines of the customer gauges screen on 25 customers', () => {
  const env = withProgram({ before, after, afterEach });
  before(() => fillCustomers(env.program.configDir));
  const decidedAt = () => execFileSync('sqlite3', [join(env.program.configDir, 'torvanel.db'),
    'SELECT decided_at FROM customer_settings WHERE id = 1']).toString().trim();
  const fields = (page) => page.evaluate(() => ['kk-sen-tpl', 'kk-sen-amount', 'kk-sen-lapse', 'kk-sen-low', 'kk-sen-hi']
    .map((id) => document.getElementById(id).value));
  // The screen once every reading of its start has been answered and painted.
  const open = async () => {
    const page = await env.openPage('/#kokyaku', (p) => p.clock.install());
    await pauseClock(page);
    await page.clock.runFor(2000);
    await page.clock.resume();
    await callsAnswered(page, 'kokyaku_', 'settings_');
    await page.waitForSelector('#kk-class-badge.live', { state: 'attached' });
    return page;
  };

  it('applies a template, saves typed lines as decided, reads the classes again and keeps the lines', async () => {
    const page = await open();
    assert.equal(await page.locator('.card#kk-class-box h3.kk-sen-h').textContent(), '判定の線');
    assert.equal(await page.$$eval('#kk-sen-tpl option', (os) => os.length), 6);
    assert.deepEqual(await fields(page), ['default_yazuya', '70000', '240', '90', '210']);
    assert.equal(await page.$eval('#kk-sen-tpl', (s) => s.selectedOptions[0].textContent),
      '既定（やずやの型）（70,000円 / 離脱240日 / 滞在90〜210日）');
    const lapsedBefore = (await tableRows(page, 'kk-class-body')).at(-1)[2];
    assert.notEqual(lapsedBefore, '0');

    await page.selectOption('#kk-sen-tpl', 'shokuhin');
    await page.waitForFunction(() => document.getElementById('kk-sen-msg').textContent === '業種テンプレを反映しました：shokuhin');
    assert.deepEqual(await fields(page), ['shokuhin', '30000', '120', '60', '180']);
    await page.waitForFunction(() => [...document.querySelectorAll('#kk-bubble text')].some((t) => t.textContent === '累計 30,000円'));
    assert.equal(decidedAt(), '', 'a template alone decides nothing');
    // the screen's own reading after the change, painted before the next edit
    await callsAnswered(page, 'kokyaku_', 'settings_');

    // a lapse longer than every customer's silence: nobody has lapsed
    await page.fill('#kk-sen-lapse', '5000');
    await page.click('#kk-sen-save');
    await page.waitForFunction(() => document.getElementById('kk-sen-msg').textContent === '保存しました。判定の線を新しくします');
    await page.waitForFunction(() => [...document.querySelectorAll('#kk-class-body tr')].at(-1).cells[2].textContent === '0');
    await callsAnswered(page, 'kokyaku_');
    const status = await page.evaluate(() => window.__TORVANEL__.core.invoke('kokyaku_status10'));
    assert.deepEqual((await tableRows(page, 'kk-class-body')).slice(0, -1).map((r) => r.slice(0, 4)),
      status.rows.map((r) => [r.class_label, String(r.active), String(r.lapsed), String(r.total)]));
    assert.match(decidedAt(), /^\d{4}-\d{2}-\d{2}$/);

    const again = await open();
    assert.deepEqual(await fields(again), ['shokuhin', '30000', '5000', '60', '180']);
    assert.deepEqual(page.errors, []);
    assert.deepEqual(again.errors, []);
  });

  it('says why a refused save stored nothing', async () => {
    const page = await open();
    const before = await fields(page);
    await page.fill('#kk-sen-low', '400');
    await page.fill('#kk-sen-hi', '300');
    await page.click('#kk-sen-save');
    await page.waitForFunction(() => document.getElementById('kk-sen-msg').textContent.startsWith('保存に失敗：'));
    assert.equal(await page.textContent('#kk-sen-msg'), '保存に失敗：滞在の線・下（優良の入口）が、上（優良の日数）より大きくなっています');
    const stored = await page.evaluate(() => window.__TORVANEL__.core.invoke('settings_get_thresholds'));
    assert.deepEqual([stored.threshold_stay_low, stored.threshold_stay_hi].map(String), before.slice(3));
  });
});
