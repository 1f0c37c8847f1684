// The owner's own data arriving while the sample is in, against the real
// program: the CSV card asks before an import that ends the sample, and
// after it the page is in the own-data state without a reload; the same
// when the daily accounting fetch in the background ends it.
import assert from 'node:assert/strict';
import { describe, it, before, after, afterEach } from 'node:test';
import { callProgram as call, withProgram } from './harness.mjs';
import { link, startFake } from './mf_link.mjs';

const programExe = process.env.TORVANEL_EXE || new URL('../../build/torvanel', import.meta.url).pathname;
const csvFile = (name, text) => ({ name, mimeType: 'text/csv', buffer: Buffer.from(text, 'utf8') });
const dataState = (page) => page.evaluate(() => window.__DS && window.__DS.state);
// The marks in view that call a figure a sample's.
const sampleBadges = (page) => page.evaluate(() => [...document.querySelectorAll('.badge, .mf-src-badge, .mf-src-inline')]
  .filter((m) => m.textContent.trim() === '見本' && m.checkVisibility()).map((m) => m.id || m.className));
const ENDED = 'サンプルデータを消して、ご自身のデータに切り替えました';

async function withSample(env) {
  const installed = await call(env.program, 'sample_data_install');
  assert.equal(installed.ok, true);
  const page = await env.openPage('/');
  await page.waitForFunction(() => window.__DS && window.__DS.state === 'sample');
  return page;
}

describe('an import of the owner while the sample is in', () => {
  const env = withProgram({ before, after, afterEach });

  it('asks first, ends the sample with the import and leaves no sample mark, without a reload', async () => {
    const page = await withSample(env);
    await page.evaluate(() => { window.__notReloaded = true; window.__goto('jisha'); });
    await page.click('.jisha-nav-i[data-jisha-page="csv"]');
    const row = page.locator('.csv-row[data-csv-kind="customer"]');
    await row.locator('input[type=file]').setInputFiles(csvFile('mine.csv',
      'name,email,first_paid_at,total_paid_amount\n架空 一郎,ichiro@example.invalid,2025-01-10,30000\n'));
    await row.locator('.csv-dry').click();
    await page.waitForFunction(() => /下見：/.test(document.querySelector('.csv-row[data-csv-kind="customer"] .csv-msg').textContent));
    assert.match(await row.locator('.csv-msg').textContent(), /取り込むと、サンプルデータは消えます/);

    // The first press only asks; the sample is still in.
    await row.locator('.csv-run').click();
    assert.equal(await row.locator('.csv-run').textContent(), 'もう一度押すと、サンプルを消して取り込みます');
    assert.equal((await call(env.program, 'sample_data_status')).installed, true);
    await row.locator('.csv-run').click();
    await page.waitForFunction((t) => document.querySelector('.csv-row[data-csv-kind="customer"] .csv-msg').textContent.includes(t), ENDED);
    await page.waitForFunction(() => window.__DS.state === 'own' && document.documentElement.classList.contains('ds-own'));
    assert.equal(await page.evaluate(() => document.documentElement.classList.contains('ds-sample')), false);
    assert.deepEqual(await sampleBadges(page), []);
    assert.equal(await page.evaluate(() => window.__notReloaded), true);
    const status = await call(env.program, 'sample_data_status');
    assert.deepEqual([status.installed, status.has_data], [false, true]);

    // The customer screen shows the owner's one customer as his own.
    await page.evaluate(() => window.__goto('kokyaku'));
    await page.waitForFunction(() => document.getElementById('kk-class-badge')?.textContent === '自社データ可');
    assert.deepEqual(await sampleBadges(page), []);
    assert.deepEqual(page.errors, []);
  });
});

describe('the daily accounting fetch ending the sample in the background', () => {
  let fake;
  const env = withProgram({ before, after, afterEach }, {
    program: async () => {
      fake = await startFake();
      // A daily fetch every few seconds: each one before the link fails
      // for want of keys, the first after it stores the owner's books.
      return [{ TORVANEL_MF_AUTH_BASE: fake.base, TORVANEL_MF_API_BASE: fake.base, TORVANEL_FETCH_TIME_SCALE: '20000' },
        programExe];
    },
  });
  after(() => fake?.stop());

  it('has the open page decide its state anew and say so in the import list', async () => {
    const page = await withSample(env);
    await page.evaluate(() => { window.__notReloaded = true; });
    await link(env.program);
    await page.waitForFunction(() => window.__DS.state === 'own', null, { timeout: 60000 });
    assert.equal(await page.evaluate(() => window.__notReloaded), true);
    assert.deepEqual(await sampleBadges(page), []);
    const status = await call(env.program, 'sample_data_status');
    assert.deepEqual([status.installed, status.has_data], [false, true]);
    // The import list names the fetch that did it.
    await page.evaluate(() => window.__goto('jisha'));
    await page.waitForFunction(() => !document.getElementById('ti-sample-ended').hidden);
    assert.match(await page.textContent('#ti-sample-ended'),
      /^会計の自動取得（\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}）で、サンプルデータを消して、ご自身のデータに切り替えました$/);
    assert.deepEqual(page.errors, []);
  });
});
