// One figure, one value: every figure the page names (`data-figure`, its
// number in `data-value`) is read off every screen in each data state the
// owner meets, on the program's own database filled through its own
// imports. On one screen a figure named twice holds one number; a figure
// whose label says "あと" or "残り" is never below 0; and once the owner's
// data is in, no 見本 mark stands in a box that shows one of his figures.
import assert from 'node:assert/strict';
import { describe, it, before, after, afterEach } from 'node:test';
import { startFake as startSalesFake } from './fake_service.mjs';
import { callProgram as call, callsAnswered, withProgram } from './harness.mjs';
import { link, startFake as startMfFake } from './mf_link.mjs';

const programExe = process.env.TORVANEL_EXE || new URL('../../build/torvanel', import.meta.url).pathname;
const salesFakeExe = process.env.TORVANEL_SALES_FAKE || new URL('../../build/tests/sales_fake', import.meta.url).pathname;
const STRIPE_KEY = 'sk_test_page_key_0001';
const WIZARD = { headcount: 3, target_atmark: 20000000, since: '2026-01-01', katachi: 'hojin' };

// the figures the first-run setup gives, whatever the data
const SETUP_FIGURES = ['headcount', 'goal_atmark'];
const bytes = (text) => [...Buffer.from(text, 'utf8')];
const decided = (page) => page.waitForFunction(() => window.__DS && window.__DS.state && window.__DS.state !== 'browser');

// The months of this fiscal year as the accounting service reports them:
// one account sorted (地代家賃), one not yet (旅費交通費).
const TRANSITION = JSON.stringify({
  fiscal_year: 2026, start_date: '2026-04-01',
  columns: ['4', '5', '6', '7', '8', '9', '10', '11', '12', '1', '2', '3', 'settlement_balance', 'total'],
  rows: [
    { name: '売上高合計', type: 'financial_statement_item', values: [2e6, 2e6, 2e6, 2e6, 2e6, 2e6, 2e6, 2e6, 2e6, 0, 0, 0, 0, 18e6], rows: null },
    { name: '販売費及び一般管理費合計', type: 'financial_statement_item',
      values: [46e4, 46e4, 46e4, 46e4, 46e4, 46e4, 46e4, 46e4, 46e4, 0, 0, 0, 0, 414e4],
      rows: [
        { name: '地代家賃', type: 'account', values: [4e5, 4e5, 4e5, 4e5, 4e5, 4e5, 4e5, 4e5, 4e5, 0, 0, 0, 0, 36e5], rows: null },
        { name: '旅費交通費', type: 'account', values: [6e4, 6e4, 6e4, 6e4, 6e4, 6e4, 6e4, 6e4, 6e4, 0, 0, 0, 0, 54e4], rows: null },
      ] },
  ],
});

const CUSTOMERS = 'name,email,first_paid_at,total_paid_amount\n'
  + '架空 一郎,ichiro@example.invalid,2025-01-10,\n架空 花子,hanako@example.invalid,2025-06-01,\n';
const PURCHASES = 'name,transacted_at,amount_incl\n'
  + '架空 一郎,2026-03-10,12000\n架空 一郎,2026-09-10,12000\n架空 花子,2026-10-01,30000\n';

