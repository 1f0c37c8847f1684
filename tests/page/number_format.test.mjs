// The page's number formats (js/number_format.js): whole amounts with every
// digit kept, up to the most negative 64-bit value, and Intl's forms.
import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { loadPageScripts } from './keisan_vm.mjs';

describe('the number format of amounts', () => {
  const page = loadPageScripts('js/number_format.js');

  it('writes every whole amount with all its digits', () => {
    const texts = [0, 999, 1000, -1234567, 2 ** 53, -(2 ** 63), -9223372036854775808n, 12.5].map((v) => page.torvanel.format.fmtInt(v));
    assert.deepEqual(texts, ['0', '999', '1,000', '-1,234,567', '9,007,199,254,740,992', '-9,223,372,036,854,775,808',
      '-9,223,372,036,854,775,808', '12.5']);
    assert.deepEqual(page.errors, []);
  });

  it('writes the other forms as Intl does in ja-JP', () => {
    const { numberFormat } = page.torvanel.format;
    const forms = [
      [undefined, 1234.5678, '1,234.568'],
      [{ maximumFractionDigits: 1 }, -1234.56, '-1,234.6'],
      [{ minimumFractionDigits: 2, maximumFractionDigits: 2 }, 7, '7.00'],
    ];
    for (const [options, value, text] of forms) assert.equal(numberFormat(options).format(value), text, JSON.stringify(options));
  });
});
