// The settings band: the shared numbers at the top of the goal pages, the
// rate switch, and the saved copy in local storage with its export, load
// and reset. Every action is followed by the goal cards' `run`.
(function () {
  'use strict';

  const { $ } = window.torvanel.dom;

  const KEY = 'torvanel_mihon_20260910';
  const FILE = 'torvanel_mihon_20260910.json';
  const MF_RATE = '92.2';
  const RUN_AGAIN_MS = 40;

  const K = window.torvanel.mokuhyo.keisan;

  function bandInputs() {
    const band = $('pane-common');
    return band ? Array.prototype.slice.call(band.querySelectorAll('input[id]')) : [];
  }
  function texts() {
    const out = {};
    K.BAND_IDS.forEach(function (id) { const input = $(id); out[id] = input ? input.value : ''; });
    return out;
  }
  function runCards() {
    window.run();
  }

  // ---- the rate switch ----

  function mode() {
    const mf = $('sg-mf');
    return mf && mf.classList.contains('on') ? 'mf' : 'te';
  }
  function choose(which) {
    [['sg-mf', 'mf'], ['sg-te', 'te']].forEach(function (pair) {
      const button = $(pair[0]);
      if (!button) return;
      button.classList.toggle('on', pair[1] === which);
      button.setAttribute('aria-pressed', pair[1] === which ? 'true' : 'false');
    });
    const rate = $('grate');
    if (rate) rate.readOnly = which === 'mf';
  }

  // ---- the message line ----

  function say(parts) {
    const msg = $('save-msg');
    if (!msg) return;
    msg.replaceChildren.apply(msg, parts.map(function (p) {
      if (typeof p === 'string') return document.createTextNode(p);
      const b = document.createElement('b');
      b.className = p.good ? 'good' : 'bad';
      b.textContent = p.text;
      return b;
    }));
  }

  // ---- the saved band ----

  function savedObject() {
    const out = {};
    bandInputs().forEach(function (input) { out[input.id] = input.value; });
    out.__grate_mode = mode();
    return out;
  }

  // A band the cards cannot compute from is not kept as a sample: the press
  // gives one verdict, the same as the cards' own line.
  function mihonSave() {
    if (!K.obiUsable(K.obiValues(texts()))) {
      say([{ text: '保存していません。', good: false }, '粗利率と配分を入れてから保存してください。']);
      return null;
    }
    const object = savedObject();
    const indented = JSON.stringify(object, null, 2);
    try {
      localStorage.setItem(KEY, JSON.stringify(object));
      say([{ text: '保存しました。', good: true }, '次に開いたときもこの数字が入っています。']);
    } catch (e) {
      say([{ text: 'この置き場に保存できませんでした。', good: false }]);
    }
    const box = $('mihon-json');
    if (box) {
      box.value = indented;
      box.hidden = false;
    }
    try {
      if (navigator.clipboard) navigator.clipboard.writeText(indented).catch(function () { /* a refused copy is no fault */ });
    } catch (e) { /* no clipboard here */ }
    return indented;
  }

  function mihonFile() {
    const indented = mihonSave();
    if (indented === null) return;
    const link = document.createElement('a');
    const address = URL.createObjectURL(new Blob([indented], { type: 'application/json' }));
    link.href = address;
    link.download = FILE;
    document.body.appendChild(link);
    link.click();
    link.remove();
    setTimeout(function () { URL.revokeObjectURL(address); }, 0);
    say([{ text: '見本ファイルを書き出しました。', good: true }]);
  }

  function mihonLoad() {
    let object;
    try {
      const stored = localStorage.getItem(KEY);
      if (stored === null) return;
      object = JSON.parse(stored);
    } catch (e) { return; }
    if (!object || typeof object !== 'object' || Array.isArray(object)) return;
    Object.keys(object).forEach(function (name) {
      if (name === '__grate_mode') return;
      const target = $(name);
      if (target && 'value' in target) target.value = String(object[name]);
    });
    if (object.__grate_mode === 'te') choose('te');
    say(['保存してある見本を読み込みました。']);
  }

  function mihonReset() {
    try { localStorage.removeItem(KEY); } catch (e) { /* nothing stored to remove */ }
    bandInputs().forEach(function (input) { input.value = input.defaultValue; });
    choose('mf');
    say(['最初の見本に戻しました。']);
  }

  // ---- wiring ----

  function after(action) {
    return function () {
      try { action(); } finally { runCards(); }
    };
  }

  function onReady() {
    if (!$('pane-common')) return;
    const actions = {
      'sg-mf': function () { choose('mf'); $('grate').value = MF_RATE; },
      'sg-te': function () { choose('te'); $('grate').focus(); },
      'btn-save': mihonSave,
      'btn-file': mihonFile,
      'btn-reset': mihonReset,
    };
    Object.keys(actions).forEach(function (id) {
      const button = $(id);
      if (button) button.addEventListener('click', after(actions[id]));
    });
    choose('te');
    mihonLoad();
    runCards();
    setTimeout(runCards, RUN_AGAIN_MS);
  }

  window.torvanel.mokuhyo.obiNow = function () { return K.obiValues(texts()); };
  window.mihonSave = after(mihonSave);
  window.mihonFile = after(mihonFile);
  window.mihonLoad = mihonLoad;
  window.mihonReset = after(mihonReset);

  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', onReady);
  else onReady();
})();
