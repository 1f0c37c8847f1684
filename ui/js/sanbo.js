// The advisor screen's conversation: its lines, agents and engines,
// homework, the closing of a consultation, the data-use switch, the numbers
// line and the keys. The answer's formatting is js/sanbo_format.js, the send
// path js/sanbo_send.js.
// The consultation list (`torvanel.sanbo.list`) shares the open consultation through
// `torvanel.sanbo.openId` / `torvanel.sanbo.setOpen`.
(function () {
  'use strict';

  const { bridge, invoke, $, append, node, markup, whenScreenShown } = window.torvanel.dom;
  const S = window.torvanel.sanbo;
  const { answer, userText, man, readStored, writeStored, sendNote } = S;

  const USELOCAL_KEY = 'torvanel_use_local_data';
  const AGENT_KEY = 'torvanel_sanbo_agent';
  const BUILTIN_AGENTS = [
    { code: 'kavo', name: 'AI-Kavo', ready: true, placeholder: '今、ビジネスでひとりで考えると堂々巡りになるあれやこれ',
      hello: 'こんにちは。経営の壁打ち相手、AI-Kavo です。<br><br>時間の制限はありません。<b>納得がいくまで</b>話してください。<br>終わるときに「やること1〜2つ」と「いつまでにやるか」を決めます。<br><br>今、ビジネスでひとりで考えると堂々巡りになるあれやこれ、ここで切り分けましょう。ぼんやりとしたことからでいいです。' },
    { code: 'sensei', name: '先生', ready: false, hello: '先生です。', placeholder: '' },
    { code: 'rireki', name: '作業の履歴', ready: false, hello: '作業の履歴を探します。', placeholder: '' },
    { code: 'gasshuku', name: '合宿', ready: false, hello: '合宿です。', placeholder: '' },
  ];
  const BUILTIN_ENGINES = [
    { code: 'A', name: 'FAST', sub: '', note: '', ready: true, is_default: true },
    { code: 'C', name: 'NORMAL', sub: '', note: '', ready: true, is_default: false },
    { code: 'B', name: 'DEEP', sub: '', note: '', ready: true, is_default: false },
  ];
  const RIREKI_NOTE = '答えを組み立てるAIはまだ繋がっていません。<b>ただし、記録を探すところは動きます。</b><br>書いて送ると、手元の記録（memory・session-log・agent-memory・Obsidian）から当たったものを、日付と置き場所つきでそのまま出します。<br><b>この探し方は、端末の外に何も出しません。</b>';
  const NOT_READY_NOTE = 'このAIはまだ中身が繋がっていません。画面だけ先にできています。';

  // ---- plain calculations ----

  // The calendar day of `date` where the owner is, as "YYYY-MM-DD": the day
  // the back end counts overdue decisions by, whatever the UTC date.
  function localDay(date) {
    const two = function (n) { return String(n).padStart(2, '0'); };
    return date.getFullYear() + '-' + two(date.getMonth() + 1) + '-' + two(date.getDate());
  }

  // ---- state ----

  const state = {
    openId: null, inFlight: false, sendLog: [],
    useLocal: readStored(USELOCAL_KEY) === '1',
    agent: readStored(AGENT_KEY) || 'kavo',
    engine: 'C', agents: BUILTIN_AGENTS, engines: BUILTIN_ENGINES,
  };
  window.AGENT_READY = {};
  window.__ENGINE = state.engine;
  const send = S.sender({ state, addLine, userLine, scrollEnd, grow, reloadList, currentAgent });

  function reloadList() { S.list(); }

  // ---- conversation lines ----

  function scrollEnd() { const log = $('sb-log'); if (log) log.scrollTop = log.scrollHeight; }

  // `content` is nodes, or a plain text shown as text.
  function addLine(who, content) {
    const log = $('sb-log');
    const row = document.createElement('div');
    const text = document.createElement('div');
    text.className = 'aim-text';
    append(text, [content]);
    if (who === 'AI-Kavo') {
      row.className = 'aim-row aim-ai';
      const icon = document.createElement('img');
      icon.className = 'aim-icon';
      icon.src = 'img/kavo.png';
      icon.alt = 'AI-Kavo';
      row.appendChild(icon);
    } else {
      row.className = 'aim-row aim-me';
    }
    row.appendChild(text);
    log.appendChild(row);
    const note = log.querySelector('.emptynote');
    if (note) note.remove();
    const fin = $('sb-finish');
    if (fin) fin.hidden = false;
    scrollEnd();
    return text;
  }

  // Outside callers hand plain text; it is shown as text.
  function addMsg(who, body) {
    return addLine(who, who === 'AI-Kavo' ? answer(body) : userText(body));
  }

  function userLine(text) { return addLine('me', userText(text)); }

  function clearLog() { const log = $('sb-log'); if (log) log.textContent = ''; }

  // ---- agents ----

  function currentAgent() {
    return state.agents.find(function (a) { return a.code === state.agent; }) || state.agents[0];
  }

  function dress() {
    const a = currentAgent();
    const input = $('sb-input');
    if (input && a.placeholder) input.placeholder = a.placeholder;
    state.openId = null;
    clearLog();
    addLine('AI-Kavo', markup(a.hello || ''));  // the agents' greetings are the program's own markup
    if (!a.ready) addLine('AI-Kavo', a.code === 'rireki' ? markup(RIREKI_NOTE) : NOT_READY_NOTE);
    $('eng-wrap').hidden = a.code !== 'kavo';
    document.querySelectorAll('#ai-tabs .sb-row.ai').forEach(function (b) {
      b.classList.toggle('on', b.dataset.agent === a.code);
    });
  }

  function agentTab(a, folded) {
    const b = document.createElement('button');
    b.type = 'button';
    b.className = 'sb-row ai';
    b.dataset.agent = a.code;
    b.textContent = a.name;
    if (folded) {
      const badge = document.createElement('small');
      badge.className = 'sb-badge';
      badge.textContent = '準備中';
      b.append(' ', badge);
    }
    b.addEventListener('click', function () {
      state.agent = a.code;
      writeStored(AGENT_KEY, a.code);
      dress();
    });
    return b;
  }

  function paintAgents() {
    const box = $('ai-tabs');
    box.textContent = '';
    state.agents.forEach(function (a) { window.AGENT_READY[a.code] = !!a.ready; });
    if (!state.agents.some(function (a) { return a.code === state.agent; })) state.agent = state.agents[0].code;
    const ready = state.agents.filter(function (a) { return a.ready; });
    const later = state.agents.filter(function (a) { return !a.ready; });
    ready.forEach(function (a) { box.appendChild(agentTab(a, false)); });
    if (later.length) {
      const fold = document.createElement('button');
      fold.type = 'button';
      fold.className = 'sb-more sb-fold';
      const inner = document.createElement('div');
      inner.className = 'sb-folded';
      later.forEach(function (a) { inner.appendChild(agentTab(a, true)); });
      const show = function (open) {
        inner.hidden = !open;
        fold.textContent = (open ? '▾' : '▸') + ' これから増える相手（' + later.length + '）';
      };
      fold.addEventListener('click', function () { show(inner.hidden); });
      show(later.some(function (a) { return a.code === state.agent; }));
      box.append(fold, inner);
    }
  }

  // The rows a list command answers, or `builtIn` when it fails or answers none.
  async function tableRows(cmd, builtIn) {
    if (!bridge()) return builtIn;
    try {
      const rows = await invoke(cmd);
      return Array.isArray(rows) && rows.length ? rows : builtIn;
    } catch (e) { console.warn(cmd, e); return builtIn; }
  }

  async function buildAgents() {
    state.agents = await tableRows('sanbo_agents', BUILTIN_AGENTS);
    paintAgents();
    dress();
  }

  // ---- engines ----

  function paintEngines() {
    const bar = $('eng-bar');
    bar.textContent = '';
    state.engines.forEach(function (g) {
      const b = document.createElement('button');
      b.type = 'button';
      b.dataset.engine = g.code;
      b.title = g.name + ' ── ' + (g.sub || '');
      const name = document.createElement('b');
      name.textContent = g.name + (g.ready ? '' : '（準備中）');
      const sub = document.createElement('small');
      sub.textContent = g.sub || '';
      b.append(name, sub);
      b.classList.toggle('on', g.code === state.engine);
      b.addEventListener('click', function () { pickEngine(g); });
      bar.appendChild(b);
    });
    const cur = state.engines.find(function (g) { return g.code === state.engine; });
    $('eng-note').textContent = cur ? (cur.note || '') : '';
  }

  function lastUserLine() {
    const rows = document.querySelectorAll('#sb-log .aim-me .aim-text');
    return rows.length ? rows[rows.length - 1].textContent : null;
  }

  function switchEngine(g, again) {
    state.engine = g.code;
    window.__ENGINE = g.code;
    paintEngines();
    if (state.openId != null) {
      state.openId = null;
      addLine('AI-Kavo', '「' + g.name + '」に変えました。ここから別の相談として始まります');
    }
    if (again != null) { $('sb-input').value = again; send(); }
  }

  let pendingEngine = null;
  function pickEngine(g) {
    if (g.code === state.engine) return;
    const last = lastUserLine();
    if (state.openId == null || last == null) { switchEngine(g, null); return; }
    pendingEngine = { engine: g, last: last };
    $('sb-eng-name').textContent = g.name;
    $('sb-eng-sub').textContent = g.sub || '';
    $('sb-eng-note').textContent = g.note || '';
    const t = last.trim();
    $('sb-eng-last').textContent = t.length > 60 ? t.slice(0, 60) + '…' : t;
    $('sb-ov-eng').hidden = false;
  }

  async function buildEngines() {
    state.engines = await tableRows('sanbo_engines', BUILTIN_ENGINES);
    const def = state.engines.find(function (g) { return g.is_default; }) || state.engines[state.engines.length - 1];
    state.engine = def.code;
    window.__ENGINE = def.code;
    paintEngines();
  }

  // ---- homework ----

  function homeworkCard(d) {
    const card = document.createElement('div');
    card.className = 'hw-card';
    const what = document.createElement('div');
    what.className = 'hw-what';
    what.textContent = d.what;
    const due = document.createElement('small');
    due.className = 'hw-due';
    if (d.deadline) {
      due.textContent = d.deadline + ' まで';
      if (d.deadline < localDay(new Date())) { due.classList.add('overdue'); due.textContent += '（過ぎています）'; }
    } else {
      due.textContent = '期限なし';
    }
    const buttons = document.createElement('div');
    buttons.className = 'hw-btns';
    [['終わった', 'done', '報告しました'], ['まだ', 'carry_over', '続けます']].forEach(function (b) {
      const btn = document.createElement('button');
      btn.type = 'button';
      btn.className = 'btn';
      btn.textContent = b[0];
      btn.addEventListener('click', async function () {
        try { await invoke('sanbo_mark_decision', { decisionId: d.id, status: b[1] }); } catch (e) { console.warn(e); return; }
        const mark = document.createElement('span');
        mark.className = b[1] === 'done' ? 'hw-done' : 'hw-carry';
        mark.textContent = b[2];
        buttons.replaceChildren(mark);
        if (b[1] === 'done') card.classList.add('done');
      });
      buttons.appendChild(btn);
    });
    card.append(what, due, buttons);
    return card;
  }

  async function loadPrev() {
    const box = $('sb-hw');
    const badge = $('sb-hwbtn');
    if (!bridge()) {
      box.replaceChildren(markup('前回の宿題はアプリを起動すると出ます。<br>（今はブラウザで見た目だけを確認しています）'));
      return;
    }
    let list;
    try {
      const brief = await invoke('sanbo_previous_brief');
      list = (brief && Array.isArray(brief.open_decisions)) ? brief.open_decisions : [];
    } catch (e) {
      box.textContent = '読み込めませんでした。';
      return;
    }
    badge.hidden = list.length === 0;
    $('sb-hwn').textContent = String(list.length);
    if (!list.length) {
      box.replaceChildren(markup('まだ宿題はありません。<br>今日の相談を締めると、ここに「やること」と期限が並びます。'));
      return;
    }
    box.replaceChildren.apply(box, list.map(homeworkCard));
  }

  // ---- closing ----

  async function finish() {
    const msg = $('sb-finish-msg');
    const items = [];
    [['sb-do1', 'sb-due1'], ['sb-do2', 'sb-due2']].forEach(function (p) {
      const what = $(p[0]).value.trim();
      if (what) items.push({ what: what, deadline: $(p[1]).value || null });
    });
    if (!items.length) { msg.textContent = 'やることを1つは書いてください。'; return; }
    if (state.openId == null) { msg.textContent = '先に相談を1往復してから締めてください。'; return; }
    if (!bridge()) { msg.textContent = 'アプリを起動すると保存されます。'; return; }
    try {
      await invoke('sanbo_finish_incident', { incidentId: state.openId, decisions: items });
    } catch (e) {
      msg.textContent = '保存できませんでした。';
      return;
    }
    $('sb-ov-fin').hidden = true;
    msg.textContent = '記録しました。決めたことは上の「⚑ 前回の宿題」に出ます。';
    ['sb-do1', 'sb-due1', 'sb-do2', 'sb-due2'].forEach(function (id) { $(id).value = ''; });
    state.openId = null;
    await loadPrev();
    reloadList();
  }

  // ---- the data-use switch and the numbers line ----

  function paintUseLocal() {
    $('sb-uselocal-cb').checked = state.useLocal;
    $('sb-uselocal').classList.toggle('on', state.useLocal);
    $('sb-uselocal-note').replaceChildren(markup(state.useLocal ? '<b>あなたの数字を知った上で</b>答えます' : '<b>誰にでも同じ一般的な話</b>が返ります'));
  }

  async function loadNums() {
    if (!bridge()) return;
    try {
      const status = await invoke('mf_status');
      if (status && status.key_unreadable) {
        $('sb-metrics-t').replaceChildren(node('b', 'amber', 'この機械では鍵が読めません'));
        $('sb-metrics-s').textContent = '別のパソコンに移した／パソコンの名前を変えた場合に起きます。設定の「会計をつなぐ」から鍵を入れ直してください。数字は消えていません。';
        return;
      }
      const m = await invoke('metrics_money');
      if (!m || !m.has_data) return;
      const months = m.yoyudo_months == null ? '—' : (Math.round(m.yoyudo_months * 10) / 10).toFixed(1);
      $('sb-metrics-t').textContent = '1人当たり粗利 ' + man(m.atmark) + '万円';
      $('sb-metrics-s').textContent = '粗利 ' + man(m.gross_profit) + '万／経費 ' + man(m.expense) + '万／余裕度 ' + months + 'ヶ月　── 相談のたびに AI-Kavo が読み込みます';
    } catch (e) { console.warn('numbers line', e); }
  }

  // The numbers line stays hidden; its figures are read when the screen is
  // first shown rather than at every page load, so that opening another
  // screen does not ask the accounting figures twice.
  function loadNumsOnFirstVisit() {
    const screen = document.querySelector('.screen[data-screen="sanbo"]');
    if (screen && screen.classList.contains('active')) { loadNums(); return; }
    const onScreen = function (e) {
      if (e.detail !== 'sanbo') return;
      document.removeEventListener('torvanel:screen', onScreen);
      loadNums();
    };
    document.addEventListener('torvanel:screen', onScreen);
  }

  // ---- input and keys ----

  function grow() {
    const input = $('sb-input');
    if (!input) return;
    input.style.height = 'auto';
    input.style.height = Math.min(input.scrollHeight, Math.round(window.innerHeight * 0.4)) + 'px';
  }

  function enterSends() { return window.__ENTER_SENDS() === true; }

  function onKey(e) {
    if (e.key !== 'Enter') return;
    if (e.isComposing || e.keyCode === 229) return;
    let go;
    if (e.ctrlKey || e.metaKey) go = true;
    else go = enterSends() ? !e.shiftKey : e.shiftKey;
    if (!go) return;
    e.preventDefault();
    if (e.repeat) return;
    send();
  }

  function closeOverlays() {
    document.querySelectorAll('[data-screen="sanbo"] .sb-ov').forEach(function (o) { o.hidden = true; });
  }


  function wire() {
    if (!$('sb-log')) return;
    $('sb-send').addEventListener('click', send);
    $('sb-input').addEventListener('keydown', onKey);
    $('sb-input').addEventListener('input', function () { sendNote(''); grow(); });
    window.addEventListener('resize', grow);
    $('sb-finish').addEventListener('click', function () { $('sb-ov-fin').hidden = false; });
    $('sb-hwbtn').addEventListener('click', function () { $('sb-ov-hw').hidden = false; });
    $('sb-finish-go').addEventListener('click', finish);
    $('sb-uselocal-cb').addEventListener('change', function (e) {
      state.useLocal = e.target.checked;
      writeStored(USELOCAL_KEY, state.useLocal ? '1' : '0');
      paintUseLocal();
    });
    $('sb-eng-again').addEventListener('click', function () {
      $('sb-ov-eng').hidden = true;
      if (pendingEngine) switchEngine(pendingEngine.engine, pendingEngine.last);
      pendingEngine = null;
    });
    $('sb-eng-new').addEventListener('click', function () {
      $('sb-ov-eng').hidden = true;
      if (pendingEngine) switchEngine(pendingEngine.engine, null);
      pendingEngine = null;
    });
    document.querySelectorAll('[data-screen="sanbo"] [data-close]').forEach(function (b) {
      b.addEventListener('click', function () { const o = $(b.dataset.close); if (o) o.hidden = true; });
    });
    document.querySelectorAll('[data-screen="sanbo"] .sb-ov').forEach(function (o) {
      o.addEventListener('click', function (e) { if (e.target === o) o.hidden = true; });
    });
    document.addEventListener('keydown', function (e) { if (e.key === 'Escape') closeOverlays(); });
    paintUseLocal();
    window.torvanel.taiwa.mount({ addMsg: addMsg, clearLog: clearLog });
    whenScreenShown('sanbo', function () {
      buildAgents();
      buildEngines();
      loadPrev();
      reloadList();
    });
    loadNumsOnFirstVisit();
  }

  window.fmtAI = fmtAI;
  window.addMsg = addMsg;
  window.__sbSend = send;
  window.__sbGrow = grow;
  window.__paintEngines = function () { paintEngines(); };
  S.openId = function () { return state.openId; };
  S.setOpen = function (id) { state.openId = id; };
  S.clearLog = clearLog;
  S.dress = function () { dress(); };

  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', wire);
  else wire();
})();
