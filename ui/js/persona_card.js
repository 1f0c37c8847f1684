// The persona card: the list of persona files with the row menu (archive,
// discard in two presses), the archive with its return, the import of a
// folder's .md files, the export of the selected persona after its plan,
// and the way into the 33-question dialogue on the advisor screen. Every
// name, path and error from the back end goes in as text.
(function () {
  'use strict';

  const { bridge, invoke, $, node, whenScreenShown } = window.torvanel.dom;

  const MENU_FROM_RIGHT_PX = 230;
  const MENU_GAP_PX = 4;
  const FOCUS_DELAY_MS = 80;
  const GENRE_KEY = 'torvanel_sanbo_genre';

  // ---- plain calculations ----

  // Under the button; above it when the window ends before the menu would
  // and there is room above, so that both its items can be pressed.
  function menuTop(anchorBox, height, windowHeight) {
    const below = anchorBox.bottom + MENU_GAP_PX;
    const above = anchorBox.top - MENU_GAP_PX - height;
    return below + height > windowHeight && above >= 0 ? above : below;
  }

  // Bytes / 1000 to one decimal (a half goes up), at least 1: 0 → "1 KB", 1234 → "1.2 KB".
  function sizeText(bytes) {
    const tenths = Math.round((Number(bytes) || 0) / 100);
    return String(Math.max(1, tenths / 10)) + ' KB';
  }
  function archiveLinkText(count, open) { return 'アーカイブ（' + count + '）を' + (open ? '閉じる' : '見る'); }
  function errorText(e) { return typeof e === 'string' ? e : String((e && e.message) || e); }

  // ---- the page's state ----

  let selected = null;
  let archiveOpen = false;
  let menu = null;

  function button(text, cls) {
    const b = node('button', cls, text);
    b.type = 'button';
    return b;
  }
  function say(text) { const m = $('pc-msg'); if (m) m.textContent = text; }

  // A button whose first press only asks; the second runs `action`.
  function twoPress(b, action) {
    let armed = false;
    b.addEventListener('click', function (e) {
      e.stopPropagation();
      if (!armed) {
        armed = true;
        b.textContent = 'もう一度押すと捨てます';
        return;
      }
      action();
    });
  }

  function paintExportButton() { const b = $('pc-export-open'); if (b) b.disabled = !selected; }

  // ---- the row menu ----

  function closeMenu() {
    if (menu) menu.remove();
    menu = null;
  }

  function openMenu(anchor, name) {
    closeMenu();
    const box = node('div', 'pc-menu');
    box.setAttribute('role', 'menu');
    const archive = button('アーカイブする（一覧から外す）');
    archive.addEventListener('click', function (e) {
      e.stopPropagation();
      closeMenu();
      archivePersona(name);
    });
    const discard = button('捨てる（AI作業ゴミ箱へ）', 'pc-danger');
    twoPress(discard, function () {
      closeMenu();
      discardPersona(name, false);
    });
    box.append(archive, discard);
    document.body.appendChild(box);
    const r = anchor.getBoundingClientRect();
    box.style.left = Math.max(0, Math.min(r.left, window.innerWidth - MENU_FROM_RIGHT_PX)) + 'px';
    box.style.top = menuTop(r, box.offsetHeight, window.innerHeight) + 'px';
    box.addEventListener('click', function (e) { e.stopPropagation(); });
    menu = box;
  }

  // ---- actions ----

  function forget(name) {
    if (selected === name) selected = null;
    paintExportButton();
  }

  async function archivePersona(name) {
    try {
      await invoke('persona_archive', { name: name });
      say(name + ' をアーカイブしました（中身は残っています）。');
      forget(name);
    } catch (e) {
      say('アーカイブできませんでした：' + errorText(e));
    }
    reload();
  }

  async function discardPersona(name, archived) {
    try {
      const args = archived ? { name: name, archived: true } : { name: name };
      const path = await invoke('persona_delete', args);
      say(name + ' を AI作業ゴミ箱へ移しました：' + path);
      forget(name);
    } catch (e) {
      say('捨てられませんでした：' + errorText(e));
    }
    reload();
  }

  async function unarchivePersona(name) {
    try {
      await invoke('persona_unarchive', { name: name });
      say(name + ' を一覧に戻しました。');
    } catch (e) {
      say('戻せませんでした：' + errorText(e));
    }
    reload();
  }

  // ---- drawing ----

  function drawList(files) {
    const list = $('pc-list');
    list.replaceChildren();
    if (!files.length) {
      list.appendChild(node('div', 'pc-empty', 'まだペルソナはありません。下の「新しく作る」または「AI-Kavo と設定する」から始めてください。'));
      return;
    }
    files.forEach(function (f) {
      const row = node('div', 'pc-row' + (f.name === selected ? ' on' : ''));
      row.dataset.name = f.name;
      row.append(node('span', 'pc-name', f.name), node('span', 'pc-meta', f.updated_at + '　' + sizeText(f.size)));
      const more = button('⋯', 'pc-more');
      more.title = 'この行を、アーカイブする／捨てる';
      more.addEventListener('click', function (e) {
        e.stopPropagation();
        openMenu(more, f.name);
      });
      row.appendChild(more);
      row.addEventListener('click', function () {
        selected = f.name;
        list.querySelectorAll('.pc-row').forEach(function (r) { r.classList.toggle('on', r === row); });
        paintExportButton();
      });
      list.appendChild(row);
    });
  }

  function drawArchive(files) {
    const link = $('pc-archive-link');
    const box = $('pc-archive');
    box.replaceChildren();
    link.hidden = !files.length;
    box.hidden = !files.length || !archiveOpen;
    if (!files.length) return;
    link.textContent = archiveLinkText(files.length, archiveOpen);
    if (!archiveOpen) return;
    files.forEach(function (f) {
      const row = node('div', 'pc-row');
      row.dataset.name = f.name;
      const back = button('戻す', 'pc-back');
      back.addEventListener('click', function () { unarchivePersona(f.name); });
      const discard = button('捨てる', 'pc-discard');
      twoPress(discard, function () { discardPersona(f.name, true); });
      row.append(node('span', 'pc-name', f.name), node('span', 'pc-meta', f.updated_at), back, discard);
      box.appendChild(row);
    });
  }

  let lastArchived = [];

  async function reload() {
    closeMenu();
    if (!bridge()) {
      say('アプリを起動すると、ここに一覧が出ます。');
      return;
    }
    // both lists asked at once; the archive is drawn after the list
    const listed = invoke('persona_list');
    const archived = invoke('persona_list_archived');
    archived.catch(function () { /* an empty archive is drawn */ });
    let files;
    try {
      files = await listed;
    } catch (e) {
      say('一覧を読めませんでした：' + errorText(e));
      return;
    }
    files = Array.isArray(files) ? files : [];
    if (!files.some(function (f) { return f.name === selected; })) selected = null;
    drawList(files);
    paintExportButton();
    try {
      lastArchived = await archived;
      if (!Array.isArray(lastArchived)) lastArchived = [];
    } catch (e) {
      lastArchived = [];
    }
    drawArchive(lastArchived);
  }

  // ---- the dialogue's entry ----

  function enterDialogue(signal, focusInput) {
    window.__TAIWA_ENTER = signal;
    try { localStorage.setItem(GENRE_KEY, 'hito'); } catch (e) { /* the genre holds in memory */ }
    window.__goto('sanbo');
    window.__taiwaConsumeEnter();
    if (focusInput) {
      setTimeout(function () { const input = $('sb-input'); if (input) input.focus(); }, FOCUS_DELAY_MS);
    }
  }

  // ---- import and export ----

  async function importFolder() {
    const path = $('pc-import-path').value.trim();
    if (!path) return say('パスを入れてください。');
    if (!bridge()) return say('アプリを起動すると取り込めます。');
    try {
      const r = await invoke('persona_import_from_dir', { projectDir: path });
      say('取り込み：' + r.imported.length + '件／見送り：' + r.skipped.length + '件');
      reload();
    } catch (e) {
      say('取り込みに失敗：' + errorText(e));
    }
  }

  // The path, or null after saying what is missing.
  function exportPath(noBridgeText) {
    const path = $('pc-export-path').value.trim();
    if (!path) { say('配る先のパスを入れてください。'); return null; }
    if (!selected) { say('先に配るペルソナを選んでください。'); return null; }
    if (!bridge()) { say(noBridgeText); return null; }
    return path;
  }

  function drawPlan(plan) {
    const box = $('pc-plan');
    box.replaceChildren();
    (plan.warnings || []).forEach(function (w) { box.appendChild(node('div', 'pc-warning', w)); });
    box.appendChild(node('div', 'pc-target', '配る先：' + plan.target_dir));
    if (plan.backup_dir) box.appendChild(node('div', 'pc-backup', '控え：' + plan.backup_dir));
    (plan.actions || []).forEach(function (a) {
      const step = node('div', 'pc-step');
      step.append(node('span', 'pc-pill ' + a.kind, a.kind), node('b', 'pc-desc', a.description),
        node('span', 'pc-path', a.path));
      if (a.content_preview != null) step.appendChild(node('small', 'pc-preview', a.content_preview));
      box.appendChild(step);
    });
    box.hidden = false;
  }

  async function previewExport() {
    const path = exportPath('アプリを起動するとプレビューできます。');
    if (!path) return;
    try {
      const plan = await invoke('persona_export_preview', { name: selected, projectDir: path, targetRuleFiles: null });
      drawPlan(plan);
      $('pc-confirm').hidden = false;
      say('この形で書きます。良ければ下の「この形で書く」を押してください。');
    } catch (e) {
      say('プレビューに失敗：' + errorText(e));
    }
  }

  async function runExport() {
    const path = exportPath('アプリを起動すると書けます。');
    if (!path) return;
    try {
      const r = await invoke('persona_export_to_claude', { name: selected, projectDir: path, targetRuleFiles: null });
      say('書きました：' + r.performed_actions.length + '件' + (r.backup_dir ? '（控え：' + r.backup_dir + '）' : ''));
    } catch (e) {
      say('書けませんでした：' + errorText(e));
    }
  }

  function closeExport() {
    $('pc-export').hidden = true;
    const plan = $('pc-plan');
    plan.replaceChildren();
    plan.hidden = true;
    $('pc-confirm').hidden = true;
  }


  function wire() {
    if (!$('persona-card')) return;
    $('pc-archive-link').addEventListener('click', function () {
      archiveOpen = !archiveOpen;
      drawArchive(lastArchived);
    });
    $('pc-taiwa').addEventListener('click', function () {
      enterDialogue(selected ? { name: selected } : { ask_name: true }, true);
    });
    $('pc-new').addEventListener('click', function () { enterDialogue({ ask_name: true }, false); });
    $('pc-import-open').addEventListener('click', function () { $('pc-import').hidden = !$('pc-import').hidden; });
    $('pc-import-cancel').addEventListener('click', function () { $('pc-import').hidden = true; });
    $('pc-import-go').addEventListener('click', importFolder);
    $('pc-export-open').addEventListener('click', function () {
      if (!selected) return say('先に配るペルソナを選んでください。');
      $('pc-export').hidden = false;
    });
    $('pc-export-cancel').addEventListener('click', closeExport);
    $('pc-confirm-cancel').addEventListener('click', function () { $('pc-confirm').hidden = true; });
    $('pc-export-plan').addEventListener('click', previewExport);
    $('pc-export-go').addEventListener('click', runExport);
    document.addEventListener('click', closeMenu);
    // A dialogue on the advisor screen may have made a persona meanwhile:
    // the list is read again whenever its screen is shown.
    document.addEventListener('torvanel:screen', function (e) { if (e.detail === 'kokyaku') reload(); });
    whenScreenShown('kokyaku', reload);
  }

  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', wire);
  else wire();
})();
