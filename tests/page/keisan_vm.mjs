// The page's scripts without the document (the arithmetic and the number
// format) run in a node:vm context of their own, read from the ui/ folder as
// the build embeds them: no program and no browser, so that a case takes
// milliseconds. The context's global is the scripts' `window`, as in the
// page. Values cross into and out of it by copy, as `page.evaluate` copies
// them: the assertions then compare objects of the test's own realm.
import { readFileSync } from 'node:fs';
import vm from 'node:vm';

const UI_DIR = new URL('../../ui/', import.meta.url);

// The browser tests open the page in the locale ja-JP and the zone
// Asia/Tokyo; the scripts see the same here.
const PAGE_LOCALE = 'ja-JP';
const PAGE_ZONE = 'Asia/Tokyo';

// A number's `toLocaleString()` without a locale writes in the page's locale,
// not in the one of the machine running the test.
const LOCALE_PRELUDE = `(function (locale) {
  const write = Number.prototype.toLocaleString;
  Object.defineProperty(Number.prototype, 'toLocaleString', {
    value: function toLocaleString(locales, options) {
      return write.call(this, locales === undefined ? locale : locales, options);
    },
    writable: true, configurable: true,
  });
})`;

// A deep copy of `value` whose arrays and plain objects are made by the
// realm's own `Array` and `Object`; anything else is passed as it is.
function copier({ Array: RealmArray, Object: RealmObject }) {
  const copy = (value) => {
    if (Array.isArray(value)) return RealmArray.from(value, (v) => copy(v));
    if (Object.prototype.toString.call(value) === '[object Object]') {
      return RealmObject.fromEntries(Object.entries(value).map(([k, v]) => [k, copy(v)]));
    }
    return value;
  };
  return copy;
}

// `files` (paths under ui/, in the page's order; the head's `js/namespaces.js`
// and `js/number_format.js`, which the page loads first, come before them)
// loaded into a fresh context.
// Answers the names the scripts put on `window`, each function taking and
// giving copies, each namespace object, at any depth, with its functions so
// and its other members copied; and `errors`, the texts of what a script
// threw while loading, as a page test's `page.errors`.
export function loadPageScripts(...files) {
  process.env.TZ = PAGE_ZONE;
  const context = vm.createContext({});
  const realm = vm.runInContext('({ Array, Object })', context);
  const copyIn = copier(realm);
  const copyOut = copier({ Array, Object });
  vm.runInContext(LOCALE_PRELUDE, context)(PAGE_LOCALE);
  context.window = context;
  const before = new Set(Object.keys(context));
  const errors = [];
  const head = ['js/namespaces.js', 'js/number_format.js'];
  for (const file of [...head, ...files.filter((f) => !head.includes(f))]) {
    const url = new URL(file, UI_DIR);
    try {
      vm.runInContext(readFileSync(url, 'utf8'), context, { filename: url.pathname });
    } catch (e) {
      errors.push(String(e));
    }
  }
  const wrap = (value) => {
    if (typeof value === 'function') return (...args) => copyOut(value(...args.map(copyIn)));
    if (Object.prototype.toString.call(value) === '[object Object]') {
      return Object.fromEntries(Object.entries(value).map(([k, v]) => [k, wrap(v)]));
    }
    return copyOut(value);
  };
  const window = { errors };
  for (const name of Object.keys(context).filter((n) => !before.has(n))) window[name] = wrap(context[name]);
  return window;
}
