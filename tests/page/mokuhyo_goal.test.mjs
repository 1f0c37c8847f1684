// The goal logic: the goal figures of the analysis screen from the band's
// goal and staff and the money figures the page holds, per data state; and
// the first-run setup, stored through the real program, carried into the band.
import assert from 'node:assert/strict';
import { describe, it, before, after, afterEach } from 'node:test';
import { withProgram, ownDataState } from './harness.mjs';

const IDS = ['mk_mf_gp', 'mk_mf_gp_note', 'mk_now_at', 'mk_now_at_f', 'mk_gap_l', 'mk_gap', 'mk_gap_u', 'mk_gap_f', 'mk_ach_now', 'mk_ach_pct',
  'mk_ach_goal', 'mk_ima_now', 'mk_ima_goal', 'mk_ima_gap_l', 'mk_ima_gap', 'mk_ima_pct', 'mk_road_now_at', 'mk_road_now_at_f',
  'mk_road_now_cash', 'mk_road_now_cash_f'];
const SHORT = { mk_gap_l: '目標まで あと', mk_gap_u: '万円／人', mk_ima_gap_l: '差' };

// The goal figures after the band and the held figures are set as given.
async function figures(page, c) {
  return page.evaluate(([ids, c]) => {
    // the band stands on the settings screen, hidden from here
    document.getElementById('s-at').value = c.at;
    document.getElementById('s-staff').value = c.staff ?? '1';
    window.__DS = { state: c.state };
    window.__TORVANEL_MF_GROSS__ = c.gross ?? null;
    window.__TORVANEL_MF_CASH__ = c.cash ?? null;
    window.__TORVANEL_MF_LABEL__ = 'MF 2025-04〜2026-03';
    window.__mokuhyoRecalc();
    const text = Object.fromEntries(ids.map((id) => [id, document.getElementById(id).textContent]));
    const marked = [1, 2, 3].filter((k) => document.getElementById('mk_road_p' + k).classList.contains('mezasu'));
    const tags = [1, 2, 3].map((k) => document.querySelector('#mk_road_p' + k + ' .mk-pt-tag').textContent);
    return { text, bars: [document.getElementById('mk_ach_bar').style.width, document.getElementById('mk_ima_bar').style.width], marked, tags };
  }, [IDS, c]);
}

