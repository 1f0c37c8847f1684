// This month's face of the monthly screen: what has come in, what the
// subscriptions still bring before the month ends, and the alert that sets
// the two against the amount the month has to recover (`__eqNeed`, which the
// equator-day box sets from the accounting months, none without them, and
// announces with `torvanel:eq-need`). All figures come from
// `stripe_subs_this_month`; the page only adds, compares and writes. Offers
// `__kongetsuHakobu`, which the import screens call after a sales import.
// The note beside 更新する says when the figures were read, or why not.
(function () {
  'use strict';

  const { $, core, figureValue, whenScreenShown } = window.torvanel.dom;
  const { currencyAmount, clockText } = window.torvanel.format;

  const OUTSIDE = 'AI-Kavo＆経営アプリの中で開いてください';

  // ---- calculations ----

  // Whole yen (halves upward) with a comma every three digits; "—" for none.
  function fmt(v) {
    if (v === null || v === undefined || typeof v !== 'number' || !isFinite(v)) return '—';
    const n = Math.round(v);
    const digits = String(Math.abs(n)).replace(/\B(?=(\d{3})+(?!\d))/g, ',');
    return (n < 0 ? '-' : '') + digits;
  }

  function num(v) { return typeof v === 'number' && isFinite(v) ? v : 0; }

  // "M月1日〜M月D日" from "YYYY-MM-DD"; "" without a date.
  function sameDayLabel(end) {
    const m = /^(\d{4})-(\d{2})-(\d{2})$/.exec(end || '');
    if (!m) return '';
    const mon = Number(m[2]);
    return mon + '月1日〜' + mon + '月' + Number(m[3]) + '日';
  }

  // "M月D日" of UNIX seconds in local time; "" for 0 or none.
  function chargeDay(unix) {
    if (!unix) return '';
    const d = new Date(unix * 1000);
    return (d.getMonth() + 1) + '月' + d.getDate() + '日';
  }

  // Rows of this month, by next charge.
  function dueRows(rows) {
    return rows.filter((r) => r && r.this_month === true).sort((a, b) => num(a.next_unix) - num(b.next_unix));
  }

  // Days of the month left after today.
  function daysLeft(today) {
    const last = new Date(today.getFullYear(), today.getMonth() + 1, 0).getDate();
    return last - today.getDate();
  }

  // The alert's figures: reached, gap, and the days left.
  function recovery(need, paid, due, today) {
    const outlook = paid + due;
    return { outlook, reached: outlook >= need, gap: Math.abs(need - outlook), left: daysLeft(today) };
  }

  function rateText(rate) { return String(Math.round(rate * 100) / 100); }

  // The amount to recover, or null while there are no expense figures.
  function recoveryAmount(v) { return typeof v === 'number' && isFinite(v) && v > 0 ? v : null; }

  // ---- DOM ----

  function setText(id, text) {
    const el = $(id);
    if (el) el.textContent = text;
  }

  // Replaces an element's content with parts: a string is text, {b: text} bold.
  function setParts(id, parts) {
    const el = $(id);
    if (!el) return;
    el.textContent = '';
    for (const p of parts) {
      if (typeof p === 'string') el.appendChild(document.createTextNode(p));
      else if (p && p.br) el.appendChild(document.createElement('br'));
      else if (p) {
        const b = document.createElement('b');
        b.textContent = p.b;
        el.appendChild(b);
      }
    }
  }

  function note(text, bad) {
    const el = $('gj-kousin-when');
    if (!el) return;
    el.textContent = text;
    el.classList.toggle('bad', !!bad);
  }

  function paintRows(rows, e, due) {
    const box = $('gj-sub-rows');
    if (!box) return;
    box.textContent = '';
    const line = (label, amount, tag) => {
      const row = document.createElement('div');
      row.className = 'gj-sub-row';
      const name = document.createElement('span');
      name.textContent = label;
      const amt = document.createElement('span');
      amt.className = 'amt';
      amt.textContent = amount + '円';
      if (tag) {
        const t = document.createElement('span');
        t.className = 'tag';
        t.textContent = tag;
        amt.appendChild(t);
      }
      row.append(name, amt);
      box.appendChild(row);
    };
    if (!rows.length) {
      if (e) line(e, '—', '');
      else line('今月これから入るサブスクはありません', '0', '');
    }
    for (const r of rows) {
      const foreign = String(r.currency || '').toLowerCase() !== 'jpy';
      line(chargeDay(r.next_unix) + '　' + (r.product || 'サブスク'), fmt(r.jpy), '予定' + (foreign ? '／' + currencyAmount(num(r.amount), r.currency) : ''));
    }
    // unread subscriptions leave the amount due unknown, as the progress card says
    setText('gj-sub-yotei2', e ? '—' : fmt(due));
    figureValue($('gj-sub-yotei2'), e ? null : due);
  }

  function paintProgress(d, e, paid, due, n) {
    setText('gj-c-sales', fmt(paid));
    figureValue($('gj-c-sales'), paid);
    const s = num(d.senmatsu_same_day_jpy);
    setText('gj-c-prev-samday', fmt(s));
    const label = sameDayLabel(d.senmatsu_same_day_end);
    const diff = s - paid;
    if (s > 0 && diff !== 0) setParts('gj-c-prev-samday-memo', [label + '／いまは ', { b: fmt(Math.abs(diff)) + '円 ' + (diff > 0 ? '少ない' : '多い') }]);
    else if (s > 0) setParts('gj-c-prev-samday-memo', [label + '／同じ']);
    else setParts('gj-c-prev-samday-memo', [label]);
    setText('gj-c-yotei', e ? '—' : fmt(due));
    figureValue($('gj-c-yotei'), e ? null : due);
    setText('gj-c-yotei-memo', e ? e : n > 0 ? 'Stripe のサブスクで、今月まだ請求日が来ていない' + n + '件' : '今月これから請求されるサブスクはありません');
    setText('gj-c-mikomi', fmt(paid + due));
    setText('gj-c-mikomi-memo', e ? '予定が読めない分は入っていません' : fmt(paid) + ' ＋ ' + fmt(due));
    setText('gj-c-prev-total', fmt(num(d.senmatsu_total_jpy)));
    const now = new Date();
    setText('gj-cur-label', (now.getMonth() + 1) + '月');
    setText('gj-cur-asof', now.getFullYear() + '年' + (now.getMonth() + 1) + '月' + now.getDate() + '日まで／決済が通った分');
  }

  function paintSubscriptions(d, need) {
    const tsuki = d.tsuki_gokei_jpy;
    setText('gj-sub-tsuki', typeof tsuki === 'number' ? fmt(tsuki) : '—');
    const count = num(d.count);
    if (need && num(tsuki)) setText('gj-sub-tsuki-memo', count + '件／回収する額 ' + fmt(need) + '円 の ' + Math.round(num(tsuki) / need * 100) + '%');
    else setText('gj-sub-tsuki-memo', count + '件');
    const lines = [];
    if (num(d.paused_count)) lines.push('回収を止めているものが ' + num(d.paused_count) + '件 あります。入る見込みが立たないので、予定には入れていません。');
    if (num(d.rate)) lines.push('ドル建ては 1ドル＝' + rateText(d.rate) + '円 で円に直しています（Stripe が実際に換金したレート）。');
    lines.push('次の請求日は Stripe が持っている日付です。作成日から毎月同じ日と決めつけていません。');
    setText('gj-sub-note', lines.join('\n'));
    const card = $('gj-sub-card');
    if (card) card.hidden = false;
  }

  // Without expense figures there is nothing to recover against: the card
  // says so and shows neither the amount nor the comparison.
  function paintNoExpenses() {
    const box = $('gj-sub-alert');
    if (box) {
      box.classList.remove('good');
      box.classList.add('none');
    }
    setText('gj-sub-alert-t', '経費の数字がまだありません');
    setText('gj-sub-alert-s', '');
    ['gj-sub-need', 'gj-sub-paid', 'gj-sub-yotei', 'gj-sub-gap'].forEach((id) => {
      setText(id, '—');
      figureValue($(id), null);
    });
    setText('gj-sub-alert-n', '');
    const card = $('gj-sub-alert-card');
    if (card) card.hidden = false;
  }

  function paintAlert(need, paid, due) {
    const card = $('gj-sub-alert-card');
    const r = recovery(need, paid, due, new Date());
    const box = $('gj-sub-alert');
    if (box) {
      box.classList.remove('none');
      box.classList.toggle('good', r.reached);
    }
    setText('gj-sub-alert-t', r.reached ? '今月の入金で、経費を回収できます。' : '今月の入金では、経費を回収し切れません。');
    if (r.reached) {
      setParts('gj-sub-alert-s', ['入っている分に、解約が無ければ入るサブスクを足すと ', { b: fmt(r.outlook) + '円' },
        '。回収する額を ', { b: fmt(r.gap) + '円' }, ' 上回ります。']);
    } else {
      setParts('gj-sub-alert-s', ['入っている分に、解約が無ければ入るサブスクを足しても ', { b: fmt(r.gap) + '円 足りません' }, '。']);
    }
    setText('gj-sub-need', fmt(need));
    setText('gj-sub-paid', fmt(paid));
    setText('gj-sub-yotei', fmt(due));
    [['gj-sub-need', need], ['gj-sub-paid', paid], ['gj-sub-yotei', due]].forEach((f) => figureValue($(f[0]), f[1]));
    setText('gj-sub-gap', fmt(r.gap));
    setText('gj-sub-gap-lb', r.reached ? '上回る額' : '足りない額');
    const tail = r.reached
      ? 'このまま解約が出なければ、今月は回収し切れます。'
      : '足りない ' + fmt(r.gap) + '円 は、サブスク以外で今月中に作る分です。' +
        (r.left > 0 ? '残り ' + r.left + '日で1日あたり ' + fmt(r.gap / r.left) + '円。' : '');
    setParts('gj-sub-alert-n', ['回収する額は経費の移動平均です（赤道日と同じ数字）。', { br: true }, tail]);
    if (card) card.hidden = false;
  }

  // The reply the alert was last painted from, for a new amount to recover.
  let shown = null;

  function paintRecovery(d, need) {
    paintSubscriptions(d, need);
    if (need) paintAlert(need, num(d.paid_jpy), num(d.yotei_jpy));
    else paintNoExpenses();
  }

  function paint(d) {
    if (!d || !Array.isArray(d.rows)) {
      note('読み直せませんでした：答えに明細がありません', true);
      return;
    }
    const e = typeof d.subs_error === 'string' && d.subs_error ? d.subs_error : null;
    if (e) note('サブスクが読めませんでした：' + e, true);
    else note('更新しました（' + clockText(new Date()) + '）', false);
    const need = recoveryAmount(window.__eqNeed);
    const paid = num(d.paid_jpy);
    const due = num(d.yotei_jpy);
    const rows = dueRows(d.rows);
    paintRows(rows, e, due);
    paintProgress(d, e, paid, due, rows.length);
    shown = e ? null : d;
    if (e) {
      paintSubscriptions(d, need);
      const card = $('gj-sub-alert-card');
      if (card) card.hidden = true;
      return;
    }
    paintRecovery(d, need);
  }

  // The equator-day box drew again: the alert follows its amount.
  document.addEventListener('torvanel:eq-need', () => {
    if (shown) paintRecovery(shown, recoveryAmount(window.__eqNeed));
  });

  let running = null;

  // One refresh at a time: a call while one runs shares it.
  function hakobu() {
    const bridge = window.__TORVANEL__;
    if (!bridge || !bridge.core || typeof bridge.core.invoke !== 'function') return Promise.resolve();
    if (running) return running;
    running = bridge.core.invoke('stripe_subs_this_month', {})
      .then(paint, (err) => note('読み直せませんでした：' + String(err), true))
      .finally(() => { running = null; });
    return running;
  }
  window.__kongetsuHakobu = hakobu;


  function start() {
    const button = $('gj-kousin');
    if (button) {
      button.addEventListener('click', () => {
        if (button.disabled) return;
        if (!core()) {
          note(OUTSIDE, true);
          return;
        }
        button.disabled = true;
        note('読み直しています…', false);
        hakobu().finally(() => { button.disabled = false; });
      });
    }
    whenScreenShown('getsuji', function () {
      hakobu();
      setTimeout(hakobu, 2500);
    });
  }
  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', start);
  else start();
})();
