// The goal logic the goal screens share: the first-run setup's goal ＠ and
// staff carried into the settings band once per load, and
// `__mokuhyoRecalc`, which paints the goal figures of the analysis screen
// from the band and the money figures the page holds. It only reads.
(function () {
  'use strict';

  const { $, figureValue } = window.torvanel.dom;

  const K = window.torvanel.mokuhyo.keisan;
  const EMPTY = K.EMPTY;
  const TAG = 'いま めざす先';
  const LABEL_IDS = ['mk_ach_now', 'mk_ach_pct', 'mk_ach_goal', 'mk_ima_now', 'mk_ima_goal', 'mk_ima_gap', 'mk_ima_pct'];
  const VALUE_IDS = ['mk_mf_gp', 'mk_now_at', 'mk_gap', 'mk_road_now_at', 'mk_road_now_cash'];
  const NOTE_IDS = ['mk_mf_gp_note', 'mk_now_at_f', 'mk_gap_f', 'mk_road_now_at_f', 'mk_road_now_cash_f'];

  // `value`: the number behind a figure's text, for the elements that name
  // their figure; none for a dash.
  function put(id, text, value) {
    const target = $(id);
    if (!target) return;
    target.textContent = text;
    target.classList.toggle('is-empty', text === EMPTY);
    if (target.dataset.figure) figureValue(target, value);
  }
  // The road's figures stand in with the sample's until the owner's own are
  // held: then they are the sample's figures, not his ＠ or cash.
  function nameFigure(id, own, sample) {
    const target = $(id);
    if (target) target.dataset.figure = sample ? 'sample_' + own : own;
  }
  function bar(id, percent) {
    const target = $(id);
    if (target) target.style.width = percent + '%';
  }
  function markRoad(point) {
    [1, 2, 3].forEach(function (k) {
      const p = $('mk_road_p' + k);
      if (!p) return;
      p.classList.toggle('mezasu', k === point);
      const tag = p.querySelector('.mk-pt-tag');
      if (tag) tag.textContent = k === point ? TAG : '';
    });
  }
  function state() { return window.__DS && window.__DS.state ? window.__DS.state : 'browser'; }
  function gapWords(words) {
    put('mk_gap_l', words.label);
    put('mk_gap_u', words.unit);
    put('mk_ima_gap_l', words.line);
  }

  function recalc() {
    const at = $('s-at');
    const staff = $('s-staff');
    if (!at || !staff) return;
    if (state() === 'empty') {
      VALUE_IDS.concat(LABEL_IDS).forEach(function (id) { put(id, EMPTY); });
      NOTE_IDS.forEach(function (id) { put(id, ''); });
      gapWords(K.gapWords(false));
      bar('mk_ach_bar', 0);
      bar('mk_ima_bar', 0);
      markRoad(0);
      return;
    }
    const f = K.mokuhyoFigures({
      at: at.value, staff: staff.value, gross: window.__TORVANEL_MF_GROSS__, cash: window.__TORVANEL_MF_CASH__,
      label: window.__TORVANEL_MF_LABEL__, state: state(),
    });
    put('mk_mf_gp', f.gpText, f.values.gross);
    put('mk_mf_gp_note', f.gpNote);
    put('mk_now_at', f.nowAtText, f.values.atmark);
    put('mk_now_at_f', f.nowAtFormula);
    put('mk_gap', f.gapText, f.values.gap);
    put('mk_gap_f', f.gapFormula);
    gapWords(f.gapWords);
    put('mk_ach_now', f.achNow);
    put('mk_ach_goal', f.achGoal);
    put('mk_ach_pct', f.achPct);
    put('mk_ima_now', f.imaNow);
    put('mk_ima_goal', f.imaGoal);
    put('mk_ima_gap', f.imaGap, f.values.gap);
    put('mk_ima_pct', f.imaPct);
    bar('mk_ach_bar', f.percent);
    bar('mk_ima_bar', f.percent);
    nameFigure('mk_road_now_at', 'atmark', f.roadSample);
    nameFigure('mk_road_now_cash', 'cash', f.roadCashSample);
    put('mk_road_now_at', f.roadAtText, f.values.roadAt);
    put('mk_road_now_at_f', f.roadAtFormula);
    put('mk_road_now_cash', f.roadCashText, f.values.roadCash);
    put('mk_road_now_cash_f', f.roadCashNote);
    markRoad(f.roadMark);
  }

  function setField(id, text) {
    const input = $(id);
    if (!input) return;
    input.value = text;
    input.dispatchEvent(new Event('input', { bubbles: true }));
  }

  let setupRead = null;  // the setup record the band was filled from

  function sampleIn() { return !!(window.__DS && window.__DS.state === 'sample'); }
  function writeNote() {
    if (!setupRead) return;
    const note = K.setupPrefill(setupRead, sampleIn()).note;
    document.querySelectorAll('.from-setup').forEach(function (node) { node.textContent = note; });
  }

  function prefill() {
    const t = window.__TORVANEL__;
    if (!t) return Promise.resolve();
    return window.torvanel.reads.ask('setup_get').then(function (setup) {
      if (!setup) return;
      setupRead = setup;
      const p = K.setupPrefill(setup, sampleIn());
      if (p.goal !== null) setField('s-at', window.fmt(p.goal));
      if (p.staff !== null) setField('s-staff', String(p.staff));
      writeNote();
      recalc();
    }, function () { /* no setup to carry over */ });
  }

  function onReady() {
    recalc();
    prefill().catch(function (e) { console.error(e); });
    document.addEventListener('torvanel:ds', function (e) {
      // The sample's setup went with it: the owner's own is read again.
      if (e.detail && e.detail.redecided) prefill().catch(function (err) { console.error(err); });
      else writeNote();
      recalc();
      if (typeof window.__renderGetsuji === 'function') {
        try { window.__renderGetsuji(); } catch (e) { console.error(e); }
      }
    });
  }

  window.__mokuhyoRecalc = function () {
    try { recalc(); } catch (e) { console.error(e); }
  };

  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', onReady);
  else onReady();
})();
