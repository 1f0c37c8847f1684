// The page's number formats (js/number_format.js): whole amounts with every
// digit kept, up to the most negative 64-bit value, Intl's forms, and the
// clock's hours and minutes.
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

  it('writes a rounded figure with its places as Intl does, without a formatter', () => {
    const { fmtFixed, numberFormat } = page.torvanel.format;
    for (let digits = 0; digits <= 2; digits++) {
      const intl = numberFormat({ minimumFractionDigits: digits, maximumFractionDigits: digits });
      for (let k = -2000003; k <= 2000003; k += 9973) {
        const v = Number((k / 37).toFixed(digits));
        assert.equal(fmtFixed(v, digits), intl.format(v), `${v} to ${digits}`);
      }
    }
    assert.deepEqual([[-0, 1], [0.15, 2], [12345678.9, 1], [NaN, 1]].map(([v, d]) => fmtFixed(v, d)),
      ['0.0', '0.15', '12,345,678.9', '']);
  });

  it('writes the local time as hours and minutes of two digits each', () => {
    const { clockText } = page.torvanel.format;
    assert.deepEqual([[0, 0], [9, 5], [10, 30], [23, 59]].map(([h, m]) => clockText(new Date(2026, 0, 2, h, m, 59))),
      ['00:00', '09:05', '10:30', '23:59']);
  });
});