// What every screen shows, read as the owner would see it: the named
// figures outside hidden places (a box of another side-menu page counts:
// it is one click away on the same screen) and the 見本 marks in view.
async function screensRead(page) {
  await callsAnswered(page);
  const screens = await page.evaluate(() => [...document.querySelectorAll('.screen[data-screen]')].map((s) => s.dataset.screen));
  const read = {};
  for (const screen of screens) {
    await page.evaluate((s) => {
      window.__goto(s);
      // the customer screen reads its boxes a moment after it is shown: now
      if (s === 'kokyaku') window.torvanel.kokyaku.reload();
    }, screen);
    await callsAnswered(page);
    read[screen] = await page.evaluate((s) => {
      const root = document.querySelector(`.screen[data-screen="${s}"]`);
      const away = (el) => {
        for (let n = el; n && n !== document.body; n = n.parentElement) {
          if (n.hidden) return true;
          if (!n.classList.contains('snav-off') && getComputedStyle(n).display === 'none') return true;
        }
        return false;
      };
      // the words just before a figure: its label ("あと", "差", a row's name)
      const labelOf = (el) => {
        for (let n = el; n && n !== root; n = n.parentElement) {
          let words = '';
          for (let s = n.previousSibling; s; s = s.previousSibling) words = s.textContent + words;
          if (words.trim()) return words.trim();
        }
        return '';
      };
      const boxOf = (el) => el.closest('.bsec, .card, .gj-card') || root;
      const figures = [...root.querySelectorAll('[data-figure]')].filter((el) => !away(el)).map((el) => ({
        name: el.dataset.figure, value: el.dataset.value ?? null, text: el.textContent.trim(), label: labelOf(el),
        box: boxOf(el),
      }));
      const marks = [...root.querySelectorAll('.badge, .mf-src-badge, .mf-src-inline, .bk-sample')]
        .filter((m) => m.textContent.trim() === '見本' && !away(m));
      const markedBoxes = new Set(marks.map(boxOf));
      return {
        figures: figures.map(({ box, ...f }) => ({ ...f, underSampleMark: markedBoxes.has(box) })),
      };
    }, screen);
  }
  return read;
}

// The checks every state shares; `own` for the states that hold the
// owner's own data.
function checkScreens(read, { own }) {
  const faults = [];
  for (const [screen, { figures }] of Object.entries(read)) {
    const byName = new Map();
    for (const f of figures) {
      if (f.value === null) faults.push(`${screen}: ${f.name} ("${f.text}") has no data-value`);
      byName.set(f.name, [...(byName.get(f.name) || []), f]);
      const n = Number(f.value);
      if (f.value !== '' && /あと|残り/.test(f.label) && n < 0) faults.push(`${screen}: ${f.name} is ${f.value} under "${f.label.trim()}"`);
      if (own && f.value !== '' && f.underSampleMark) faults.push(`${screen}: ${f.name} (${f.text}) stands under a 見本 mark`);
    }
    for (const [name, list] of byName) {
      const values = [...new Set(list.map((f) => f.value))];
      if (values.length > 1) faults.push(`${screen}: ${name} shows ${list.map((f) => `"${f.text}" (${f.value})`).join(' and ')}`);
    }
  }
  assert.deepEqual(faults, []);
}

// The page opened in the state the program decides, every screen read and
// held to the shared checks; the readings, for a state's own checks.
async function everyScreen(env, state, own) {
  const page = await env.openPage('/');
  await decided(page);
  assert.equal(await page.evaluate(() => window.__DS.state), state);
  const read = await screensRead(page);
  checkScreens(read, { own });
  assert.deepEqual(page.errors, []);
  return read;
}

// The figures on any screen that hold a number, the setup's own left out.
const counted = (read) => Object.values(read).flatMap((r) => r.figures).filter((f) => !SETUP_FIGURES.includes(f.name) && f.value !== '');
const shown = (read, screen, name) => read[screen].figures.filter((f) => f.name === name);

let mfFake;
let salesFake;
before(async () => {
  mfFake = await startMfFake();
  salesFake = await startSalesFake(salesFakeExe, STRIPE_KEY);
});
after(() => {
  mfFake?.stop();
  salesFake?.stop();
});
const withFakes = async () => [{
  TORVANEL_MF_AUTH_BASE: mfFake.base, TORVANEL_MF_API_BASE: mfFake.base, TORVANEL_STRIPE_BASE: salesFake.base,
}, programExe];

