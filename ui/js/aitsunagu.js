// The AI tools card on the advisor screen: registers and removes the
// history folders of the user's AI assistants (candidate chips or a typed
// path), reads one folder for a look, previews the block the advisor gets,
// and hands the busy-analysis question to the advisor. It writes nothing
// but the registered list (through the back end) and one local-storage key.
(function () {
  'use strict';

  const { $, node } = window.torvanel.dom;

  const ENGINE_LABELS = { claude_code: 'Claude Code', codex: 'Codex CLI', cursor: 'Cursor', gemini: 'Gemini' };
  const GENRE_KEY = 'torvanel_sanbo_genre';
  const NO_BRIDGE = 'この画面はAI-Kavo＆経営アプリアプリの中で開いてください（ブラウザだけでは動きません）。';
  const SCAN_LIMIT = 8;
  const SINCE_DAYS = 7;
  const TOP_N = 8;
  const PUT_DELAY_MS = 80;
  const SEND_DELAY_MS = 60;
  const BUSY_QUESTION =
    '直近のセッションの題目を見て、いまの忙しさを教えてください。' +
    'どこに時間が寄っていますか。FBAS（フロント／バック × アタック／サポート）で薄いところはどこですか。' +
    '分からないものは、何をしていたか私に聞いてください。';

  // ---- plain calculations ----

  function engineLabel(engine) { return ENGINE_LABELS[engine] || 'その他'; }
  // The part after the last "/", or the whole text when that part is empty.
  function labelOfPath(path) {
    const tail = path.slice(path.lastIndexOf('/') + 1);
    return tail || path;
  }
  function errorText(e) { return typeof e === 'string' ? e : String((e && e.message) || e); }
  function scanHead(scan) {
    return engineLabel(scan.engine) + '　全 ' + scan.total_count + ' 件　' + '（いちばん古い：' + (scan.oldest_jst || '─') +
      '　' + 'いちばん新しい：' + (scan.newest_jst || '─') + '）';
  }

  // ---- the back end ----

  function call(cmd, args) {
    const bridge = window.__TORVANEL__;
    if (!bridge) return Promise.reject(NO_BRIDGE);
    return bridge.core.invoke(cmd, args || {});
  }
  function button(text, cls) {
    const b = node('button', cls, text);
    b.type = 'button';
    return b;
  }
  function say(text) { const m = $('aidoku-msg'); if (m) m.textContent = text; }

  // ---- the registered list ----

  async function addFolder(folder) {
    try {
      const list = await call('aidoku_folders_get');
      if (list.some(function (f) { return f.path === folder.path; })) return say('もう登録されています：' + folder.path);
      await call('aidoku_folders_set', { folders: list.concat([folder]) });
      say('登録しました：' + folder.path);
      refresh();
    } catch (e) {
      say('登録に失敗しました：' + errorText(e));
    }
  }

  async function removeFolder(path) {
    try {
      const list = await call('aidoku_folders_get');
      await call('aidoku_folders_set', { folders: list.filter(function (f) { return f.path !== path; }) });
      say('外しました：' + path);
      refresh();
    } catch (e) {
      say('外すのに失敗しました：' + errorText(e));
    }
  }

  function drawScan(box, scan) {
    box.replaceChildren();
    if (!scan || !scan.readable) {
      box.append('読める相談はありません。', node('br'), String((scan && scan.reason) || ''));
      return;
    }
    box.appendChild(node('div', 'ai-head', scanHead(scan)));
    const sessions = scan.sessions || [];
    if (!sessions.length) return box.appendChild(node('div', 'ai-none', '相談は見つかりませんでした。'));
    sessions.forEach(function (s) {
      const row = node('div', 'ai-session', s.name);
      row.appendChild(node('span', 'ai-when', s.modified_at_jst + (s.project_hint ? '　／ 作業場：' + s.project_hint : '')));
      box.appendChild(row);
    });
  }

  async function readFolder(path, box) {
    box.textContent = '読んでいます…';
    try {
      drawScan(box, await call('aidoku_scan', { path: path, limit: SCAN_LIMIT }));
    } catch (e) {
      box.textContent = '読み取りに失敗しました：' + errorText(e);
    }
  }

  function drawList(list) {
    const box = $('aidoku-list');
    box.replaceChildren();
    if (!list.length) return box.appendChild(node('div', 'ai-none', '登録されているフォルダはありません。'));
    list.forEach(function (f) {
      const block = node('div', 'ai-folder');
      block.dataset.path = f.path;
      const result = node('div', 'ai-result');
      const read = button('読んでみる', 'ai-read');
      read.addEventListener('click', function () { readFolder(f.path, result); });
      const remove = button('外す', 'ai-remove');
      remove.addEventListener('click', function () {
        const confirm = window.__kakunin;
        confirm(remove, 'もう一度押すと外します', function () { removeFolder(f.path); });
      });
      const btns = node('div', 'ai-btns');
      btns.append(read, remove);
      block.append(node('b', 'ai-name', f.label || engineLabel(f.engine)), node('span', 'ai-path', f.path), btns, result);
      box.appendChild(block);
    });
  }

  async function drawCandidates() {
    const box = $('aidoku-defaults');
    try {
      const candidates = await call('aidoku_default_candidates');
      const registered = await call('aidoku_folders_get');
      box.replaceChildren();
      if (!candidates.length) {
        box.appendChild(node('div', 'ai-line', 'この Mac には、よく使う AI のフォルダが見つかりませんでした。下の窓で絶対パスを入れて登録してください。'));
        return;
      }
      box.appendChild(node('div', 'ai-line', 'この Mac にあった候補（押すと登録・✓ が付いたものをもう一度押すと外れます）：'));
      candidates.forEach(function (c) {
        const on = registered.some(function (f) { return f.path === c.path; });
        const chip = button(c.label + (on ? ' ✓' : ''), 'ai-chip' + (on ? ' on' : ''));
        chip.dataset.path = c.path;
        chip.addEventListener('click', function () {
          if (on) removeFolder(c.path);
          else addFolder({ path: c.path, engine: c.engine, label: c.label });
        });
        box.appendChild(chip);
      });
    } catch (e) {
      say('候補の取得に失敗しました：' + errorText(e));
    }
  }

  async function refresh() {
    try {
      drawList(await call('aidoku_folders_get'));
    } catch (e) {
      say('読み込みに失敗しました：' + errorText(e));
      return;
    }
    await drawCandidates();
  }

  // ---- preview and the busy analysis ----

  async function preview() {
    const out = $('aidoku-preview-out');
    out.textContent = '取り出しています…';
    try {
      const text = await call('aidoku_prefix', { sinceDays: SINCE_DAYS, topN: TOP_N, since_days: SINCE_DAYS, top_n: TOP_N });
      out.textContent = text ? text : '（渡す題目がありません。フォルダを登録して「読んでみる」を押してみてください。）';
    } catch (e) {
      out.textContent = 'エラー：' + errorText(e);
    }
  }

  async function busyAnalysis(e) {
    e.stopPropagation();
    let list = [];
    try { list = await call('aidoku_folders_get'); } catch (err) { list = []; }
    if (!list || !list.length) {
      return say('先に、お使いの AI の作業フォルダを登録してください（下の候補を押すか、絶対パスを入れて登録する）。');
    }
    try { localStorage.setItem(GENRE_KEY, 'seisan'); } catch (err) { /* the genre holds in memory */ }
    window.__goto('sanbo');
    setTimeout(function () {
      const input = $('sb-input');
      if (!input) return;
      input.value = BUSY_QUESTION;
      input.focus();
      input.setSelectionRange(input.value.length, input.value.length);
      setTimeout(function () { window.__sbSend(); }, SEND_DELAY_MS);
    }, PUT_DELAY_MS);
  }

  function wire() {
    if (!$('aitsunagu-card')) return;
    $('aidoku-add').addEventListener('click', function () {
      const input = $('aidoku-path');
      const path = input.value.trim();
      if (!path) return say('絶対パスを入れてください。');
      input.value = '';
      addFolder({ path: path, engine: 'unknown', label: labelOfPath(path) });
    });
    $('aidoku-preview').addEventListener('click', preview);
    $('aidoku-bunseki').addEventListener('click', busyAnalysis);
    const screen = document.querySelector('.screen[data-screen="sanbo"]');
    if (screen) {
      let wasActive = screen.classList.contains('active');
      new MutationObserver(function () {
        const active = screen.classList.contains('active');
        if (active && !wasActive) refresh();
        wasActive = active;
      }).observe(screen, { attributes: true, attributeFilter: ['class'] });
      if (wasActive) refresh();
    }
  }

  window.__aidokuRefresh = refresh;

  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', wire);
  else wire();
})();
