// The classification editor inside the program, linked to the fake
// accounting service: its chart of accounts in the table (names as text),
// the gross profit of the stored trial balance in the summary, and a save
// that sends a sub-account's own kind as a row of its own.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { join } from 'node:path';
import { describe, it, before, after, afterEach } from 'node:test';
import { callProgram as call, withProgram } from './harness.mjs';
import { link, startFake } from './mf_link.mjs';

const programExe = process.env.TORVANEL_EXE || new URL('../../build/torvanel', import.meta.url).pathname;

const ACCOUNTS = {
  accounts: [
    { id: 'a1', name: '支払手数料', sub_accounts: [{ id: 's1', name: '決済代行' }, { id: 's2', name: '振込手数料' }] },
    { id: 'a2', name: '地代家賃', sub_accounts: [] },
    { id: 'a3', name: '<b>外注費</b>', sub_accounts: [{ id: 's3', name: '<i>月額</i>' }] },
  ],
};

// The newest profit-and-loss trial balance as the report fetch stores it.
const TRIAL_BALANCE = JSON.stringify({
  start_date: '2026-04-01', end_date: '2026-11-30',
  rows: [
    { name: '売上高合計', values: [0, 0, 3000000, 3000000, 100.0], rows: null },
    { name: '売上総利益', values: [0, 0, 0, 1234567, 41.2], rows: null },
  ],
});

describe('the classification editor with the accounting service', () => {
  let fake;
  const env = withProgram({ before, after, afterEach }, {
    program: async () => {
      fake = await startFake();
      return [{ TORVANEL_MF_AUTH_BASE: fake.base, TORVANEL_MF_API_BASE: fake.base }, programExe];
    },
  });
  after(() => fake?.stop());
  const sql = (text) => execFileSync('sqlite3', [join(env.program.configDir, 'torvanel.db'), text], { encoding: 'utf8' });

  before(async () => {
    await fake.script({ routes: [{ path: '/api/v3/accounts', body: JSON.stringify(ACCOUNTS) }] });
    await link(env.program);
    await call(env.program, 'metrics_money');  // the program's tables are made
    sql(`INSERT INTO import_accounting (source, row_type, raw) VALUES ('moneyforward', 'trial_balance_pl', '${TRIAL_BALANCE}');`);
  });

  const openP6 = async () => {
    const page = await env.openPage('/#settings');
    await page.evaluate(() => window.__snavShow.settings('p6'));
    await page.locator('#sw-msg', { hasText: '科目一覧を取り直しました（3 件）' }).waitFor();
    // the table follows once the stored classification has been read
    await page.locator('#sw-tbody tr.sw-acc').nth(2).waitFor({ state: 'attached' });
    return page;
  };

  it('shows the service\'s accounts as text, and the stored gross profit with its fifth', async () => {
    const page = await openP6();
    assert.equal(await page.locator('#sw-tbody tr.sw-acc').count(), 3);
    const names = await page.locator('#sw-tbody tr.sw-acc td:first-child').allTextContents();
    assert.deepEqual(names, ['▸支払手数料', '・地代家賃', '▸<b>外注費</b>']);
    assert.equal(await page.locator('#sw-tbody b, #sw-tbody i').count(), 0, 'no markup from the service');
    await page.waitForFunction(() => document.getElementById('ssum-ratio').textContent !== '─');
    assert.equal(await page.locator('#ssum-ratio').textContent(), '1,234,567 円');
    assert.equal(await page.locator('#ssum-diff').textContent(), '246,913 円');
    assert.deepEqual(page.errors, []);
  });

  it('saves a sub-account\'s own kind beside its account, and the program keeps both', async () => {
    const page = await openP6();
    await page.locator('#sw-tbody tr.sw-acc').filter({ hasText: '支払手数料' }).locator('.sw-mark').click();
    await page.locator('#sw-tbody tr.sw-sub').filter({ hasText: '振込手数料' }).locator('input[value="variable"]').check();
    const sent = page.waitForRequest((r) => r.url().includes('/ipc/mapping_set'));
    await page.locator('#sw-save').click();
    const items = (await sent).postDataJSON().items;
    assert.deepEqual(items, [
      { account_id: 'a1', account_name: '支払手数料', sub_account_id: null, sub_account_name: null, kind: 'fixed' },
      { account_id: 'a1', account_name: '支払手数料', sub_account_id: 's1', sub_account_name: '決済代行', kind: 'variable' },
      { account_id: 'a1', account_name: '支払手数料', sub_account_id: 's2', sub_account_name: '振込手数料', kind: 'variable' },
      { account_id: 'a2', account_name: '地代家賃', sub_account_id: null, sub_account_name: null, kind: 'fixed' },
      { account_id: 'a3', account_name: '<b>外注費</b>', sub_account_id: null, sub_account_name: null, kind: 'fixed' },
    ]);
    await page.locator('#sw-msg', { hasText: '保存しました（5 行）' }).waitFor();
    assert.equal(sql("SELECT kind FROM expense_mapping WHERE sub_account_name = '振込手数料';").trim(), 'variable');
    // The next start reads the stored classification: the sub-account keeps its own kind.
    const again = await openP6();
    await again.locator('#sw-tbody tr.sw-acc').filter({ hasText: '支払手数料' }).locator('.sw-mark').click();
    const sub = again.locator('#sw-tbody tr.sw-sub').filter({ hasText: '振込手数料' });
    assert.equal(await sub.locator('input[value="variable"]').isChecked(), true);
    assert.doesNotMatch(await sub.textContent(), /（親を継承）/);
  });
});