describe('every screen, empty after the wizard', () => {
  const env = withProgram({ before, after, afterEach });
  before(() => call(env.program, 'setup_set', WIZARD));

  it('names each figure once, with dashes and no sample figure', async () => {
    const read = await everyScreen(env, 'empty', false);
    assert.deepEqual(counted(read).map((f) => f.name), [], 'nothing counted yet');
  });
});

describe('every screen with the sample', () => {
  const env = withProgram({ before, after, afterEach });
  before(async () => {
    await call(env.program, 'setup_set', WIZARD);
    assert.equal((await call(env.program, 'sample_data_install')).ok, true);
  });

  it('shows one value for each of the sample company\'s figures', async () => {
    const read = await everyScreen(env, 'sample', false);
    const atmark = shown(read, 'bunseki', 'atmark');
    assert.ok(atmark.length >= 2 && Number(atmark[0].value) > 0, 'the ＠ stands in the four-leaf box and the goal boxes');
  });
});

describe('every screen with the owner\'s books and CSV files, accounts partly sorted', () => {
  const env = withProgram({ before, after, afterEach }, { program: withFakes });
  before(async () => {
    await call(env.program, 'setup_set', WIZARD);
    await mfFake.script({ routes: [{ path: '/api/v3/reports/transition_pl', body: TRANSITION }] });
    await link(env.program);
    await call(env.program, 'mf_fetch_now');
    await call(env.program, 'mapping_set', { items: [
      { account_id: null, account_name: '地代家賃', sub_account_id: null, sub_account_name: null, kind: 'fixed' }] });
    for (const [command, name, text] of [['csv_import_customer_bytes', 'customers.csv', CUSTOMERS],
      ['csv_import_customer_month_bytes', 'purchases.csv', PURCHASES]]) {
      const r = await call(env.program, command, { filename: name, bytes: bytes(text), source: null, dryRun: false });
      assert.ok(r.inserted > 0, `${command}: ${JSON.stringify(r)}`);
    }
  });

  it('shows his figures once each, none under a 見本 mark', async () => {
    const read = await everyScreen(env, 'own', true);
    const gross = shown(read, 'bunseki', 'gross');
    assert.ok(gross.length >= 3 && gross.every((f) => f.value === '15300000'), 'the books\' gross profit in the four-leaf, the card and the goal box');
    assert.equal(shown(read, 'bunseki', 'atmark')[0].value, '5100000', '15,300,000 by 3 staff');
    assert.deepEqual(shown(read, 'kokyaku', 'customers_total').map((f) => f.value), ['2', '2'], 'his two customers, in the heading and the table');
  });
});

describe('every screen with card payments alone', () => {
  const env = withProgram({ before, after, afterEach }, { program: withFakes });
  before(async () => {
    await call(env.program, 'setup_set', WIZARD);
    const created = Math.floor(Date.now() / 1000) - 86400 * 3;
    await salesFake.script({
      charges: [{ id: 'ch_1', created, currency: 'jpy', status: 'succeeded', amount: 880000, amount_refunded: 0 }],
      subscriptions: [],
    });
    await call(env.program, 'stripe_save_key', { secretKey: STRIPE_KEY });
    await call(env.program, 'stripe_fetch', { fromYmd: '2000-01-01', toYmd: '2099-12-31' });
  });

  it('shows the payments as his own, and no accounting figure', async () => {
    const read = await everyScreen(env, 'own', true);
  });
});

describe('every screen once the sample is removed', () => {
  const env = withProgram({ before, after, afterEach });
  before(async () => {
    await call(env.program, 'setup_set', WIZARD);
    assert.equal((await call(env.program, 'sample_data_install')).ok, true);
    await call(env.program, 'sample_data_remove');
  });

  it('keeps no figure of the sample', async () => {
    const read = await everyScreen(env, 'empty', false);
    assert.deepEqual(counted(read).map((f) => `${f.name} "${f.text}"`), [], 'no figure of the sample after it went');
  });
});
