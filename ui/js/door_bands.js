// The door bands at the top of the gauge screens: what is missing and two
// ways in (the business's own data, or the sample data of an invented
// company). A band hides itself as soon as its screen has rows.
(function () {
  'use strict';

  const dom = window.torvanel.dom;
  const { node } = window.torvanel.dom;

  const INVITE = 'サンプルデータを入れると';
  const TEXTS = {
    customer: 'UTAGE や CSV で顧客名簿を取り込むと、お客さまの5つの区分・顧客レントゲン・バブルチャートがここに出ます。サンプルデータを入れると、架空の会社の 25 人で全部の箱を試せます。',
    import_accounting: 'マネーフォワードを繋ぐか、会計の CSV を取り込むと、移動平均・赤道日・DIVUV 面積図・月次決算がここに出ます。サンプルデータを入れると、架空の会社の 20 ヶ月分で全部の箱を試せます。',
    product: 'UTAGE や CSV で商品を取り込むと、ここに出ます。',
    import_payment: 'マネーフォワード・Stripe・UTAGE をつなぐと、ここに出ます。',
  };
  const GOTO_KEY = 'torvanel.after_sample_goto';
  const SNAV_KEY = 'torvanel.after_sample_snav';

  // ---- calculations ----

  function bandCount(table, counts) {
    const n = function (t) { const v = counts && Number(counts[t]); return v > 0 ? v : 0; };
    return table === 'import_accounting' ? Math.max(n(table), n('divuv')) : n(table);
  }

  // What a band of `table` says in `state` (browser counts as empty).
  function bandWords(table, state) {
    const text = TEXTS[table];
    if (!text) return null;
    const own = state === 'own', sample = state === 'sample';
    return {
      badge: sample ? '見本' : own ? '未接続' : '空',
      title: sample ? 'この画面は、見本の数字に入っていません' : own ? 'この画面の数字は、まだ繋がっていません' : 'まだ数字が入っていません',
      trySample: !sample && !own,
      note: sample || own ? text.slice(0, text.indexOf(INVITE) < 0 ? text.length : text.indexOf(INVITE)) : text,
      sampleLine: sample,
    };
  }

  // ---- drawing ----

  function ownData() {
    const item = document.querySelector('.side .sitem[data-goto="jisha"]');
    if (item) item.click();
    else location.hash = '#jisha';
  }

  function trySample(button) {
    const core = dom.core();
    if (!core) return;
    button.disabled = true;
    button.textContent = '入れています…';
    try {
      const current = document.querySelector('.side .sitem.on') ||
        document.querySelector('.side .sitem[data-goto="' + (window.__LAST_SCREEN || '') + '"]');
      if (current) {
        sessionStorage.setItem(GOTO_KEY, current.dataset.goto);
        if (current.dataset.snav) sessionStorage.setItem(SNAV_KEY, current.dataset.snav);
        else sessionStorage.removeItem(SNAV_KEY);
      }
    } catch (e) { /* ignored */ }
    core.invoke('sample_data_install').then(function () { location.reload(); }, function (err) {
      window.__shirase('サンプルデータを入れられませんでした：' + err, 'err');
      button.disabled = false;
      button.textContent = 'サンプルデータを入れて試す';
    });
  }

  function draw(band, words) {
    band.replaceChildren();
    const title = node('div', 'fillin-t');
    title.append(node('span', 'fillin-badge', words.badge), node('span', 'fillin-title', words.title));
    const buttons = node('div', 'fillin-btns');
    const own = node('button', 'btn fillin-own', '自社のデータを取り込む');
    own.type = 'button';
    own.addEventListener('click', ownData);
    buttons.append(own);
    if (words.trySample) {
      const sample = node('button', 'btn fillin-sample', 'サンプルデータを入れて試す');
      sample.type = 'button';
      sample.addEventListener('click', function () { trySample(sample); });
      buttons.append(sample);
    }
    const note = node('div', 'fillin-n', words.note);
    if (words.sampleLine) {
      note.append(node('br'), node('b', null, 'この下に出ている数字は、見え方を確かめてもらうための見本です。'), 'あなたの数字ではありません。');
    }
    band.append(title, buttons, note);
  }

  function run() {
    const bands = Array.from(document.querySelectorAll('.fillin[data-fill]'));
    if (!bands.length) return;
    const core = dom.core();
    const asked = core ? window.torvanel.reads.ask('data_status').catch(function () { return null; }) : Promise.resolve(null);
    asked.then(function (counts) {
      const state = (window.__DS && window.__DS.state) || 'empty';
      bands.forEach(function (band) {
        const words = bandWords(band.dataset.fill, state);
        if (!words || bandCount(band.dataset.fill, counts) > 0) {
          band.hidden = true;
          band.replaceChildren();
          return;
        }
        draw(band, words);
        band.hidden = false;
      });
    });
  }

  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', run);
  else run();
  document.addEventListener('torvanel:ds', run);
})();
