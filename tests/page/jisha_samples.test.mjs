// The CSV rows of the own-data screen fed the page's own sample files in the
// order the page asks for (customers, products, purchases), against the real
// program: the purchases say how many of the customers' totals they took the
// place of, in the dry run and in the import. A customer file imported again
// says which known customers it changed.
import assert from 'node:assert/strict';
import { describe, it, before, after, afterEach } from 'node:test';
import { withProgram } from './harness.mjs';

const csvFile = (name, text) => ({ name, mimeType: 'text/csv', buffer: Buffer.from(text, 'utf8') });
const REPLACED = '  累計の行を実際の購入に置き換え：3件';

describe('own-data screen, the sample files in order', () => {
  const env = withProgram({ before, after, afterEach });

  it('names the customer totals the purchases replace', async () => {
    const page = await env.openPage('/');
    await page.evaluate(() => window.__goto('jisha'));
    await page.click('.jisha-nav-i[data-jisha-page="csv"]');
    for (const kind of ['customer', 'product', 'customer_month']) {
      const text = await page.evaluate((k) => window.__TORVANEL__.core.invoke('csv_sample_get', { kind: k }), kind);
      const row = page.locator(`.csv-row[data-csv-kind="${kind}"]`);
      const message = row.locator('.csv-msg');
      await row.locator('input[type=file]').setInputFiles(csvFile(kind + '.csv', text));
      for (const [button, head] of [['.csv-dry', '下見：'], ['.csv-run', '取り込み完了：']]) {
        await row.locator(button).click();
        await page.waitForFunction(([k, h]) =>
          document.querySelector(`.csv-row[data-csv-kind="${k}"] .csv-msg`).textContent.startsWith(h), [kind, head]);
        const lines = (await message.textContent()).split('\n');
        assert.equal(lines.includes(REPLACED), kind === 'customer_month', `${kind} ${button}: ${lines.join(' / ')}`);
      }
      assert.match(await message.getAttribute('class'), /ok/);
    }
  });

  it('names the known customers a second customer file changed', async () => {
    const page = await env.openPage('/');
    await page.evaluate(() => window.__goto('jisha'));
    await page.click('.jisha-nav-i[data-jisha-page="csv"]');
    const row = page.locator('.csv-row[data-csv-kind="customer"]');
    const head = 'name,email,first_paid_at,total_paid_amount\n';
    const first = head + '山田 太郎,t@example.jp,2026-04-01,120000\n';
    const changed = head + '山田 太郎,t@example.jp,2026-04-01,130000\n';
    // Each file's dry run and import: the first line, and the count lines
    // below it. A dry run offers every record that passed its checks.
    const runs = [
      [first, '下見：1行のうち、1件が新しく入ります', '取り込み完了：1件を入れました', []],
      [changed, '下見：1行のうち、1件が新しく入ります', '取り込み完了：0件を入れました', ['  更新した行：1件']],
      [changed, '下見：1行のうち、1件が新しく入ります', '取り込み完了：0件を入れました', ['  既に入っていた：1件']],
    ];
    for (const [text, dryHead, runHead, runCounts] of runs) {
      await row.locator('input[type=file]').setInputFiles(csvFile('customer.csv', text));
      for (const [button, start, counts] of [['.csv-dry', dryHead, []], ['.csv-run', runHead, runCounts]]) {
        await row.locator(button).click();
        await page.waitForFunction((head) =>
          document.querySelector('.csv-row[data-csv-kind="customer"] .csv-msg').textContent.startsWith(head), start);
        const lines = (await row.locator('.csv-msg').textContent()).split('\n');
        assert.equal(lines[0], start);
        assert.deepEqual(lines.slice(1, lines.indexOf('  文字コード：utf-8')), counts, `${button}: ${lines.join(' / ')}`);
      }
    }
    const customers = (await page.evaluate(() => window.__TORVANEL__.core.invoke('kokyaku_bubble'))).customers;
    assert.equal(customers.find((c) => c.name === '山田 太郎').total_paid, 130000);
  });
});
