// The data check screen: seven rows in the order they should be fixed, each
// worded and coloured from one `bansou_tenken_snapshot`, and above them the
// rows that overlap (customers counted twice, tables whose unique key the
// stored rows break), each with what to do. Colour goes on text only; no
// ratios, since the application does not know the denominators.
(function () {
  'use strict';

  const EMPTY = '\u2500';
  const COLOURS = ['tk-bad', 'tk-warn', 'tk-good'];

  // The unique keys the snapshot may name: what their overlapping rows
  // share, and the table as this screen names it.
  const KEYS = {
    ux_import_payment_source_txn: ['入金', '入金の明細'],
    ux_customer_name_email: ['名前とメール', 'お客さまの名簿'],
    ux_product_name: ['名前', '商品の一覧'],
    ux_atmark_month: ['月', '@ の表'],
    ux_customer_month_natkey: ['購入', 'お客さま別の月の表'],
  };

  // ---- calculations ----

  const { numberFormat } = window.torvanel.format;
  function grouped(n) { return numberFormat().format(Number(n)); }
  function isNumber(v) { return typeof v === 'number' && isFinite(v); }

  // A stored UTC time as Japan time "YYYY-MM-DD HH:MM"; unreadable text as it is.
  function toJst(text) {
    if (text == null || text === '') return EMPTY;
    let t = String(text).replace(' ', 'T');
    if (!/[Zz]/.test(t) && !/[+-]\d{2}:?\d{2}$/.test(t)) t += 'Z';
    const ms = Date.parse(t);
    if (isNaN(ms)) return String(text);
    const d = new Date(ms + 9 * 3600 * 1000);
    const two = function (n) { return String(n).padStart(2, '0'); };
    return d.getUTCFullYear() + '-' + two(d.getUTCMonth() + 1) + '-' + two(d.getUTCDate()) + ' ' +
      two(d.getUTCHours()) + ':' + two(d.getUTCMinutes());
  }

  // Each row as [figure, colour or '', explanation or null (keep)].
  function rows(s) {
    const out = {};
    out[1] = isNumber(s.stale_days) && s.stale_days >= 1
      ? [s.stale_days + '日ぶん古い', 'tk-bad', '会計を入れた日と、画面の日にひらきがあります']
      : ['済み', 'tk-good', '会計を入れた日と画面の日はそろっています'];
    out[2] = s.n_unmapped_accounts > 0 ? [s.n_unmapped_accounts + '科目', 'tk-bad', null] : ['済み', 'tk-good', null];
    if (s.n_pay_unmatched > 0) {
      out[3] = [grouped(s.n_pay_unmatched) + '件・' + grouped(s.sum_pay_unmatched) + '円', 'tk-bad',
        grouped(s.n_pay) + '件のうち' + grouped(s.n_pay_matched) + '件は、お客さまの名前まで分かっています。残りは分かりません'];
    } else if (s.n_pay > 0) {
      out[3] = ['済み', 'tk-good', grouped(s.n_pay) + '件すべてお客さまに結びついています'];
    } else {
      out[3] = [EMPTY, '', '入金の明細がまだ入っていません'];
    }
    if (isNumber(s.diff_abs_yen) && s.diff_month) {
      out[4] = s.diff_abs_yen === 0
        ? ['済み', 'tk-good', s.diff_month + ' 月で、会計と決済の合計はそろっています']
        : [grouped(s.diff_abs_yen) + '円', 'tk-bad', s.diff_month + ' 月で比べています。会計の売上 ' +
          grouped(s.diff_sales_yen) + ' 円／決済の合計 ' + grouped(s.diff_payment_yen) + ' 円'];
    } else {
      out[4] = [EMPTY, '', '同じ月で比べる材料がまだ揃っていません'];
    }
    if (isNumber(s.gap_days_pay_vs_month)) {
      const g = Math.abs(s.gap_days_pay_vs_month);
      out[5] = g >= 1 ? [g + '日ちがい', 'tk-warn', '入金の明細と、お客さま別の月の表で、最後の日を比べています']
        : ['済み', 'tk-good', '入金の明細と、お客さま別の月の表で、最後の日を比べています'];
    } else {
      out[5] = [EMPTY, '', 'まだ比べる材料が揃っていません'];
    }
    if (s.n_customer > 0 && s.total_missing > 0) {
      const parts = [['階層', s.n_layer_missing], ['種別', s.n_type_missing], ['入ってきた経路', s.n_inflow_missing],
        ['メール', s.n_email_missing], ['DMi位置', s.n_dmi_missing], ['強み枠', s.n_strength_missing]]
        .filter(function (p) { return p[1] > 0; })
        .map(function (p) { return p[0] + ' ' + grouped(p[1]) + '人'; });
      out[6] = ['のべ' + grouped(s.total_missing) + 'か所', s.total_missing >= 20 ? 'tk-warn' : 'tk-good',
        parts.slice(0, 3).join(' / ') + 'が空です（名簿は' + grouped(s.n_customer) + '人）'];
    } else if (s.n_customer > 0) {
      out[6] = ['済み', 'tk-good', grouped(s.n_customer) + '人ぶん、6項目すべてに数字が入っています'];
    } else {
      out[6] = [EMPTY, '', 'お客さまの名簿がまだ入っていません'];
    }
    out[7] = s.n_product > 0 ? ['済み', 'tk-good', grouped(s.n_product) + '件。直すところはありません']
      : [EMPTY, '', '商品の一覧がまだ入っていません'];
    return out;
  }

  // The overlap warnings, one text each; none when nothing overlaps. Tables
  // whose rows share the same kind of value stand in one sentence.
  function overlaps(s) {
    const out = [];
    if (s.n_customer_double_counted > 0)
      out.push('累計額と購入の行が重なっているお客さま：' + grouped(s.n_customer_double_counted) +
        ' 人（合計が二重です）。顧客 CSV の累計額を消すか、購入の取り込みに置き換えてください');
    const shared = [];
    (Array.isArray(s.broken_unique_keys) ? s.broken_unique_keys : []).forEach(function (name) {
      const key = KEYS[name] || ['値', String(name)];
      const same = shared.find(function (g) { return g.what === key[0]; });
      if (same) same.tables.push(key[1]);
      else shared.push({ what: key[0], tables: [key[1]] });
    });
    shared.forEach(function (g) {
      out.push('同じ' + g.what + 'の行が重なっている表：' + g.tables.join('、') +
        '。データ点検で片方を消すまで、その表には取り込めません');
    });
    return out;
  }

  // ---- painting ----

  function set(id, text, colour) {
    const el = document.getElementById(id);
    if (!el) return;
    el.textContent = text;
    COLOURS.forEach(function (c) { el.classList.remove(c); });
    if (colour) el.classList.add(colour);
  }

  function paint(s) {
    set('tk-mf-at', toJst(s.mf_last_ok_at));
    set('tk-divuv-at', toJst(s.divuv_max_at), isNumber(s.stale_days) && s.stale_days >= 1 ? 'tk-bad' : '');
    set('tk-pay-at', toJst(s.import_payment_max_at));
    const r = rows(s);
    for (let n = 1; n <= 7; n++) {
      set('tk-n-' + n, r[n][0], r[n][1]);
      if (r[n][2] != null) set('tk-why-' + n, r[n][2]);
    }
    const alerts = document.getElementById('tk-alerts');
    if (!alerts) return;
    const lines = overlaps(s);
    alerts.replaceChildren(...lines.map(function (text) {
      const p = document.createElement('p');
      p.className = 'tk-alert tk-bad';
      p.textContent = text;
      return p;
    }));
    alerts.hidden = lines.length === 0;
  }

  function active() {
    const screen = document.querySelector('.screen[data-screen="tenken"]');
    return !!(screen && screen.classList.contains('active'));
  }

  function refresh() {
    const core = window.__TORVANEL__ && window.__TORVANEL__.core;
    if (!active() || !core) return;
    core.invoke('bansou_tenken_snapshot').then(paint).catch(function (e) {
      console.error('bansou_tenken_snapshot failed', e);
    });
  }

  document.addEventListener('torvanel:screen', function (e) { if (e.detail === 'tenken') refresh(); });
  document.addEventListener('DOMContentLoaded', refresh);
})();
