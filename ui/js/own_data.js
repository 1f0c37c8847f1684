// Around an import or a fetch of the owner's own data while the sample is
// in: the sample goes with the import (the back end removes it in the
// import's own transaction), so the page asks first with a second press,
// and after a reply that ended the sample it says so and decides the data
// state anew, so that no 見本 mark stays on the owner's figures.
(function () {
  'use strict';

  const ASK = 'もう一度押すと、サンプルを消して取り込みます';
  const ENDED = 'サンプルデータを消して、ご自身のデータに切り替えました';
  const WOULD_END = '取り込むと、サンプルデータは消えます';

  function sampleIn() { return !!(window.__DS && window.__DS.state === 'sample'); }

  // `action` at once outside the sample, else at the button's second press.
  function askFirst(button, action) {
    if (!sampleIn() || typeof window.__kakunin !== 'function') return action();
    return window.__kakunin(button, ASK, action);
  }

  // The line a reply adds ('' for none). A real import or fetch that ended
  // the sample has the page decide its state again; a dry run only tells.
  // The readings the page shares are asked anew after any real one.
  function afterReply(reply) {
    if (reply && reply.dry_run !== true) window.torvanel.reads.forget();
    if (!reply || reply.demo_data_removed !== true) return '';
    if (reply.dry_run === true) return WOULD_END;
    window.torvanel.dataState.redecide();
    return ENDED;
  }

  Object.assign(window.torvanel.ownData, { askFirst, afterReply });
})();