describe('the goal logic', () => {
  const env = withProgram({ before, after, afterEach });

  it('measures the gross profit so far against the goal ＠, per data state', async () => {
    const page = await env.openPage('/#bunseki');
    const cases = [
      { name: 'own figures', state: 'own', at: '2,000', gross: 12345678, cash: 3000000,
        want: { mk_mf_gp: '12,345,678', mk_mf_gp_note: 'MF 2025-04〜2026-03', mk_now_at: '1,235', mk_now_at_f: '＝ 粗利実績 1,235万 ÷ スタッフ 1人',
          mk_gap: '765', mk_gap_f: '＝ 目標＠ 2,000万 − 今の＠ 1,235万', mk_ach_now: '1,235万', mk_ach_pct: '62%', mk_ach_goal: '2,000万',
          mk_ima_now: '1,235', mk_ima_goal: '2,000', mk_ima_gap: '765', mk_ima_pct: '62%' }, bars: ['62%', '62%'] },
      { name: 'sample state: shown to the thousand, counted to the yen', state: 'sample', at: '2,000', gross: 12345678,
        want: { mk_mf_gp: '12,345,000', mk_now_at: '1,235', mk_gap: '765', mk_ima_pct: '62%' } },
      { name: 'own state without figures', state: 'own', at: '2,000',
        want: { mk_mf_gp: '—', mk_mf_gp_note: 'まだ繋がっていない（自社データにする で会計を取り込む）', mk_now_at: '—', mk_now_at_f: '',
          mk_gap: '—', mk_gap_f: '会計を取り込むと、今の＠との差が出ます', mk_ach_now: '—', mk_ach_pct: '0%',
          mk_road_now_at: '500', mk_road_now_at_f: '＝ 見本 500万 ÷ スタッフ 1人', mk_road_now_cash: '3,000,000', mk_road_now_cash_f: '見本 3,000,000円' } },
      { name: 'no goal', state: 'own', at: '', gross: 12345678,
        want: { mk_gap: '—', mk_gap_f: '目標＠ をまだ決めていません（設定 › 決める で入れると、ここに差が出ます）', mk_ach_now: '—', mk_ach_pct: '—',
          mk_ach_goal: '—', mk_ima_now: '—', mk_ima_goal: '—', mk_ima_gap: '—', mk_ima_pct: '—' }, bars: ['0%', '0%'] },
      { name: 'above the goal, two staff', state: 'own', at: '2,000', staff: '2', gross: 50000000,
        want: { mk_now_at: '2,500', mk_gap_l: '目標を', mk_gap: '500', mk_gap_u: '万円／人 上回っています',
          mk_gap_f: '＝ 今の＠ 2,500万 − 目標＠ 2,000万', mk_ima_gap_l: '上回り', mk_ima_gap: '500', mk_ach_pct: '100%',
          mk_now_at_f: '＝ 粗利実績 5,000万 ÷ スタッフ 2人' }, bars: ['100%', '100%'] },
      { name: 'short of the goal again', state: 'own', at: '2,000', staff: '2', gross: 30000000,
        want: { ...SHORT, mk_gap: '500', mk_gap_f: '＝ 目標＠ 2,000万 − 今の＠ 1,500万', mk_ima_gap: '500' } },
      { name: 'an empty database after a passed goal', state: 'empty', at: '2,000', gross: 50000000, prepare: { gross: 50000000, at: '2,000' },
        want: { ...SHORT, mk_gap: '—', mk_ima_gap: '—' } },
      { name: 'three and a half staff, as the figure divides', state: 'sample', at: '2,000', staff: '3.5', gross: 20860000, cash: 18450000,
        want: { mk_now_at: '596', mk_now_at_f: '＝ 粗利実績 2,086万 ÷ スタッフ 3.5人', mk_road_now_at: '596',
          mk_road_now_at_f: '＝ 粗利実績 2,086万 ÷ スタッフ 3.5人' } },
      // each note on the road says whose figure stands beside it
      { name: 'own gross profit without cash', state: 'own', at: '2,000', gross: 12345678,
        want: { mk_road_now_at_f: '＝ 粗利実績 1,235万 ÷ スタッフ 1人', mk_road_now_cash: '3,000,000', mk_road_now_cash_f: '見本 3,000,000円' } },
      { name: 'own cash', state: 'own', at: '2,000', gross: 12345678, cash: 4000000,
        want: { mk_road_now_cash: '4,000,000', mk_road_now_cash_f: '自社データ可' } },
      { name: 'the sample\'s cash', state: 'sample', at: '2,000', gross: 12345678, cash: 4000000,
        want: { mk_road_now_cash: '4,000,000', mk_road_now_cash_f: '見本' } },
    ];
    for (const c of cases) {
      if (c.prepare) await figures(page, { state: 'own', ...c.prepare });
      const got = await figures(page, c);
      for (const [id, text] of Object.entries(c.want)) assert.equal(got.text[id], text, `${c.name}: ${id}`);
      if (c.bars) assert.deepEqual(got.bars, c.bars, c.name);
      // no gap reads as a negative amount still to go
      for (const id of ['mk_gap', 'mk_ima_gap']) assert.doesNotMatch(got.text[id], /^-/, `${c.name}: ${id}`);
    }
    assert.deepEqual(page.errors, []);
  });

  it('marks the next point of the road: cash of 50,000,000 first, then ＠2,000万', async () => {
    const page = await env.openPage('/#bunseki');
    const cases = [
      [{ state: 'own', at: '2,000', gross: 5000000, cash: 60000000 }, [3]],
      [{ state: 'own', at: '2,000', gross: 5000000, cash: 50000000 }, [3]],
      [{ state: 'own', at: '2,000', gross: 20000000, cash: 49999999 }, [2]],
      [{ state: 'own', at: '2,000', gross: 35000000, cash: 1000000 }, [2]],
      [{ state: 'own', at: '2,000', gross: 19999999, cash: 1000000 }, [1]],
      [{ state: 'sample', at: '2,000' }, [1]],
    ];
    for (const [c, marked] of cases) {
      const got = await figures(page, c);
      assert.deepEqual(got.marked, marked, JSON.stringify(c));
      assert.deepEqual(got.tags, [1, 2, 3].map((k) => (k === marked[0] ? 'いま めざす先' : '')), JSON.stringify(c));
    }
    const empty = await figures(page, { state: 'empty', at: '2,000', gross: 5000000, cash: 60000000 });
    assert.deepEqual(empty.marked, []);
    assert.deepEqual(empty.bars, ['0%', '0%']);
    for (const id of ['mk_mf_gp', 'mk_now_at', 'mk_gap', 'mk_ach_now', 'mk_ach_pct', 'mk_ima_gap', 'mk_road_now_at']) {
      assert.equal(empty.text[id], '—', id);
    }
  });

  it('follows the money figures the painter hands over', async () => {
    const record = { has_data: true, source_label: 'MF 2025-04〜2026-03', pl_row_names: [], gross_profit: 12345678, cash: 60000000,
      sales: 20000000, expense: 8000000, period_months: 12, yoyudo_months: 5 };
    const page = await env.openPage('/#bunseki', ownDataState((p) => p.addInitScript((r) => { window.__TORVANEL_TEST_METRICS__ = r; }, record)));
    await page.waitForFunction(() => document.getElementById('mk_mf_gp').textContent === '12,345,678');
    assert.equal(await page.textContent('#mk_now_at'), '1,235');
    assert.equal(await page.textContent('#mk_road_now_cash_f'), '自社データ可');
    assert.equal(await page.getAttribute('#mk_road_p3', 'class'), 'mk-pt mezasu');
  });

  // Last: the setup stored here stays for the rest of this program's life.
  it('carries the first-run setup into the band once the page has loaded', async () => {
    let page = await env.openPage('/#settings');
    await page.waitForFunction(() => document.querySelector('#pane-common .from-setup').textContent !== '');
    assert.equal(await page.textContent('#pane-common .from-setup'), '最初の設定がまだです');
    await page.evaluate(() => window.__TORVANEL__.core.invoke('setup_set', { targetAtmark: 20000000, headcount: 2 }));
    await page.close();
    // a saved band with a rate, so that the cards compute
    page = await env.openPage('/#settings', (p) => p.addInitScript(() => {
      if (!sessionStorage.getItem('seeded')) {
        localStorage.setItem('torvanel_mihon_20260910', JSON.stringify({ grate: '92.2', __grate_mode: 'te' }));
        sessionStorage.setItem('seeded', '1');
      }
    }));
    await page.waitForFunction(() => document.getElementById('s-staff').value === '2');
    assert.equal(await page.inputValue('#s-at'), '2,000');
    const note = '最初の設定で決めた ＠2,000万・2人 が入っています';
    assert.deepEqual(await page.$$eval('.from-setup', (all) => all.map((e) => e.textContent)), [note, note]);
    // the band followed the input events
    assert.equal(await page.textContent('#k-at'), '2,000');
    assert.equal(await page.textContent('#k-staff'), '2');
    assert.deepEqual(page.errors, []);
  });
});

