// The CSV import card (four kinds, dry run before import, sample downloads)
// and the UTAGE sales-list and reconcile cards of the own-data screen.
(function () {
  'use strict';

  const { bridge } = window.torvanel.dom;

  // The loopback server takes request bodies up to 256 MiB; the bytes go as
  // a JSON array of numbers, at most four characters ("255,") per byte.
  const BODY_CAP = 256 * 1024 * 1024;
  const MAX_FILE_BYTES = Math.floor((BODY_CAP - 4096) / 4);

  function n0(v) { return typeof v === 'number' && isFinite(v) ? v : 0; }

  // The refused records a report counts but no longer lists: it keeps the
  // first few hundred.
  function omittedErrors(report, listed) { return Math.max(0, n0(report.skipped_error) - listed); }

  // The error and preview lines that follow a report's count lines.
  function detailLines(report) {
    const lines = [];
    const errors = Array.isArray(report.errors) ? report.errors : [];
    if (errors.length) {
      lines.push('  エラー例：');
      errors.slice(0, 3).forEach(function (e) { lines.push('    L' + e.line + ' ' + e.reason); });
      const omitted = omittedErrors(report, errors.length);
      if (errors.length > 3) lines.push('    …他 ' + (errors.length - 3) + ' 件' + (omitted ? '（ほか ' + omitted + ' 件は省略）' : ''));
    }
    const preview = Array.isArray(report.preview) ? report.preview : [];
    if (preview.length) {
      lines.push('  中身（先頭 ' + preview.length + ' 件）：');
      preview.forEach(function (p, i) { lines.push('    ' + (i + 1) + '. ' + JSON.stringify(p)); });
    }
    return lines;
  }

  // The CSV card writes its numbers tight ("2行"), the UTAGE card between
  // blanks ("2 行") and names its skipped count apart, since it also holds
  // the records its status filter left out.
  const CSV_WORDS = { sp: '', existing: '既に入っていた：' };
  const UTAGE_WORDS = { sp: ' ', existing: '取り込み対象外／既存：' };

  function reportText(report, dry, words) {
    const sp = words.sp;
    const lines = [dry ? '下見：' + n0(report.total_rows) + sp + '行のうち、' + n0(report.inserted) + sp + '件が新しく入ります'
      : '取り込み完了：' + n0(report.inserted) + sp + '件を入れました'];
    if (n0(report.updated)) lines.push('  更新した行：' + report.updated + sp + '件');
    if (n0(report.skipped_existing)) lines.push('  ' + words.existing + report.skipped_existing + sp + '件');
    if (n0(report.skipped_error)) lines.push('  読めなかった行：' + report.skipped_error + sp + '件');
    if (n0(report.replaced_aggregates)) lines.push('  累計の行を実際の購入に置き換え：' + report.replaced_aggregates + sp + '件');
    if (report.encoding) lines.push('  文字コード：' + report.encoding);
    return lines.concat(detailLines(report)).join('\n');
  }
  function csvReportText(report, dry) { return reportText(report, dry, CSV_WORDS); }
  function utageFileReportText(report, dry) { return reportText(report, dry, UTAGE_WORDS); }

  // A decimal integer from the start of the text: sign and leading digits.
  function leadingInt(text) {
    const m = /^[+-]?\d+/.exec(text);
    return m ? parseInt(m[0], 10) : null;
  }

  // The monthly totals pasted from UTAGE's screen: "月 件数 金額" per line.
  function parseOriginMonths(text) {
    const months = [];
    String(text || '').split('\n').forEach(function (raw) {
      const line = raw.replace(/\r$/, '').trim();
      if (!line) return;
      // Blank-separated lines keep their thousands commas ("470,600");
      // only a line without blanks is split at its commas.
      const parts = line.split(/[\s\u3000]/.test(line) ? /[\s\u3000]+/ : /,+/).filter(Boolean);
      if (parts.length < 3) return;
      let ym = parts[0].replace('/', '-');
      if (ym.length > 7) ym = ym.slice(0, 7);
      const count = leadingInt(parts[1].replace(/[,，]/g, ''));
      const amount = leadingInt(parts[2].replace(/[,，¥￥]/g, ''));
      if (count === null || amount === null || !/^\d{4}-\d{2}$/.test(ym)) return;
      months.push({ ym: ym, count: count, amount: amount });
    });
    return months;
  }

  function grouped(n) {
    const v = n0(n);
    const s = String(Math.abs(v)).replace(/\B(?=(\d{3})+(?!\d))/g, ',');
    return (v < 0 ? '-' : '') + s;
  }
  function signed(n, group) {
    const v = n0(n);
    return (v > 0 ? '+' : '') + (group ? grouped(v) : String(v));
  }

  const STATUS_LABELS = {
    match: '一致', short: '差あり（不足）', over: '差あり（過剰）', zero: '1件も入っていない',
    only_imported: '原典に無いのに取り込んでいる',
  };

  function tooLarge(file) { return file.size > MAX_FILE_BYTES; }
  function tooLargeText(file) {
    return '「' + file.name + '」は大きすぎて送れません（' + Math.floor(MAX_FILE_BYTES / 1048576) + ' MB まで）';
  }

  function readBytes(file) {
    return file.arrayBuffer().then(function (buf) { return Array.from(new Uint8Array(buf)); });
  }

  function setMsg(el, text, look) {
    el.textContent = text;
    el.hidden = !text;
    el.classList.remove('ok', 'warn', 'err');
    if (look) el.classList.add(look);
  }

  // ---- the CSV card ----
  const CSV_ROWS = {
    customer: { command: 'csv_import_customer_bytes', name: '顧客' },
    product: { command: 'csv_import_product_bytes', name: '商品' },
    atmark: { command: 'csv_import_atmark_bytes', name: '@' },
    customer_month: { command: 'csv_import_customer_month_bytes', name: '顧客の取引' },
  };

  function wireCsvRow(row) {
    const kind = row.dataset.csvKind;
    const entry = CSV_ROWS[kind];
    const input = row.querySelector('input[type=file]');
    const dry = row.querySelector('.csv-dry');
    const run = row.querySelector('.csv-run');
    const msg = row.querySelector('.csv-msg');
    input.addEventListener('change', function () {
      run.disabled = true;
      const file = input.files && input.files[0];
      setMsg(msg, file ? '選んだファイル：' + file.name + '（下見を押してください）' : '', null);
    });
    function go(isDry) {
      const t = bridge();
      if (!t) return setMsg(msg, 'アプリを起動して開いてください（開発サーバーからは呼べません）', 'err');
      const file = input.files && input.files[0];
      if (!file) return setMsg(msg, '先にファイルを選んでください', 'warn');
      if (tooLarge(file)) return setMsg(msg, tooLargeText(file), 'err');
      setMsg(msg, isDry ? '下見中…' : '取り込み中…', null);
      return readBytes(file).then(function (bytes) {
        return t.core.invoke(entry.command, { filename: file.name, bytes: bytes, source: null, dryRun: isDry });
      }).then(function (report) {
        const own = window.torvanel.ownData.afterReply(report);
        setMsg(msg, csvReportText(report, isDry) + (own ? '\n' + own : ''), n0(report.skipped_error) ? 'warn' : 'ok');
        if (isDry) run.disabled = !(n0(report.total_rows) > 0);
      }, function (err) {
        setMsg(msg, entry.name + 'の取り込みに失敗：' + String(err), 'err');
      });
    }
    dry.addEventListener('click', function () { go(true); });
    run.addEventListener('click', function () {
      window.torvanel.ownData.askFirst(run, function () { return go(false); });
    });
  }

  function downloadSample(kind) {
    const t = bridge();
    const notice = window.__shirase;
    if (!t) return notice('アプリを起動して開いてください', 'err');
    return t.core.invoke('csv_sample_get', { kind: kind }).then(function (text) {
      const blob = new Blob([String(text)], { type: 'text/csv;charset=utf-8' });
      const a = document.createElement('a');
      a.href = URL.createObjectURL(blob);
      a.download = kind + '.csv';
      document.body.appendChild(a);
      a.click();
      a.remove();
      setTimeout(function () { URL.revokeObjectURL(a.href); }, 1000);
    }, function (err) {
      notice('見本 CSV を取り出せませんでした：' + String(err), 'err');
    });
  }

  // ---- the UTAGE sales-list card ----
  // The UTAGE card's status and the monthly screen's this-month panel show
  // the stored payments: both are redrawn after a real import. Each is
  // another script's, and a failed redraw is left alone.
  function afterRealImport() {
    [window.torvanel.jisha.utageRefresh, window.__kongetsuHakobu].forEach(function (redraw) {
      try {
        const r = redraw();
        if (r && typeof r.catch === 'function') r.catch(function () {});
      } catch (e) { /* left alone, as said above */ }
    });
  }

  function wireUtageSales() {
    const input = document.getElementById('uu-files');
    const msg = document.getElementById('uu-msg');
    const report = document.getElementById('uu-report');
    if (!input) return;
    function say(text, look) {
      msg.textContent = text;
      msg.className = 'conn-msg' + (look ? ' ' + look : '');
    }
    function go(isDry) {
      say('', null);
      report.textContent = '';
      const t = bridge();
      if (!t) return say('アプリを起動して開いてください', 'err');
      const files = Array.from(input.files || []);
      if (!files.length) return say('先に CSV ファイルを選んでください（複数可）', 'err');
      const big = files.find(tooLarge);
      if (big) return say(tooLargeText(big), 'err');
      say((isDry ? '下見中（' : '取り込み中（') + files.length + ' ファイル）…', 'busy');
      const totals = { inserted: 0, total_rows: 0, skipped_existing: 0, skipped_error: 0 };
      const parts = [];
      let chain = Promise.resolve();
      files.forEach(function (file) {
        chain = chain.then(function () { return readBytes(file); }).then(function (bytes) {
          return t.core.invoke('csv_import_utage_uriage_bytes', { filename: file.name, bytes: bytes, dryRun: isDry });
        }).then(function (r) {
          Object.keys(totals).forEach(function (k) { totals[k] += n0(r[k]); });
          const own = window.torvanel.ownData.afterReply(r);
          parts.push('■ ' + file.name + '\n' + utageFileReportText(r, isDry) + (own ? '\n  ' + own : ''));
        });
      });
      return chain.then(function () {
        parts.push('');
        parts.push('─── 合計 ───');
        parts.push('全 ' + files.length + ' ファイルで ' + totals.total_rows + ' 行を読み、' + totals.inserted + ' 件が' +
          (isDry ? '入る予定' : '入りました') + '（対象外／既存 ' + totals.skipped_existing + ' 件・読めなかった行 ' +
          totals.skipped_error + ' 件）');
        say(isDry ? '下見が終わりました。数字を確認して「取り込む」を押してください。'
          : '取り込みが終わりました。原典との突き合わせをこの下でご確認ください。', 'ok');
        report.textContent = parts.join('\n');
        if (!isDry) afterRealImport();
      }, function (err) {
        say((isDry ? '下見に失敗：' : '取り込みに失敗：') + String(err), 'err');
        report.textContent = '';
      });
    }
    document.getElementById('uu-dry').addEventListener('click', function () { go(true); });
    const runButton = document.getElementById('uu-run');
    runButton.addEventListener('click', function () {
      window.torvanel.ownData.askFirst(runButton, function () { return go(false); });
    });
  }

  // ---- the reconcile card ----
  function cell(tr, text, cls) {
    const td = document.createElement('td');
    td.textContent = text;
    if (cls) td.className = cls;
    tr.appendChild(td);
    return td;
  }

  function paintReconcile(result) {
    const verdict = document.getElementById('ur-verdict');
    const ok = n0(result.total_diff_count) === 0 && n0(result.total_diff_amount) === 0;
    verdict.hidden = false;
    verdict.className = 'ur-verdict ' + (ok ? 'ok' : 'bad');
    verdict.textContent = result.verdict == null ? '' : String(result.verdict);
    const table = document.createElement('table');
    table.className = 'ur-tbl';
    const head = document.createElement('tr');
    ['月', '原典 件数', '取り込み 件数', '差 件数', '原典 金額', '取り込み 金額', '差 金額'].forEach(function (h) {
      const th = document.createElement('th');
      th.textContent = h;
      head.appendChild(th);
    });
    table.appendChild(head);
    (Array.isArray(result.rows) ? result.rows : []).forEach(function (r) {
      const tr = document.createElement('tr');
      tr.className = 'ur-' + String(r.status);
      const month = cell(tr, String(r.ym), 'ur-m');
      const label = document.createElement('small');
      label.textContent = ' ' + (STATUS_LABELS[r.status] || String(r.status));
      month.appendChild(label);
      cell(tr, String(n0(r.origin_count)), 'num');
      cell(tr, String(n0(r.imported_count)), 'num');
      cell(tr, signed(r.diff_count, false), 'num');
      cell(tr, grouped(r.origin_amount), 'num');
      cell(tr, grouped(r.imported_amount), 'num');
      cell(tr, signed(r.diff_amount, true), 'num');
      table.appendChild(tr);
    });
    const total = document.createElement('tr');
    total.className = 'ur-total';
    cell(total, '計', 'ur-m');
    cell(total, String(n0(result.total_origin_count)), 'num');
    cell(total, String(n0(result.total_imported_count)), 'num');
    cell(total, signed(result.total_diff_count, false), 'num');
    cell(total, grouped(result.total_origin_amount), 'num');
    cell(total, grouped(result.total_imported_amount), 'num');
    cell(total, signed(result.total_diff_amount, true), 'num');
    table.appendChild(total);
    document.getElementById('ur-table').replaceChildren(table);
    document.getElementById('ur-note').textContent = result.imported_source_note ? String(result.imported_source_note) : '';
  }

  function wireReconcile() {
    const button = document.getElementById('ur-run');
    if (!button) return;
    const msg = document.getElementById('ur-msg');
    function say(text, look) {
      msg.textContent = text;
      msg.className = 'conn-msg' + (look ? ' ' + look : '');
    }
    button.addEventListener('click', function () {
      const t = bridge();
      if (!t) return say('アプリを起動して開いてください', 'err');
      const months = parseOriginMonths(document.getElementById('ur-origin').value);
      if (!months.length) return say('原典の月別データが1行も読めませんでした（例：2026-01 21 470600）', 'err');
      say('突き合わせています…', 'busy');
      return t.core.invoke('utage_reconcile', { origin: months }).then(function (result) {
        paintReconcile(result || {});
        say(months.length + ' か月を突き合わせました。', 'plain');
      }, function (err) {
        say('突き合わせに失敗：' + String(err), 'err');
      });
    });
  }

  function start() {
    document.querySelectorAll('#set-card-csv .csv-row').forEach(wireCsvRow);
    document.querySelectorAll('#set-card-csv [data-csv-sample]').forEach(function (b) {
      b.addEventListener('click', function () { downloadSample(b.dataset.csvSample); });
    });
    wireUtageSales();
    wireReconcile();
  }
  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', start);
  else start();
})();
