// The first-run wizard on a fresh configuration folder: when it shows, the
// put-off key, the readings of its fields as `setup_set` receives them, the
// back end's refusal, the summary and the hint, the quick month on
// 29 February, and the record stored at the end.
import assert from 'node:assert/strict';
import { describe, it, before, after, afterEach } from 'node:test';
import { callsAnswered, repliesHandled, withProgram, withoutBridge } from './harness.mjs';

const SKIP_KEY = 'torvanel_setup_skipped';

const state = (page) => page.evaluate((key) => ({
  shown: !document.getElementById('setup').hidden,
  page: [...document.querySelectorAll('.setup-p')].filter((p) => !p.hidden).map((p) => p.dataset.p).join(),
  lit: document.querySelectorAll('.setup-steps i.on').length,
  key: localStorage.getItem(key),
}), SKIP_KEY);

// The page once the wizard shows.
async function shown(page) {
  await page.waitForSelector('#setup:not([hidden])');
  return state(page);
}
// The page once it has handled setup_get's answer: for a wizard that should
// stay away. A wizard on its way all the same would come with the answer of
// the gross-profit reading it asks for at once.
async function settled(page) {
  await repliesHandled(page, 'setup_get', 1);
  await callsAnswered(page, 'metrics_money');
  return state(page);
}

// Opens the wizard's last page with the fields typed as given.
async function fillIn(page, { staff, target, month }) {
  await page.waitForSelector('#setup:not([hidden])');
  await page.click('.setup-p[data-p="1"] .setup-go');
  if (staff !== undefined) await page.fill('#su-hc', staff);
  await page.click('.setup-p[data-p="2"] .setup-go');
  if (target !== undefined) await page.fill('#su-target', target);
  await page.click('.setup-p[data-p="3"] .setup-go');
  if (month !== undefined) await page.fill('#su-by', month);
}

// Presses "これではじめる" and gives the arguments the back end received.
async function store(page) {
  const [request] = await Promise.all([page.waitForRequest((r) => r.url().includes('/ipc/setup_set')), page.click('#su-done')]);
  return request.postDataJSON();
}
const setupGet = (page) => page.evaluate(() => window.__TORVANEL__.invoke('setup_get'));

describe('the first-run wizard, put off', () => {
  const env = withProgram({ before, after, afterEach }, { firstRun: true });

  it('shows page 1 with one bar lit, two after "はじめる"', async () => {
    const page = await env.openPage('/');
    assert.deepEqual(await shown(page), { shown: true, page: '1', lit: 1, key: null });
    await page.click('.setup-p[data-p="1"] .setup-go');
    assert.deepEqual(await state(page), { shown: true, page: '2', lit: 2, key: null });
    assert.deepEqual(page.errors, []);
  });

  it('comes back once after the first put-off, then never again', async () => {
    const page = await env.openPage('/');
    assert.equal((await shown(page)).shown, true);
    await page.click('.setup-skip');
    assert.deepEqual(await state(page), { shown: false, page: '1', lit: 1, key: '1' });
    await page.reload();
    assert.deepEqual(await shown(page), { shown: true, page: '1', lit: 1, key: '2' }, 'shown the second time');
    await page.click('.setup-skip');
    assert.equal((await state(page)).key, '2', 'a second put-off leaves "2"');
    await page.reload();
    assert.deepEqual(await settled(page), { shown: false, page: '1', lit: 0, key: '2' });
    // closing during the second showing counts as seen
    await page.evaluate((k) => localStorage.setItem(k, '1'), SKIP_KEY);
    await page.reload();
    assert.equal((await shown(page)).key, '2');
    await page.reload();
    assert.equal((await settled(page)).shown, false);
    assert.deepEqual(page.errors, []);
  });

  it('never shows without the bridge', async () => {
    const page = await env.openPage('/', withoutBridge);
    await page.waitForLoadState('load');
    // Without the bridge the wizard decides at once; the short wait can only
    // let a broken page pass, never fail a correct one.
    await page.waitForTimeout(300);
    assert.equal((await state(page)).shown, false);
  });

  it('reads the fields into the summary, and the quick buttons fill them', async () => {
    const page = await env.openPage('/', (p) => p.clock.install({ time: new Date('2028-02-29T10:00:00+09:00') }));
    await fillIn(page, { staff: '1.5', target: '2000', month: '2027-09' });
    const summary = () => page.textContent('#su-summary');
    assert.equal(await summary(), '2027年09月までに ＠2,000万円。1.5人なら、会社全体で粗利 3,000万円が要ります。');
    assert.deepEqual(await page.locator('#su-summary b').allTextContents(), ['2027年09月', '＠2,000万円', '3,000万円']);
    // typing into a field of an earlier page repaints the summary as well
    const cases = [
      [{ target: '' }, ''], [{ target: '0' }, ''], [{ target: 'abc' }, ''], [{ month: '' }, ''],
      [{ target: '1500.9', staff: '2' }, '2027年09月までに ＠1,500万円。2人なら、会社全体で粗利 3,000万円が要ります。'],
      [{ staff: '0' }, '2027年09月までに ＠2,000万円。1人なら、会社全体で粗利 2,000万円が要ります。'],
      [{ staff: '' }, '2027年09月までに ＠2,000万円。1人なら、会社全体で粗利 2,000万円が要ります。'],
      [{ staff: '0.25' }, '2027年09月までに ＠2,000万円。0.25人なら、会社全体で粗利 500万円が要ります。'],
      [{}, '2027年09月までに ＠2,000万円。1.5人なら、会社全体で粗利 3,000万円が要ります。'],
    ];
    for (const [fields, text] of cases) {
      await page.evaluate((f) => {
        for (const [id, value] of [['su-hc', f.staff ?? '1.5'], ['su-target', f.target ?? '2000'], ['su-by', f.month ?? '2027-09']]) {
          const el = document.getElementById(id);
          el.value = value;
          el.dispatchEvent(new Event('input', { bubbles: true }));
        }
      }, fields);
      assert.equal(await summary(), text, JSON.stringify(fields));
    }
    // the quick buttons: a target, then "1年後" on 29 February is March of the next year
    await page.click('.setup-p[data-p="4"] .setup-back');
    await page.click('.setup-quick button[data-target="3000"]');
    assert.equal(await page.inputValue('#su-target'), '3000');
    await page.click('.setup-p[data-p="3"] .setup-go');
    await page.click('.setup-quick button[data-years="1"]');
    assert.equal(await page.inputValue('#su-by'), '2029-03');
    assert.equal(await summary(), '2029年03月までに ＠3,000万円。1.5人なら、会社全体で粗利 4,500万円が要ります。');
    await page.click('.setup-quick button[data-years="5"]');
    assert.equal(await page.inputValue('#su-by'), '2033-03');
    assert.deepEqual(page.errors, []);
  });

  it('puts the back end\'s refusal of 20000 staff under "保存できませんでした。" and stays open', async () => {
    const page = await env.openPage('/');
    await fillIn(page, { staff: '20000', target: '2000', month: '2027-09' });
    // the summary already holds bold parts; wait for the refusal to replace them
    const [sent] = await Promise.all([store(page), page.waitForFunction(() =>
      document.getElementById('su-summary').textContent.startsWith('保存できませんでした。'))]);
    assert.equal(sent.headcount, 20000);
    const text = await page.textContent('#su-summary');
    assert.match(text, /^保存できませんでした。スタッフ数は 0\.1〜10000 の間で入れてください（受け取った値：20000）$/);
    assert.equal(await page.locator('#su-summary b').count(), 1);
    assert.deepEqual(await state(page), { shown: true, page: '4', lit: 4, key: null });
    assert.equal(await page.isEnabled('#su-done'), true, 'the button can be pressed again');
    assert.equal((await setupGet(page)).done, false, 'nothing was stored');
  });

  it('shows the ＠ the current gross profit gives for the staff count', async () => {
    const cases = [
      [30000000, '2', 'いまの粗利で計算すると、＠は 1,500 万円になります。'],
      [30000000, '0.05', ''],
      [30000000, '', ''],
      [0, '2', ''],
      [null, '2', ''],
    ];
    for (const [gross, staff, hint] of cases) {
      const page = await env.openPage('/', (p) => p.addInitScript((g) => {
        window.__TORVANEL_TEST_METRICS__ = { has_data: true, gross_profit: g };
      }, gross));
      await page.waitForSelector('#setup:not([hidden])');
      await page.click('.setup-p[data-p="1"] .setup-go');
      await page.fill('#su-hc', staff);
      assert.equal(await page.textContent('#su-hc-hint'), hint, `${gross} / ${staff}`);
      if (hint) assert.equal(await page.textContent('#su-hc-hint b'), '1,500 万円');
      await page.close();
    }
  });
});