// The page's clock held in September 2026, for the whole browser.
describe('the goal logic beside this year\'s months', () => {
  const env = withProgram({ before, after, afterEach });

  it('keeps the record\'s figures when the months\' sums of this year differ, also where the record has none', async () => {
    // a gross profit of 0 in the record: no figure; this year's eight months sum to 16,000,000
    const record = { has_data: true, source_label: 'MF 2026-01〜2026-08', pl_row_names: [], gross_profit: 0, cash: 4000000,
      sales: 30000000, expense: 8000000, period_months: 8, yoyudo_months: 4 };
    const months = ['2025-12', '2026-01', '2026-02', '2026-03', '2026-04', '2026-05', '2026-06', '2026-07', '2026-08', '2026-09'];
    const series = { has_data: true, months, sales: months.map(() => 3000000), gross: months.map(() => 2000000),
      expense: months.map(() => 1000000), pretax: months.map(() => 1000000) };
    const page = await env.openPage('/#bunseki', ownDataState(async (p) => {
      await p.clock.setFixedTime(new Date('2026-09-15T10:00:00+09:00'));
      await p.addInitScript((r) => { window.__TORVANEL_TEST_METRICS__ = r; }, record);
    }));
    await page.waitForFunction(() => document.getElementById('mk_road_now_cash').textContent === '4,000,000');
    assert.equal(await page.evaluate((s) => window.__bunsekiRefresh(s), series), true);
    const held = await page.evaluate(() => ({
      gross: window.__TORVANEL_MF_GROSS__, sales: window.__TORVANEL_MF_SALES__, expense: window.__TORVANEL_MF_EXPENSE__,
      months: window.__TORVANEL_MF_MONTHS__, year: window.__TORVANEL_YEAR_SUMS__,
    }));
    assert.deepEqual(held, { gross: null, sales: 30000000, expense: 8000000, months: 8,
      year: { sales: 24000000, gross: 16000000, expense: 8000000, months: 8, label: '今年 8 ヶ月' } });
    assert.equal(await page.textContent('#mk_mf_gp'), '—');
    assert.equal(await page.textContent('#mk_mf_gp_note'), 'まだ繋がっていない（自社データにする で会計を取り込む）');
    assert.equal(await page.textContent('#mk_now_at'), '—', 'no ＠ without a gross profit, as beside the four-leaf figure');
    assert.deepEqual(page.errors, []);
  });
});
