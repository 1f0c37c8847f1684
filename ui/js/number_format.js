// The page's number formats, in its locale ja-JP. Whole numbers get "," before
// every third digit from the right and "-" first for negatives; the digits
// come from a BigInt of the value, so that even the most negative 64-bit
// value (which a JSON double holds exactly) keeps all of its digits, as the
// back end's amounts do. A figure already rounded to its places is written
// the same way with its decimals. Other forms are Intl.NumberFormat's, one
// formatter per form, made when it is first asked for: the page's first
// formatter loads the locale's data (25 to 45 ms of the main thread in
// Chromium, 10 ms in WebKit), and the first screen's figures need none of
// it. The clock's "HH:MM" is here too, for the top bar and the result lines
// of the buttons that read again. A head script, for the money painter.
(function () {
  'use strict';

  const made = new Map();
  // The formatter of `options` (Intl.NumberFormat's), kept: toLocaleString
  // makes a new one at every call.
  function numberFormat(options) {
    const key = options === undefined ? '' : JSON.stringify(options);
    let format = made.get(key);
    if (format === undefined) {
      format = new Intl.NumberFormat('ja-JP', options);
      made.set(key, format);
    }
    return format;
  }

  function fmtInt(v) {
    if (typeof v === 'bigint') return group(v);
    if (typeof v !== 'number' || !Number.isFinite(v)) return '';
    if (!Number.isInteger(v)) return numberFormat().format(v);
    return group(BigInt(v));
  }

  // `v` rounded to `digits` places beforehand (toFixed's or Math.round's),
  // written with exactly that many: what Intl writes for it with minimum and
  // maximum fraction digits `digits`. -0 is written 0.
  function fmtFixed(v, digits) {
    if (typeof v !== 'number' || !Number.isFinite(v)) return '';
    if (Math.abs(v) >= 1e21) return numberFormat({ minimumFractionDigits: digits, maximumFractionDigits: digits }).format(v);
    const text = Math.abs(v).toFixed(digits);
    const point = text.indexOf('.');
    const whole = group(BigInt(point < 0 ? text : text.slice(0, point)));
    return (v < 0 ? '-' : '') + whole + (point < 0 ? '' : text.slice(point));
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

  // Stripe gives amounts in the currency's smallest unit; these currencies
  // have none below the whole unit (the back end's is_zero_decimal_currency).
  const ZERO_DECIMAL = ['bif', 'clp', 'djf', 'gnf', 'jpy', 'kmf', 'krw', 'mga', 'pyg', 'rwf', 'ugx', 'vnd', 'vuv', 'xaf', 'xof', 'xpf'];
  function minorDigits(currency) { return ZERO_DECIMAL.indexOf(String(currency || 'jpy').toLowerCase()) >= 0 ? 0 : 2; }

  // A Stripe amount (minor units) in its own currency, the en-US way: 1250
  // usd is "$12.50", 5000 krw "₩5,000". A code Intl does not know goes
  // before the number.
  function currencyAmount(minor, currency) {
    const code = String(currency || '').toUpperCase();
    const digits = minorDigits(code);
    const value = (typeof minor === 'number' && Number.isFinite(minor) ? minor : 0) / Math.pow(10, digits);
    const key = 'en-US ' + code;
    try {
      let format = made.get(key);
      if (format === undefined) {
        format = new Intl.NumberFormat('en-US', { style: 'currency', currency: code, minimumFractionDigits: digits, maximumFractionDigits: digits });
        made.set(key, format);
      }
      return format.format(value);
    } catch (e) {
      return code + ' ' + fmtFixed(value, digits);
    }
  }

  // The local time of `d` as "HH:MM", both parts two digits.
  function clockText(d) {
    const two = function (n) { return (n < 10 ? '0' : '') + n; };
    return two(d.getHours()) + ':' + two(d.getMinutes());
  }

  Object.assign(window.torvanel.format, { fmtInt, fmtFixed, numberFormat, minorDigits, currencyAmount, clockText });
})();
