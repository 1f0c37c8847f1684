// The classification editor's rules as the page holds them: the sample
// chart with its starting kinds, a sub-account's own kind in what a save
// sends, the summary's money cells and the officer amount as typed.
import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { loadPageScripts } from './keisan_vm.mjs';

describe('the classification rules', () => {
  const page = loadPageScripts('js/shiwake_keisan.js');
  const k = page.torvanel.shiwake.keisan;

  it('starts the sample chart with 8 future and 15 variable rows, hidden sub-accounts included', () => {
    const accounts = k.sampleAccounts();
    const got = { n: accounts.length, counts: k.counts(accounts, k.defaultMapping(accounts)) };
    assert.equal(got.n, 25);
    assert.equal(got.counts.future, 8);
    assert.equal(got.counts.variable, 15);
  });

  it('sends each account and only the sub-accounts with a kind of their own', () => {
    const accounts = [{ id: 'A1', name: '支払手数料', sub_accounts: [{ id: 'S1', name: '決済代行' }, { id: 'S2', name: '振込手数料' }, { id: 'S3', name: '利息等' }] }];
    const mapping = k.mappingFromRows([{ account_name: '支払手数料', sub_account_name: null, kind: 'fixed' },
      { account_name: '支払手数料', sub_account_name: '決済代行', kind: 'variable' }]);
    mapping[k.keyOf('支払手数料', '振込手数料')] = 'variable';
    const items = k.items(accounts, mapping);
    assert.deepEqual(items, [
      { account_id: 'A1', account_name: '支払手数料', sub_account_id: null, sub_account_name: null, kind: 'fixed' },
      { account_id: 'A1', account_name: '支払手数料', sub_account_id: 'S1', sub_account_name: '決済代行', kind: 'variable' },
      { account_id: 'A1', account_name: '支払手数料', sub_account_id: 'S2', sub_account_name: '振込手数料', kind: 'variable' },
    ]);
  });

  it('writes the gross profit and its fifth, and ─ without one', () => {
    assert.deepEqual([1234567, null].map(k.summaryMoney),
      [{ ratio: '1,234,567 円', diff: '246,913 円' }, { ratio: '─', diff: '─' }]);
  });

  it('reads the officer amount as typed, a trailing 万 in ten-thousands', () => {
    const typed = ['500,000', '¥500000', '50万', '50万円', '', '500000円'];
    assert.deepEqual(typed.map(k.officerAmount),
      [500000, 500000, 500000, 500000, 0, 500000]);
    assert.deepEqual(page.errors, []);
  });
});
