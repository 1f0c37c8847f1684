// The readings several scripts take at start (the setup record, the row
// counts, the sample status, the money figures, …): each is asked once and
// its one reply shared, every asker getting a copy of its own, so that no
// script sees another's changes. Once the first screen is painted
// (`settle`, from js/routing.js) and every reading asked by then has come
// in, the start is over: from then on only a reading still under way is
// shared, and each later asker asks anew, as a screen's render or show
// reads what the back end holds now. The page forgets every reading after
// a write of its own that may change it, at the timed money reload and
// when the data state is decided again. A reading is a command with its
// arguments.
(function () {
  'use strict';

  // "command arguments-as-JSON" → the Promise of its latest reply
  const replies = new Map();
  let underWay = 0;
  let settling = false;
  let started = true;  // answered replies are still shared

  function keyOf(cmd, args) { return cmd + ' ' + JSON.stringify(args || {}); }

  function copy(value) {
    if (value === null || typeof value !== 'object') return value;
    return typeof structuredClone === 'function' ? structuredClone(value) : JSON.parse(JSON.stringify(value));
  }

  // The start ends after the handlers of the last reply have run: they may
  // ask for more.
  function endWhenQuiet() {
    if (!started || !settling || underWay > 0) return;
    setTimeout(function () {
      if (underWay > 0 || !started) return;
      started = false;
      replies.clear();
    }, 0);
  }

  function send(cmd, args) {
    const key = keyOf(cmd, args);
    const reply = window.__TORVANEL__.core.invoke(cmd, args || {});
    replies.set(key, reply);
    underWay++;
    const done = function (kept) {
      underWay--;
      if ((!kept || !started) && replies.get(key) === reply) replies.delete(key);
      endWhenQuiet();
    };
    // a failed reading is not kept: the next asker asks again
    reply.then(function () { done(true); }, function () { done(false); });
    return reply;
  }

  // The shared reply of `cmd` with `args`, asked now when there is none;
  // only for code that has checked for the bridge first.
  function ask(cmd, args) { return (replies.get(keyOf(cmd, args)) || send(cmd, args)).then(copy); }

  // The named commands' readings (every reading without a name) asked anew
  // by their next asker.
  function forget(...cmds) {
    if (cmds.length === 0) { replies.clear(); return; }
    Array.from(replies.keys()).forEach(function (key) {
      if (cmds.indexOf(key.slice(0, key.indexOf(' '))) >= 0) replies.delete(key);
    });
  }

  // The first screen is painted: every start-up reading has been asked.
  function settle() {
    settling = true;
    endWhenQuiet();
  }

  Object.assign(window.torvanel.reads, { ask, forget, settle });
})();
