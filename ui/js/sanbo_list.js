// The advisor screen's consultation list: the list window with its three
// views and their counts, the tab row of active consultations, opening a
// past consultation, starting a new one, and the row menu with rename,
// archive, unarchive, delete (to the trash) and restore. The open
// consultation and the conversation belong to the conversation script
// (`torvanel.sanbo.openId`, `torvanel.sanbo.setOpen`, `torvanel.sanbo.clearLog`, `addMsg`).
(function () {
  'use strict';

  const { bridge, invoke, $ } = window.torvanel.dom;

  const LIMIT = 60;
  const FIRST = 8;
  const MORE = 20;
  const EMPTY_TEXT = {
    active: 'まだありません。下に一言書くと、ここに残ります。',
    archived: 'アーカイブに入れた相談はまだありません。',
    deleted: 'ゴミ箱は空です。',
  };
  const NEW_GREETING = 'あたらしい相談です。今、ビジネスでひとりで考えると堂々巡りになるあれやこれ、ここで切り分けましょう。ぼんやりとしたことからでいいです。';

  // ---- plain calculations ----

  function heading(row, limit) {
    const h = row.title || row.first_line || row.next_topic || '（まだ何も書いていません）';
    return h.length > limit ? h.slice(0, limit) : h;
  }

  // "2026-09-10 14:05:33" → "09/10 14:05".
  function whenText(happenedAt) { return String(happenedAt || '').slice(5, 16).replace('-', '/'); }

  function stateText(row, view) {
    if (view === 'deleted') return 'ゴミ箱';
    if (view === 'archived') return 'アーカイブ';
    return row.finished_at ? '締めた' : '続きから話せます';
  }

  // Which menu actions fit a row.
  function menuActions(row) {
    const archived = !!row.archived_at;
    const deleted = !!row.deleted_at;
    return {
      rename: !deleted,
      archive: !archived && !deleted,
      unarchive: archived && !deleted,
      delete: !deleted,
      restore: deleted,
    };
  }

  function errorText(e) { return typeof e === 'string' ? e : String((e && e.message) || e); }

  // ---- state ----

  const state = { view: 'active', active: [], shown: FIRST, menuRow: null, renameRow: null };

  function openId() { return window.torvanel.sanbo.openId(); }
  function notify(text) { window.__shirase(text, 'error'); }

  function button(cls, text) {
    const b = document.createElement('button');
    b.type = 'button';
    b.className = cls;
    b.textContent = text;
    return b;
  }

  // ---- tab row ----

  function paintTabs() {
    const box = $('sb-tabs');
    box.textContent = '';
    if (!state.active.length) {
      const none = document.createElement('div');
      none.className = 'sb-none';
      none.textContent = 'まだ相談がありません';
      box.appendChild(none);
      return;
    }
    state.active.slice(0, state.shown).forEach(function (row) {
      const tab = document.createElement('div');
      tab.className = 'sb-row inc' + (row.id === openId() ? ' on' : '');
      tab.dataset.id = String(row.id);
      const name = document.createElement('span');
      name.className = 'sb-tab-name';
      name.textContent = (row.finished_at ? '' : '• ') + heading(row, 22);
      tab.title = heading(row, 22);
      const more = button('sb-dots', '⋯');
      more.title = 'アーカイブ・削除・名前を変える';
      more.addEventListener('click', function (e) { e.stopPropagation(); openMenu(row, more); });
      tab.append(name, more);
      tab.addEventListener('click', function () { openIncident(row.id); });
      box.appendChild(tab);
    });
    const rest = state.active.length - state.shown;
    if (rest > 0) {
      const more = button('sb-more', 'さらに' + Math.min(rest, MORE) + '件を表示');
      more.addEventListener('click', function () { state.shown += MORE; paintTabs(); });
      box.appendChild(more);
    }
  }

  // ---- the list window ----

  function paintList(rows) {
    const box = $('sb-hist');
    $('sb-hist-n').textContent = rows.length ? '（' + rows.length + '件）' : '';
    box.textContent = '';
    if (!rows.length) box.textContent = EMPTY_TEXT[state.view];
    rows.forEach(function (row) {
      const item = document.createElement('div');
      item.className = 'sb-hrow' + (row.id === openId() ? ' on' : '');
      item.dataset.id = String(row.id);
      const title = document.createElement('b');
      title.textContent = heading(row, 48);
      const meta = document.createElement('small');
      meta.textContent = whenText(row.happened_at) + '　' + (row.exchange_count || 0) + '往復　' + stateText(row, state.view);
      const more = button('sb-dots', '⋯');
      more.setAttribute('aria-label', 'この相談の操作');
      more.addEventListener('click', function (e) { e.stopPropagation(); openMenu(row, more); });
      item.append(title, meta, more);
      item.addEventListener('click', function () { openIncident(row.id); });
      box.appendChild(item);
    });
    if (rows.length && state.view === 'active') {
      const add = button('sb-hnew', '＋ 新しい相談をはじめる');
      add.addEventListener('click', newIncident);
      box.appendChild(add);
    }
  }

  // `asked`: the counts' reply, asked beside the list.
  async function loadCounts(asked) {
    try {
      const c = (await asked) || {};
      const n = { active: c.active || 0, archived: c.archived || 0, deleted: c.deleted || 0 };
      Object.keys(n).forEach(function (k) { $('sb-vt-n-' + k).textContent = String(n[k]); });
      const none = n.active + n.archived + n.deleted === 0;
      $('sb-viewtabs').hidden = none;
      $('sb-tabopen').hidden = none;
    } catch (e) { console.warn('sanbo_incident_counts', e); }
  }

  async function loadIncidents() {
    if (!bridge()) return;
    const view = state.view;
    let rows;
    // the counts go out with the list and are painted after it
    const counted = invoke('sanbo_incident_counts');
    counted.catch(function () { /* told when painted */ });
    try {
      rows = await invoke('sanbo_incidents', { limit: LIMIT, filter: view });
      if (!Array.isArray(rows)) rows = [];
    } catch (e) {
      $('sb-hist').textContent = '読み込めませんでした。';
      return;
    }
    paintList(rows);
    if (view === 'active') {
      state.active = rows;
      paintTabs();
    } else {
      try {
        const active = await invoke('sanbo_incidents', { limit: LIMIT, filter: 'active' });
        state.active = Array.isArray(active) ? active : [];
        paintTabs();
      } catch (e) { console.warn('active list', e); }
    }
    await loadCounts(counted);
  }

  function markOpen() {
    const id = String(openId());
    document.querySelectorAll('#sb-hist .sb-hrow').forEach(function (r) { r.classList.toggle('on', r.dataset.id === id); });
    paintTabs();
  }

  async function openIncident(id) {
    let lines;
    try {
      lines = await invoke('sanbo_history', { incidentId: id });
    } catch (e) { console.warn('sanbo_history', e); return; }
    window.torvanel.sanbo.setOpen(id);
    window.torvanel.sanbo.clearLog();
    (lines || []).forEach(function (m) { window.addMsg(m.role === 'ai' ? 'AI-Kavo' : 'me', m.body); });
    if (!lines || !lines.length) window.addMsg('AI-Kavo', 'この相談にはまだ何も書かれていません。下に一言書いてみてください。');
    markOpen();
    $('sb-ov-hist').hidden = true;
    $('sb-input').focus();
  }

  function newIncident() {
    window.torvanel.sanbo.setOpen(null);
    window.torvanel.sanbo.clearLog();
    window.addMsg('AI-Kavo', NEW_GREETING);
    markOpen();
    $('sb-input').focus();
  }

  // ---- row menu and rename ----

  function closeMenu() {
    $('sb-hmenu').hidden = true;
    document.querySelectorAll('.sb-dots.on').forEach(function (b) { b.classList.remove('on'); });
    state.menuRow = null;
  }

  function openMenu(row, anchor) {
    const menu = $('sb-hmenu');
    const fits = menuActions(row);
    menu.querySelectorAll('[data-act]').forEach(function (b) { b.hidden = !fits[b.dataset.act]; });
    menu.querySelector('[data-role="hint"]').hidden = true;
    state.menuRow = row;
    const r = anchor.getBoundingClientRect();
    menu.style.top = (r.bottom + 4) + 'px';
    menu.style.left = Math.max(8, r.right - 200) + 'px';
    anchor.classList.add('on');
    menu.hidden = false;
  }

  async function act(name) {
    const row = state.menuRow;
    closeMenu();
    if (!row) return;
    if (name === 'rename') { openRename(row); return; }
    const command = { archive: 'sanbo_incident_archive', unarchive: 'sanbo_incident_unarchive',
      delete: 'sanbo_incident_delete', restore: 'sanbo_incident_restore' }[name];
    try {
      await invoke(command, { incidentId: row.id });
      if ((name === 'archive' || name === 'delete') && row.id === openId()) newIncident();
    } catch (e) {
      notify('操作に失敗しました：' + errorText(e));
    }
    await loadIncidents();
  }

  function openRename(row) {
    state.renameRow = row;
    const input = $('sb-rename-input');
    input.value = row.title || '';
    $('sb-rename').hidden = false;
    setTimeout(function () { input.focus(); input.select(); }, 20);
  }

  function closeRename() { $('sb-rename').hidden = true; state.renameRow = null; }

  async function rename() {
    const row = state.renameRow;
    if (!row) return;
    const title = $('sb-rename-input').value.trim();
    try {
      await invoke('sanbo_incident_rename', { incidentId: row.id, title: title || null });
    } catch (e) {
      notify('名前を変えられませんでした：' + errorText(e));
      return;
    }
    closeRename();
    await loadIncidents();
  }

  function wire() {
    if (!$('sb-tabs')) return;
    $('sb-tabadd').addEventListener('click', newIncident);
    // The list may be older than the last exchange: read it again as it opens.
    $('sb-tabopen').addEventListener('click', function () {
      $('sb-ov-hist').hidden = false;
      loadIncidents();
    });
    document.querySelectorAll('#sb-viewtabs [data-view]').forEach(function (b) {
      b.addEventListener('click', function () {
        if (b.dataset.view === state.view) return;
        state.view = b.dataset.view;
        document.querySelectorAll('#sb-viewtabs [data-view]').forEach(function (o) {
          o.classList.toggle('on', o === b);
          o.setAttribute('aria-pressed', String(o === b));
        });
        loadIncidents();
      });
    });
    $('sb-hmenu').querySelectorAll('[data-act]').forEach(function (b) {
      b.addEventListener('click', function (e) { e.stopPropagation(); act(b.dataset.act); });
    });
    document.addEventListener('click', function (e) {
      if (!$('sb-hmenu').hidden && !$('sb-hmenu').contains(e.target)) closeMenu();
    });
    document.addEventListener('keydown', function (e) { if (e.key === 'Escape' && !$('sb-hmenu').hidden) closeMenu(); });
    $('sb-rename-ok').addEventListener('click', rename);
    $('sb-rename-cancel').addEventListener('click', closeRename);
    $('sb-rename').addEventListener('click', function (e) { if (e.target === $('sb-rename')) closeRename(); });
    $('sb-rename-input').addEventListener('keydown', function (e) {
      if (e.key === 'Enter' && !e.isComposing) { e.preventDefault(); rename(); }
      if (e.key === 'Escape') closeRename();
    });
  }

  window.torvanel.sanbo.list = loadIncidents;
  window.openMenu = openMenu;

  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', wire);
  else wire();
})();
