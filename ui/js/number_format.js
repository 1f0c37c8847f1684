// Whole numbers with "," before every third digit from the right, "-" first
// for negatives. The digits come from a BigInt of the value, so that even the
// most negative 64-bit value (which a JSON double holds exactly) keeps all
// of its digits, as the back end's amounts do.
(function () {
  'use strict';

  const GROUPED = new Intl.NumberFormat('ja-JP');  // made once, not at every call

  function fmtInt(v) {
    if (typeof v === 'bigint') return group(v);
    if (typeof v !== 'number' || !Number.isFinite(v)) return '';
    if (!Number.isInteger(v)) return GROUPED.format(v);
    return group(BigInt(v));
  }

  function group(big) {
    const negative = big < 0n;
    const digits = (negative ? -big : big).toString();
    let out = '';
    for (let i = 0; i < digits.length; i++) {
      if (i > 0 && (digits.length - i) % 3 === 0) out += ',';
      out += digits[i];
    }
    return negative ? '-' + out : out;
  }

  window.torvanel.format.fmtInt = fmtInt;
})();
