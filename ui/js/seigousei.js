// The data-consistency band at the top of the advisor's conversation: the
// counts of what the database holds (the same counts the advisor is told),
// the discrepancies among them, and a mark when they changed since the
// last look.
(function () {
  'use strict';

  const { $, whenScreenShown } = window.torvanel.dom;

  const KEY = 'torvanel_seigousei_snapshot_v1';
  const MARK_MS = 3000;
  const COMPARED = ['n_customer', 'n_email', 'n_layer', 'n_type', 'n_dmi', 'n_strength', 'n_inflow', 'n_pay', 'sum_pay',
    'n_pay_matched', 'sum_pay_matched', 'n_pay_unmatched', 'sum_pay_unmatched', 'n_customer_month', 'sum_customer_month',
    'n_product'];

  // ---- plain calculations ----

  // Truncated toward zero and grouped by three; a non-number is 0, a missing value "".
  function num(v) {
    if (v === undefined || v === null) return '';
    const n = Math.trunc(Number(v));
    const whole = isFinite(n) ? n : 0;
    const digits = String(Math.abs(whole)).replace(/\B(?=(\d{3})+$)/g, ',');
    return (whole < 0 ? '-' : '') + digits;
  }
  function count(v) { const n = Number(v); return isFinite(n) ? n : 0; }

  function isEmpty(s) {
    return !s || ['n_customer', 'n_pay', 'n_customer_month', 'n_product'].every(function (k) { return !count(s[k]); });
  }

  function rangeText(s) {
    if (!s.min_customer_month || !s.max_customer_month) return '';
    return s.min_customer_month === s.max_customer_month ? '（' + s.min_customer_month + '）'
      : '（' + s.min_customer_month + '〜' + s.max_customer_month + '）';
  }

  function gapText(s) {
    const g = s.gap_days_pay_vs_month;
    if (g === null || g === undefined || !isFinite(Number(g)) || Math.abs(Number(g)) < 1) return '';
    return '（' + num(g) + '日ぶんの差）';
  }

  // [label, value] pairs, plain text.
  function bandRows(s) {
    const rows = [];
    if (count(s.n_customer) > 0) {
      rows.push(['顧客の名簿にいる方', num(s.n_customer) + ' 人']);
      [['メールが分かる方', 'n_email'], ['層が入っている方', 'n_layer'], ['タイプが入っている方', 'n_type'],
        ['DMi位置が入っている方', 'n_dmi'], ['強み枠が入っている方', 'n_strength'], ['流入経路が入っている方', 'n_inflow']]
        .forEach(function (r) { rows.push(['└ ' + r[0], num(s[r[1]]) + ' 人']); });
    }
    if (count(s.n_pay) > 0) {
      rows.push(['決済の台帳', num(s.n_pay) + ' 件 ／ ' + num(s.sum_pay) + ' 円' + (s.latest_pay ? '（最新 ' + s.latest_pay + '）' : '')]);
      rows.push(['└ 誰が買ったか分かっているもの', num(s.n_pay_matched) + ' 件 ／ ' + num(s.sum_pay_matched) + ' 円']);
      rows.push(['└ 誰が買ったか未確定のもの', num(s.n_pay_unmatched) + ' 件 ／ ' + num(s.sum_pay_unmatched) + ' 円']);
    }
    if (count(s.n_customer_month) > 0)
      rows.push(['顧客月別購入の記録', num(s.n_customer_month) + ' 件 ／ ' + num(s.sum_customer_month) + ' 円' + rangeText(s)]);
    rows.push(['商品マスターに登録されている商品', num(s.n_product) + ' 件']);
    return rows;
  }

  function discrepancies(s) {
    const out = [];
    if (count(s.n_pay) > 0 && count(s.n_pay_unmatched) > 0)
      out.push('決済台帳は ' + num(s.n_pay) + ' 件ありますが、顧客と紐づいているのは ' + num(s.n_pay_matched) + ' 件です。差の ' +
        num(s.n_pay_unmatched) + ' 件（' + num(s.sum_pay_unmatched) + ' 円）は、誰が買ったかが未確定です。');
    const gap = gapText(s);
    if (s.latest_pay && s.max_customer_month && gap)
      out.push('決済の最新は ' + s.latest_pay + ' ですが、顧客月別購入の記録は ' + s.max_customer_month + ' で止まっています ' + gap + '。');
    if (count(s.n_customer) > 0 && ['n_layer', 'n_type', 'n_dmi', 'n_strength'].every(function (k) { return !count(s[k]); }))
      out.push(num(s.n_customer) + ' 人の名簿のうち、層・タイプ・DMi位置・強み枠がひとつも入っていません。この4つを使う話（誰にどの言葉で届けるか）は、いまはお答えできません。');
    if (count(s.n_pay) > 0 && !count(s.n_product))
      out.push('決済台帳は入っていますが、商品マスターが 0 件です。商品別の話はお答えできません。');
    return out;
  }

  function changed(prev, s) {
    return COMPARED.some(function (k) { return count(prev[k]) !== count(s[k]); });
  }

  function stamp(d) {
    const p = function (n) { return String(n).padStart(2, '0'); };
    return d.getFullYear() + '-' + p(d.getMonth() + 1) + '-' + p(d.getDate()) + ' ' + p(d.getHours()) + ':' + p(d.getMinutes());
  }

  function readPrev() {
    try { const v = JSON.parse(localStorage.getItem(KEY)); return v && typeof v === 'object' ? v : null; } catch (_) { return null; }
  }

  // ---- band ----

  let unmark = null;

  function render(s) {
    const band = $('seigousei');
    if (!band) return;
    if (isEmpty(s)) { band.hidden = true; return; }
    band.hidden = false;
    const grid = $('seigousei-rows');
    grid.textContent = '';
    bandRows(s).forEach(function (r) {
      const label = document.createElement('span');
      label.className = r[0].startsWith('└ ') ? 'sub' : '';
      label.textContent = r[0];
      const value = document.createElement('span');
      value.className = 'v';
      value.textContent = r[1];
      grid.append(label, value);
    });
    const list = discrepancies(s);
    const ul = $('seigousei-kui-ul');
    ul.textContent = '';
    list.forEach(function (t) { const li = document.createElement('li'); li.textContent = t; ul.appendChild(li); });
    $('seigousei-kui').hidden = list.length === 0;
    $('seigousei-foot').textContent = '更新 ' + stamp(new Date()) + '　※ この数字はAI-Kavo＆経営アプリのデータベースを機械が数えたものです。割合（◯%）は出していません。';
    const prev = readPrev();
    clearTimeout(unmark);
    const flag = $('seigousei-flag');
    if (prev && changed(prev, s)) {
      band.classList.add('updated');
      flag.hidden = false;
      unmark = setTimeout(function () { band.classList.remove('updated'); flag.hidden = true; }, MARK_MS);
    } else {
      band.classList.remove('updated');
      flag.hidden = true;
    }
    try { localStorage.setItem(KEY, JSON.stringify(s)); } catch (_) { /* ignored */ }
  }

  async function refresh() {
    const band = $('seigousei');
    const bridge = window.__TORVANEL__;
    if (!band) return;
    if (!bridge) { band.hidden = true; return; }
    try {
      render(await bridge.core.invoke('sanbo_seigousei_snapshot', {}));
    } catch (e) {
      console.warn('sanbo_seigousei_snapshot failed', e);
      band.hidden = true;
    }
  }


  function wire() {
    whenScreenShown('sanbo', refresh);
    document.addEventListener('click', function (e) {
      if (e.target.closest && e.target.closest('[data-goto="sanbo"]')) setTimeout(refresh, 120);
    });
    document.addEventListener('torvanel:screen', function (e) { if (e.detail === 'sanbo') setTimeout(refresh, 120); });
    window.addEventListener('hashchange', function () { if (location.hash === '#sanbo') setTimeout(refresh, 80); });
  }

  window.__seigousei_refresh__ = refresh;
  window.__seigousei_render__ = render;

  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', wire);
  else wire();
})();
