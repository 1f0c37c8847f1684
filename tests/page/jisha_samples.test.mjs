// The CSV rows of the own-data screen fed the page's own sample files in the
// order the page asks for (customers, products, purchases), against the real
// program: the purchases say how many of the customers' totals they took the
// place of, in the dry run and in the import.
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
});
