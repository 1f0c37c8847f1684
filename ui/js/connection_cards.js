// The own-data screen: its side pages, the accounting, Stripe and UTAGE
// connection cards and the start-at-login switch. A stored key is shown
// only as the fixed mask, and the mask is never sent back as a key.
(function () {
  'use strict';

  const { bridge, $, whenScreenShown } = window.torvanel.dom;

  const MASK = '**************';
  const OUTSIDE = 'AI-Kavo＆経営アプリの中で開いてください';
  const KEPT = '鍵は保存済みです（入れ替えるときは先に鍵を消してください）';

  function n0(v) { return typeof v === 'number' && isFinite(v) ? v : 0; }
  const { fmtInt, numberFormat, minorDigits, currencyAmount, clockText } = window.torvanel.format;
  function yen(v) { return fmtInt(n0(v)); }
  // A Stripe amount in whole units of its currency, grouped: 1234 usd is "12.34".
  function units(amount, currency) {
    const digits = minorDigits(currency);
    return numberFormat({ minimumFractionDigits: digits, maximumFractionDigits: digits }).format(n0(amount) / Math.pow(10, digits));
  }
  // A Stripe amount written in its own currency: "1,234 円", "$12.34".
  function money(amount, currency) {
    const code = String(currency || 'jpy').toUpperCase();
    return code === 'JPY' ? units(amount, code) + ' 円' : currencyAmount(amount, code);
  }
  // What the yen total of the stored charges leaves out, each currency in
  // its own units; "" when every charge has its yen.
  function notInYen(s) {
    const left = s.not_in_yen;
    if (!left || !(n0(left.count) > 0)) return '';
    const amounts = Array.isArray(left.amounts) ? left.amounts : [];
    return '（円に直せていない ' + n0(left.count) + '件：' +
      amounts.map(function (p) { return currencyAmount(p[1], p[0]); }).join('・') + ' は合計に入っていません）';
  }
  function two(n) { return (n < 10 ? '0' : '') + n; }
  function ymd(d) { return d.getFullYear() + '-' + two(d.getMonth() + 1) + '-' + two(d.getDate()); }

  function stripeReport(r) {
    const cur = Array.isArray(r.currencies) ? r.currencies : [];
    const lines = [
      '期間：' + (r.period_from || '') + ' 〜 ' + (r.period_to || ''),
      'Stripe から見つかった件数：' + n0(r.found) + ' 件',
      '新しく入った件数：' + n0(r.inserted) + ' 件',
      '既に入っていて飛ばした件数：' + n0(r.skipped_existing) + ' 件',
      '返金で 0 円になった件数：' + n0(r.refunds_netted) + ' 件',
      '入れられなかった件数：' + n0(r.skipped_error) + ' 件',
      '通貨別の合計：' + (cur.length ? cur.map(function (p) { return String(p[0]).toUpperCase() + ' ' + units(p[1], p[0]); }).join('、') : '（無し）'),
    ];
    const sample = Array.isArray(r.sample) ? r.sample : [];
    if (sample.length) {
      lines.push('', '見本（先頭3件）：');
      sample.slice(0, 3).forEach(function (s) { lines.push('・' + s.date + ' ' + money(s.amount, s.currency) + ' ' + (s.email || '(メール無し)')); });
    }
    return lines.join('\n');
  }

  function utageDropped(r) {
    return n0(r.dropped_rate_limit) + n0(r.dropped_server_error) + n0(r.dropped_network) + n0(r.dropped_other);
  }

  function utageReport(r) {
    const dropped = utageDropped(r);
    const lines = [
      '期間：' + (r.period_from || '') + ' 〜 ' + (r.period_to || ''),
      'API を叩いた回数（読み取りのみ）：' + n0(r.api_calls) + ' 回', '',
      '── 顧客 ──', '見つかった：' + n0(r.customers_found) + ' 人', '新しく入った：' + n0(r.customers_inserted) + ' 人',
      '既に居て上書きしなかった：' + n0(r.customers_skipped_existing) + ' 人', '入れられなかった：' + n0(r.customers_skipped_error) + ' 人', '',
      '── 売上 ──', '見つかった：' + n0(r.payments_found) + ' 件',
      '新しく入った：' + n0(r.payments_inserted) + ' 件（合計 ' + yen(r.payments_total_amount) + ' 円）',
      '  うち ファネル経由（日別集約）：' + n0(r.funnel_daily_rows) + ' 件', '  うち 有料イベントの決済：' + n0(r.event_paid_rows) + ' 件',
      '既に入っていて飛ばした：' + n0(r.payments_skipped_existing) + ' 件', '入れられなかった：' + n0(r.payments_skipped_error) + ' 件', '',
      '── 取れる経路 ──', r.coverage_note || '',
    ];
    if (dropped > 0) {
      lines.push('', '── こぼれ（もう一度「取ってくる」を押すと入り直ります）──', '全部で ' + dropped + ' 件');
      if (n0(r.dropped_rate_limit)) lines.push('  うち UTAGE の分間上限（60回/分）に当たって諦めた：' + r.dropped_rate_limit + ' 件');
      if (n0(r.dropped_server_error)) lines.push('  うち UTAGE 側の障害（5xx）で諦めた：' + r.dropped_server_error + ' 件');
      if (n0(r.dropped_network)) lines.push('  うち インターネットの断で諦めた：' + r.dropped_network + ' 件');
      if (n0(r.dropped_other)) lines.push('  うち その他の理由で諦めた：' + r.dropped_other + ' 件');
    }
    const customers = Array.isArray(r.sample_customers) ? r.sample_customers : [];
    if (customers.length) {
      lines.push('', '顧客の見本（先頭3人）：');
      customers.slice(0, 3).forEach(function (c) { lines.push('・' + c.name + (c.email ? ' (' + c.email + ')' : '')); });
    }
    const payments = Array.isArray(r.sample_payments) ? r.sample_payments : [];
    if (payments.length) {
      lines.push('', '売上の見本（先頭3件）：');
      payments.slice(0, 3).forEach(function (p) { lines.push('・' + p.date + ' ' + yen(p.amount) + ' 円 ' + (p.email || '') + ' ' + (p.product || '')); });
    }
    const errors = Array.isArray(r.errors) ? r.errors : [];
    if (errors.length) {
      lines.push('', '入れられなかった／取れなかった理由（先頭5件）：');
      errors.slice(0, 5).forEach(function (e) { lines.push('・' + e); });
    }
    return lines.join('\n');
  }

  // The monthly screen's this-month panel, when that screen is on the page;
  // a failed redraw is left alone: the panel redraws itself when opened.
  function redrawThisMonth() {
    try {
      const r = window.__kongetsuHakobu();
      if (r && typeof r.catch === 'function') r.catch(function () {});
    } catch (e) { /* as above */ }
  }

  // The message line: busy (spinner), ok, err or plain; always as text.
  function say(el, text, look) {
    if (!el) return;
    el.className = 'conn-msg ' + (look || 'plain');
    el.replaceChildren();
    if (look === 'busy') {
      const spin = document.createElement('span');
      spin.className = 'conn-spin';
      el.appendChild(spin);
    }
    el.appendChild(document.createTextNode(String(text)));
  }

  // Marks the button busy while the call runs; re-enabled whatever the outcome.
  function busy(button, promise) {
    button.disabled = true;
    button.classList.add('busy');
    return promise.finally(function () {
      button.disabled = false;
      button.classList.remove('busy');
    });
  }

  function connectedLook(card, fields, connected) {
    card.classList.toggle('connected', connected);
    fields.forEach(function (f) {
      f.value = connected ? MASK : '';
      f.readOnly = connected;
      if (connected) f.type = 'password';
    });
  }

  // Two presses within 5 s run the delete; one press reverts by itself.
  function twoPress(button, action) {
    button.addEventListener('click', function () {
      if (!bridge()) return;
      window.__kakunin(button, 'もう一度押すと鍵を消します', action);
    });
  }

  // ---- start at login ----
  // The switch follows the plug-in's own answer; a failed read leaves it.
  function autostartRefresh() {
    const t = bridge();
    const box = $('mf-autostart');
    if (!t || !t.autostart || !box) return Promise.resolve();
    return t.autostart.isEnabled().then(function (on) { box.checked = on === true; }, function () {});
  }

  function wireAutostart() {
    const box = $('mf-autostart');
    if (!box) return;
    const msg = $('mf-msg');
    box.addEventListener('change', function () {
      const on = box.checked;
      const t = bridge();
      if (!t || !t.autostart) {
        box.checked = !on;
        return say(msg, OUTSIDE, 'err');
      }
      box.disabled = true;
      (on ? t.autostart.enable() : t.autostart.disable()).then(function () {
        say(msg, on ? '次回パソコン起動時から自動で立ち上がります' : '自動起動を止めました', 'ok');
      }, function (e) {
        say(msg, '自動起動の切り替えに失敗：' + String(e), 'err');
        box.checked = !on;
        return mfRefresh();
      }).finally(function () { box.disabled = false; });
    });
  }

  // ---- accounting ----
  function mfRefresh() {
    return Promise.all([mfStatusRefresh(), autostartRefresh()]).then(function () {});
  }

  // Answers whether the status was read; a failure is said on the card.
  function mfStatusRefresh() {
    const t = bridge();
    const block = $('mf-status-block');
    if (!t) {
      if (block) { block.hidden = false; $('mf-st-key').textContent = '（ブラウザ表示中：状態取得はAI-Kavo＆経営アプリ内でのみ動きます）'; }
      return Promise.resolve(false);
    }
    return t.core.invoke('mf_status').then(function (s) {
      block.hidden = !(s.has_credentials || s.connected);
      const key = $('mf-st-key');
      const link = $('mf-st-link');
      key.replaceChildren();
      link.replaceChildren();
      if (s.key_unreadable) {
        const warn = document.createElement('b');
        warn.className = 'amber';
        warn.textContent = 'この機械では鍵が読めません';
        key.appendChild(warn);
        link.appendChild(document.createTextNode('読めません'));
        const note = document.createElement('small');
        note.textContent = '鍵はこのパソコンに結びつけて保管しています。別のパソコンに移した／パソコンの名前やユーザー名を変えた場合、読めなくなります。下の「鍵を登録する」からもう一度入れてください。数字は消えていません。';
        link.appendChild(note);
      } else {
        key.textContent = s.has_credentials ? '済み' : '未';
        link.textContent = s.connected ? '済み' : '未';
      }
      connectedLook($('set-card-mf'), [$('mf-client-id'), $('mf-client-secret')], !!s.has_credentials && !s.key_unreadable);
      $('mf-st-last').textContent = s.last_sync_at || '─';
      const err = $('mf-st-err');
      err.className = s.last_sync_error ? 'red' : 'dim';
      err.textContent = s.last_sync_error || 'なし';
      $('mf-st-redirect').textContent = s.redirect_uri || '─';
      return true;
    }, function (e) {
      say($('mf-msg'), '状態の取得に失敗：' + String(e), 'err');
      return false;
    });
  }

  function wireMf() {
    const msg = $('mf-msg');
    $('mf-save').addEventListener('click', function () {
      const t = bridge();
      if (!t) return say(msg, OUTSIDE, 'err');
      const id = $('mf-client-id');
      const secret = $('mf-client-secret');
      if (id.readOnly || id.value === MASK || secret.value === MASK) return say(msg, KEPT, 'plain');
      const a = id.value.trim();
      const b = secret.value.trim();
      if (!a || !b) return say(msg, '鍵①と鍵②を両方入れてください', 'err');
      return t.core.invoke('mf_save_credentials', { clientId: a, clientSecret: b }).then(function () {
        say(msg, '鍵を保存しました', 'ok');
        secret.value = '';
        return mfRefresh();
      }, function (e) { say(msg, '保存に失敗：' + String(e), 'err'); });
    });
    $('mf-connect').addEventListener('click', function () {
      const t = bridge();
      if (!t) return say(msg, OUTSIDE, 'err');
      say(msg, 'ブラウザが開きます。マネーフォワードで許可を押してください（最大5分待機）…', 'busy');
      return busy($('mf-connect'), t.core.invoke('mf_connect').then(function () {
        say(msg, '連携が済みました', 'ok');
        return mfRefresh();
      }, function (e) { say(msg, '連携に失敗：' + String(e), 'err'); }));
    });
    function mfFetch() {
      const t = bridge();
      if (!t) return say(msg, OUTSIDE, 'err');
      say(msg, 'マネーフォワードから今すぐ取得しています…', 'busy');
      return busy($('mf-fetch'), t.core.invoke('mf_fetch_now').then(function (r) {
        const warn = r && r.last_error;
        const own = window.torvanel.ownData.afterReply(r);
        say(msg, '取得完了：書き込み ' + n0(r && r.rows_written) + ' 件' + (warn ? ' ／ 警告: ' + warn : '') +
          (own ? '\n' + own : ''), warn ? 'err' : 'ok');
        return mfRefresh();
      }, function (e) { say(msg, '取得に失敗：' + String(e), 'err'); }));
    }
    $('mf-fetch').addEventListener('click', function () { window.torvanel.ownData.askFirst($('mf-fetch'), mfFetch); });
    $('mf-reload').addEventListener('click', function () {
      if (!bridge()) return say(msg, OUTSIDE, 'err');
      return mfStatusRefresh().then(function (read) {
        if (read) say(msg, '読み直しました（' + clockText(new Date()) + '）', 'ok');
        return autostartRefresh();
      });
    });
  }

  // ---- Stripe and UTAGE share one shape ----
  const SERVICES = {
    stripe: {
      status: 'stripe_status', save: 'stripe_save_key', keyArg: 'secretKey', verify: 'stripe_verify', fetch: 'stripe_fetch',
      del: 'stripe_delete_key', empty: '秘密鍵を貼ってから押してください', verifying: 'Stripe に軽く問い合わせています…',
      fetching: 'Stripe から取ってきています（件数が多いと1分ほどかかります）…',
      statusLine: function (s) {
        return 'これまで取り込んだ Stripe 明細：' + n0(s.rows_in_db) + ' 件 ／ 合計 ' + yen(s.sum_in_db) + ' 円' + notInYen(s);
      },
      verified: function (a) {
        const name = a.display_name || a.email || a.id || '';
        const cur = a.default_currency ? String(a.default_currency).toUpperCase() : '';
        const mode = a.livemode ? '・本番' : '・テスト';
        if (name) return 'つながりました。事業者：' + name + '（通貨：' + cur + mode + '）';
        return 'つながりました。決済を読めています' + (cur ? '（通貨：' + cur + mode + '）' : '');
      },
      fetched: function (r) {
        return [
          '取り込み完了：新しく ' + n0(r.inserted) + ' 件（既に ' + n0(r.skipped_existing) + ' 件・返金 ' + n0(r.refunds_netted) +
            ' 件・失敗 ' + n0(r.skipped_error) + ' 件）', n0(r.skipped_error) > 0, stripeReport(r)];
      },
    },
    utage: {
      status: 'utage_status', save: 'utage_save_key', keyArg: 'apiKey', verify: 'utage_verify', fetch: 'utage_fetch',
      del: 'utage_delete_key', empty: 'API キーを貼ってから押してください', verifying: 'UTAGE に軽く問い合わせています…',
      fetching: 'UTAGE から取ってきています（1〜3分かかります。取り過ぎで断られないよう間を空けています）…',
      statusLine: function (s) {
        return 'これまで取り込んだ UTAGE 明細：' + n0(s.payment_rows_in_db) + ' 件 ／ 合計 ' + yen(s.payment_sum_in_db) + ' 円\n' +
          'UTAGE から入っている名簿：' + n0(s.customer_rows_in_db) + ' 行（延べi）' +
          (n0(s.customer_uniq_in_db) ? ' ／ 重複を除くと ' + s.customer_uniq_in_db + ' 人（個体i）' : '');
      },
      verified: function (c) {
        return 'つながりました。ファネル ' + n0(c.funnels_count) + ' 個・イベント ' + n0(c.events_count) + ' 個（うち有料 ' +
          n0(c.paid_events_count) + ' 個）・会員サイト ' + n0(c.members_count) + ' 個・配信アカウント ' + n0(c.accounts_count) +
          ' 個 が見えています。';
      },
      fetched: function (r) {
        const dropped = utageDropped(r);
        const head = '取り込み完了：顧客 ' + n0(r.customers_inserted) + ' 人 新規（' + n0(r.customers_skipped_existing) + ' 人は既存）／売上 ' +
          n0(r.payments_inserted) + ' 件 新規（' + n0(r.payments_skipped_existing) + ' 件は既存）／合計 ' + yen(r.payments_total_amount) + ' 円' +
          (dropped > 0 ? ' ／ こぼれ ' + dropped + ' 件（もう一度「取ってくる」を押すと入り直ります）' : '');
        return [head, n0(r.customers_skipped_error) + n0(r.payments_skipped_error) + dropped > 0, utageReport(r)];
      },
    },
  };

  function wireService(name) {
    const service = SERVICES[name];
    const card = $('set-card-' + name);
    const key = $(name + '-key');
    const msg = $(name + '-msg');
    const line = $(name + '-status');
    const report = $(name + '-report');
    // its text carries the glossary's "i" after 延べ and 個体 already
    if (line) line.setAttribute('data-no-terms', '');

    function refresh() {
      const t = bridge();
      if (!t) return Promise.resolve();
      return t.core.invoke(service.status).then(function (s) {
        // a stored key that does not read is told apart from none given
        const now = $(name + '-now');
        now.textContent = s.key_error || s.masked_key || '（まだ入っていません）';
        now.classList.toggle('amber', !!s.key_error);
        line.textContent = service.statusLine(s);
        connectedLook(card, [key], !!s.masked_key);
      }, function (e) { line.textContent = '状態の取得に失敗：' + String(e); });
    }

    $(name + '-save').addEventListener('click', function () {
      const t = bridge();
      if (!t) return say(msg, OUTSIDE, 'err');
      if (key.readOnly || key.value === MASK) return say(msg, KEPT, 'plain');
      const value = key.value.trim();
      if (!value) return say(msg, service.empty, 'err');
      const args = {};
      args[service.keyArg] = value;
      return t.core.invoke(service.save, args).then(function () {
        key.value = '';
        say(msg, '鍵を保存しました', 'ok');
        return refresh();
      }, function (e) { say(msg, '保存に失敗：' + String(e), 'err'); });
    });
    $(name + '-verify').addEventListener('click', function () {
      const t = bridge();
      if (!t) return say(msg, OUTSIDE, 'err');
      say(msg, service.verifying, 'busy');
      return busy($(name + '-verify'), t.core.invoke(service.verify).then(function (r) {
        say(msg, service.verified(r || {}), 'ok');
      }, function (e) { say(msg, 'つながりませんでした：' + String(e), 'err'); }));
    });
    function fetch() {
      const t = bridge();
      if (!t) return say(msg, OUTSIDE, 'err');
      const from = $(name + '-from').value.trim();
      const to = $(name + '-to').value.trim();
      if (!from || !to) return say(msg, '「いつから」「いつまで」を両方入れてください', 'err');
      say(msg, service.fetching, 'busy');
      report.textContent = '';
      return busy($(name + '-fetch'), t.core.invoke(service.fetch, { fromYmd: from, toYmd: to }).then(function (r) {
        const out = service.fetched(r || {});
        const own = window.torvanel.ownData.afterReply(r);
        say(msg, out[0] + (own ? '\n' + own : ''), out[1] ? 'err' : 'ok');
        report.textContent = out[2];
        redrawThisMonth();
        return refresh();
      }, function (e) { say(msg, '取り込みに失敗：' + String(e), 'err'); }));
    }
    $(name + '-fetch').addEventListener('click', function () {
      window.torvanel.ownData.askFirst($(name + '-fetch'), fetch);
    });
    twoPress($(name + '-delete'), function () {
      const t = bridge();
      return t.core.invoke(service.del).then(function () {
        say(msg, '鍵を消しました', 'ok');
        return refresh();
      }, function (e) { say(msg, '削除に失敗：' + String(e), 'err'); });
    });
    return refresh;
  }

  function wirePages() {
    document.querySelectorAll('.jisha-help').forEach(function (a) {
      a.addEventListener('click', function (e) {
        e.preventDefault();
        const t = bridge();
        if (t) t.core.invoke('open_help', { screen: 'jisha' }).catch(function () {});
      });
    });
    const plugin = $('stripe-plugin');
    if (plugin) plugin.addEventListener('click', function (e) {
      e.preventDefault();
      const t = bridge();
      if (t) t.core.invoke('open_settei_plugin').catch(function () {});
    });
  }


  function start() {
    if (!$('set-card-mf')) return;
    wirePages();
    const now = new Date();
    document.querySelectorAll('#set-card-stripe .conn-from, #set-card-utage .conn-from').forEach(function (f) { f.value = now.getFullYear() + '-01-01'; });
    document.querySelectorAll('#set-card-stripe .conn-to, #set-card-utage .conn-to').forEach(function (f) { f.value = ymd(now); });
    wireMf();
    wireAutostart();
    const stripeRefresh = wireService('stripe');
    window.torvanel.jisha.utageRefresh = wireService('utage');
    whenScreenShown('jisha', function () {
      mfRefresh();
      stripeRefresh();
      window.torvanel.jisha.utageRefresh();
    });
  }
  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', start);
  else start();
})();