describe('the first-run wizard, with a stored record', () => {
  const env = withProgram({ before, after, afterEach });

  it('does not show, whatever the put-off key holds', async () => {
    for (const key of [null, '1', '2', 'x']) {
      const page = await env.openPage('/', (p) => {
        if (key !== null) return p.addInitScript(([k, v]) => localStorage.setItem(k, v), [SKIP_KEY, key]);
      });
      assert.deepEqual(await settled(page), { shown: false, page: '1', lit: 0, key }, String(key));
      await page.close();
    }
  });
});

// Each store is made on a folder of its own: a stored record ends the wizard there.
const STORES = [
  { name: 'staff 0 is sent as 1', typed: { staff: '0', target: '2000', month: '2027-09' },
    sent: { headcount: 1, targetAtmark: 20000000, targetBy: '2027-09', since: null, katachi: null } },
  { name: 'target 0 is sent as none', typed: { staff: '2', target: '0', month: '' },
    sent: { headcount: 2, targetAtmark: null, targetBy: null, since: null, katachi: null } },
  { name: 'an empty target is sent as none', typed: { staff: '1', target: '', month: '2030-01' },
    sent: { headcount: 1, targetAtmark: null, targetBy: '2030-01', since: null, katachi: null } },
  { name: 'target 1500 is sent in yen', typed: { staff: '1.5', target: '1500', month: '2027-09' },
    sent: { headcount: 1.5, targetAtmark: 15000000, targetBy: '2027-09', since: null, katachi: null } },
];

for (const c of STORES) {
  describe(`the first-run wizard stores: ${c.name}`, () => {
    const env = withProgram({ before, after, afterEach }, { firstRun: true });

    it('sends the reading, reloads without the wizard, and setup_get answers the record', async () => {
      const page = await env.openPage('/');
      await page.evaluate((k) => localStorage.setItem(k, '1'), SKIP_KEY);
      await fillIn(page, c.typed);
      const [sent] = await Promise.all([store(page), page.waitForEvent('load')]);
      assert.deepEqual(sent, c.sent);
      assert.deepEqual(await settled(page), { shown: false, page: '1', lit: 0, key: null }, 'the key is removed');
      const record = await setupGet(page);
      assert.deepEqual([record.done, record.headcount, record.target_atmark, record.target_by, record.since, record.katachi],
        [true, c.sent.headcount, c.sent.targetAtmark, c.sent.targetBy, null, null]);
      assert.deepEqual(page.errors, []);
    });
  });
}
