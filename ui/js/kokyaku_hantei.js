// The customer gauges screen's 判定の線, inside the five-class box: the
// class thresholds of `settings_get_thresholds` as a template picker and
// four number fields. Choosing a template applies it at once; 保存する sends
// the four typed lines, which the back end also takes as the owner's
// decision. After either, the screen reads its classes and the bubble chart
// again (`torvanel.kokyaku.reload`). `torvanel.kokyaku.hanteiLoad()` reads
// the stored lines; outside the program the built-in sample stays.
(function () {
  'use strict';

  const { bridge, invoke, $, node } = window.torvanel.dom;

  const SHOWN_MS = 4000;
  // field id, reply key, argument key
  const FIELDS = [
    ['kk-sen-amount', 'threshold_amount', 'thresholdAmount'], ['kk-sen-lapse', 'threshold_lapse', 'thresholdLapse'],
    ['kk-sen-low', 'threshold_stay_low', 'thresholdStayLow'], ['kk-sen-hi', 'threshold_stay_hi', 'thresholdStayHi'],
  ];

  // ---- plain calculations ----

  function templateText(t) {
    return t.label + '（' + window.torvanel.format.fmtInt(t.amount) + '円 / 離脱' + t.lapse + '日 / 滞在' + t.stay_low +
      '〜' + t.stay_hi + '日）';
  }

  // A field's number; 0 when it is empty or not a number.
  function fieldNumber(text) {
    const t = String(text).trim();
    const n = Number(t);
    return t !== '' && Number.isFinite(n) ? n : 0;
  }

  // ---- the box ----

  let msgTimer = null;

  function message(text, ms) {
    clearTimeout(msgTimer);
    $('kk-sen-msg').textContent = text;
    if (ms) msgTimer = setTimeout(function () { $('kk-sen-msg').textContent = ''; }, ms);
  }

  function paint(answer) {
    if (!answer || !Array.isArray(answer.templates)) return;
    const pick = $('kk-sen-tpl');
    pick.replaceChildren();
    answer.templates.forEach(function (t) {
      const o = node('option', null, templateText(t));
      o.value = t.key;
      pick.appendChild(o);
    });
    pick.value = answer.industry_template;
    FIELDS.forEach(function (f) { $(f[0]).value = String(answer[f[1]]); });
  }

  function load() {
    if (!bridge()) return Promise.resolve();
    return invoke('settings_get_thresholds').then(paint, function (e) { console.warn('settings_get_thresholds', e); });
  }

  // `args` to the back end; on success the box repaints, `done` shows and
  // the screen's classes are read again, on failure `failed` and the error.
  function change(args, done, failed) {
    return invoke('settings_set_thresholds', args).then(function (answer) {
      paint(answer);
      message(done, SHOWN_MS);
      window.torvanel.kokyaku.reload();
    }, function (e) {
      message(failed + e);
    });
  }

  function chooseTemplate() {
    if (!bridge()) return;
    const key = $('kk-sen-tpl').value;
    change({ industryTemplate: key }, '業種テンプレを反映しました：' + key, 'テンプレ切替に失敗：');
  }

  function save() {
    if (!bridge()) return;
    const args = {};
    FIELDS.forEach(function (f) { args[f[2]] = fieldNumber($(f[0]).value); });
    change(args, '保存しました。判定の線を新しくします', '保存に失敗：');
  }

  function wire() {
    $('kk-sen-tpl').addEventListener('change', chooseTemplate);
    $('kk-sen-save').addEventListener('click', save);
  }

  window.torvanel.kokyaku.hanteiLoad = load;

  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', wire);
  else wire();
})();
