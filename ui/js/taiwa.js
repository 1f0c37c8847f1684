// The 33-question dialogue that fills a persona file, run inside the
// advisor screen's conversation: it asks one field at a time, writes each
// answer into the file at once and shows the file growing in its side
// panel. The file, not the page, remembers progress: a start reads it and
// continues at the first field without an answer.
//
// The advisor screen hosts it: it hands over its conversation through
// `torvanel.taiwa.mount({addMsg(who, text) -> element, clearLog()})` and passes each
// text its send action takes to `torvanel.taiwa.takeSend(text)`, which answers
// whether the dialogue took it (then the chat engine is not called).
(function () {
  'use strict';

  const { bridge, invoke, $, node } = window.torvanel.dom;

  const QUESTION_COUNT = 33;
  const CONSUME_DELAY_MS = 40;
  const BLANK_MARK = '（まだ答えていません）';
  const FIRST_BLOCK_LINE = '塊 1｜好きなお客さんを1人 捕まえる';
  const EXAMPLE_NAME = '山田 花子さん';

  // ---- plain calculations ----

  function errorText(e) { return typeof e === 'string' ? e : String((e && e.message) || e); }

  // The lines of the question's section ([begin, end)), found as the back
  // end finds them when it writes; null when the chapter or section is missing.
  function sectionOf(lines, q) {
    const chapter = lines.findIndex(function (l) { return l.trim() === '## ' + q.section; });
    if (chapter < 0) return null;
    let end = chapter + 1;
    while (end < lines.length && !lines[end].startsWith('## ')) end++;
    if (!q.subsection) return [chapter, end];
    let at = chapter;
    while (at < end && lines[at].trim() !== '### ' + q.subsection) at++;
    if (at === end) return null;
    let stop = at + 1;
    while (stop < end && !lines[stop].startsWith('### ') && !lines[stop].startsWith('## ')) stop++;
    return [at, stop];
  }

  function isAnswered(lines, q, field) {
    const span = sectionOf(lines, q);
    if (!span) return false;
    const prefix = '- ' + field + '：';
    for (let i = span[0]; i < span[1]; i++) {
      if (!lines[i].startsWith(prefix)) continue;
      const value = lines[i].slice(prefix.length).trim();
      return value !== '' && value !== BLANK_MARK;
    }
    return false;
  }

  // Where to continue: the first unanswered field, and how many come before it.
  function resumePoint(body, questions) {
    const lines = String(body).split('\n');
    let count = 0;
    for (let i = 0; i < questions.length; i++) {
      const q = questions[i];
      if (!isAnswered(lines, q, q.main_field)) return { idx: i, phase: 'main', count: count };
      count++;
      if (!isAnswered(lines, q, q.fu_field)) return { idx: i, phase: 'followup', count: count };
      count++;
    }
    return { idx: questions.length, phase: 'main', count: count };
  }

  // ---- the host's conversation ----

  let host = null;
  let state = null;

  function say(text) { return host && typeof host.addMsg === 'function' ? host.addMsg('AI-Kavo', text) : null; }
  function sayMine(text) { if (host && typeof host.addMsg === 'function') host.addMsg('me', text); }
  function clearLog() { if (host && typeof host.clearLog === 'function') host.clearLog(); }
  function input() { return $('sb-input'); }

  function addButtons(message, list) {
    if (!message) return;
    const row = node('div', 'taiwa-inline-btns');
    list.forEach(function (entry) {
      const b = node('button', null, entry[0]);
      b.type = 'button';
      b.addEventListener('click', entry[1]);
      row.appendChild(b);
    });
    message.appendChild(row);
  }

  function addThinkingHint(message) {
    if (!message) return;
    const hint = node('div', 'taiwa-ai-hint');
    hint.append('この問いは ', node('b', null, 'AI-Kavo の考えどころ'), 'です。',
      '一緒に考える場面なので、思ったことを短く書いてください。', '書けなければ「わからない」と入れれば構いません。');
    message.appendChild(hint);
  }

  // ---- the side panel ----

  function screen() { return document.querySelector('.screen[data-screen="sanbo"]'); }

  function currentQuestion() {
    if (!state) return null;
    return state.questions[Math.min(state.q_idx, state.questions.length - 1)] || null;
  }

  function refreshPanel() {
    const panel = $('taiwa-panel');
    if (!panel || !state) return;
    panel.hidden = false;
    const s = screen();
    if (s) s.classList.add('taiwa-on');
    $('tw-name').textContent = state.name;
    $('tw-progress').textContent = state.q_idx + '／' + QUESTION_COUNT;
    const q = currentQuestion();
    $('tw-sec').textContent = q ? '塊 ' + q.kata + '｜' + q.kata_label : FIRST_BLOCK_LINE;
    const box = $('tw-body');
    box.replaceChildren();
    const mark = state.lastWrittenField ? '- ' + state.lastWrittenField + '：' : null;
    let first = null;
    String(state.growing_body).split('\n').forEach(function (line) {
      const hit = mark !== null && line.startsWith(mark);
      const el = node('span', 'tw-line' + (hit ? ' taiwa-hi' : ''), line);
      if (hit && !first) first = el;
      box.appendChild(el);
    });
    if (first) box.scrollTop = Math.max(0, first.offsetTop - box.offsetTop - box.clientHeight / 2);
  }

  function hidePanel() {
    const panel = $('taiwa-panel');
    if (panel) panel.hidden = true;
    const s = screen();
    if (s) s.classList.remove('taiwa-on');
    $('tw-name').textContent = '—';
    $('tw-progress').textContent = '0／' + QUESTION_COUNT;
    $('tw-sec').textContent = FIRST_BLOCK_LINE;
    $('tw-body').replaceChildren();
  }

  // ---- the state machine ----

  function ask() {
    if (!state) return;
    if (state.q_idx >= QUESTION_COUNT) return finish();
    const q = state.questions[state.q_idx];
    if (q.is_kata_start) say('■ 塊 ' + q.kata + '｜' + q.kata_label);
    if (state.phase === 'main') {
      const m = say('**Q' + q.no + '／33**\u3000' + q.prompt);
      if (q.ai_generated) addThinkingHint(m);
      addButtons(m, [['わからない（塊ごとの逃げ道を出す）', wakaranai], ['この項目は後回し', skip]]);
    } else {
      addButtons(say('**裏を1枚めくる問い**\u3000' + q.followup), [['この項目は後回し', skip]]);
    }
    refreshPanel();
  }

  function advance() {
    if (!state) return;
    if (state.phase === 'main') {
      state.phase = 'followup';
    } else {
      state.phase = 'main';
      state.q_idx++;
    }
    ask();
  }

  function finish() {
    if (!state) return;
    say('33問、走り切りました。\nこの .md は「戦略の決定＞ペルソナ」の中にあります。このまま AI-Kavo の相談に使えます。ここで対話モードを閉じます。');
    const name = state.name;
    invoke('persona_read', { name: name }).then(function (doc) {
      if (!state || state.name !== name) return;
      state.growing_body = doc.body;
      refreshPanel();
    }, function () { /* the panel keeps what it shows */ });
  }

  function wakaranai() {
    if (!state || state.q_idx >= QUESTION_COUNT) return;
    const q = state.questions[state.q_idx];
    say('（逃げ道）' + (state.nige[q.kata - 1] || ''));
  }

  function skip() {
    if (!state || state.q_idx >= QUESTION_COUNT) return;
    advance();
  }

  function restart() {
    if (!state) return;
    state.q_idx = 0;
    state.phase = 'main';
    say('では、Q1 から聞き直します。答えた内容はそのまま上書きされます。');
    refreshPanel();
    ask();
  }

  function exit() {
    state = null;
    delete window.__TAIWA_STATE;
    hidePanel();
  }

  // The persona's body: read, or made new when (and only when) there is no file.
  async function openBody(name) {
    try {
      return (await invoke('persona_read', { name: name })).body;
    } catch (e) {
      const text = errorText(e);
      if (text.startsWith('使えない名前です：')) throw 'ペルソナ .md を作れません：' + text;
      if (!text.startsWith('見つかりません：')) throw 'ペルソナ .md を読めません：' + text;
    }
    try {
      return (await invoke('taiwa_create_blank', { name: name })).body;
    } catch (e) {
      throw 'ペルソナ .md を作れません：' + errorText(e);
    }
  }

  function greet(name, at) {
    let m;
    if (at.idx >= QUESTION_COUNT) {
      m = say('ペルソナ「' + name + '」は 33問すべて答えが入っています。\n直したいところがあれば、頭からやり直せます（答えは上書きされます）。');
      addButtons(m, [['頭からやり直す', restart], ['やめる', exit]]);
    } else if (at.count > 0) {
      m = say('ペルソナ「' + name + '」は、' + at.count + ' 個の欄まで答えが入っています。\n**続きの Q' +
        state.questions[at.idx].no + ' から始めます。**\n答えた言葉はそのまま .md に入ります（要約しません）。');
      addButtons(m, [['頭からやり直す', restart], ['やめる', exit]]);
    } else {
      m = say('ここから 33問、あなたのペルソナ「' + name + '」を組み立てていきます。\n一度に全部は出しません。1問ずつ答えてください。\n' +
        '**答えた言葉はそのまま .md に入ります**（要約しません）。\n塊の切れ目でやめても、そこまでで使える .md が残ります。');
      addButtons(m, [['やめる', exit]]);
    }
  }

  async function enter(name) {
    if (!bridge()) return;
    let questions, nige;
    try {
      questions = await invoke('taiwa_questions');
      nige = await invoke('taiwa_nige_michi');
    } catch (e) {
      say('対話の台帳が読めません：' + errorText(e));
      return;
    }
    let body;
    try {
      body = await openBody(name);
    } catch (message) {
      say(errorText(message));
      return;
    }
    const at = resumePoint(body, questions);
    state = {
      active: true, name: name, questions: questions, nige: nige,
      q_idx: at.idx, phase: at.phase, growing_body: body, lastWrittenField: null,
    };
    window.__TAIWA_STATE = state;
    clearLog();
    greet(name, at);
    refreshPanel();
    if (at.idx < QUESTION_COUNT) ask();
  }

  async function handleAnswer(text) {
    if (!state) return;
    sayMine(text);
    if (state.q_idx >= QUESTION_COUNT) return finish();
    const q = state.questions[state.q_idx];
    const kind = state.phase;
    let doc;
    try {
      doc = await invoke('taiwa_write_answer', { name: state.name, qNo: q.no, kind: kind, answer: text });
    } catch (e) {
      say('.md に落とせませんでした：' + errorText(e));
      return;
    }
    if (!state) return;
    state.growing_body = doc.body;
    state.lastWrittenField = kind === 'main' ? q.main_field : q.fu_field;
    refreshPanel();
    advance();
  }

  // ---- the signal from the persona card ----

  function askName() {
    clearLog();
    window.__TAIWA_ASKING_NAME = true;
    say('ペルソナの名前を教えてください（例：' + EXAMPLE_NAME + '）。\nこの名前で .md を作り、そのまま **33問の対話**を始めます。\n答えた言葉はそのまま .md に入ります（要約しません）。');
    const box = input();
    if (box) box.focus();
  }

  function consumeEnter() {
    setTimeout(function () {
      const signal = window.__TAIWA_ENTER;
      window.__TAIWA_ENTER = null;
      if (!signal) return;
      if (signal.name) enter(String(signal.name));
      else if (signal.ask_name) askName();
    }, CONSUME_DELAY_MS);
  }

  // The advisor's send action hands each text here first.
  function takeSend(raw) {
    const text = String(raw == null ? '' : raw).trim();
    const box = input();
    if (state && state.active) {
      if (box) box.value = '';
      handleAnswer(text).catch(function (e) { say('保存に失敗しました：' + errorText(e)); });
      return true;
    }
    if (window.__TAIWA_ASKING_NAME) {
      window.__TAIWA_ASKING_NAME = false;
      if (box) box.value = '';
      sayMine(text);
      if (!text) {
        say('ペルソナの名前が空でした。もう一度、名前を入れて送ってください。');
        window.__TAIWA_ASKING_NAME = true;
        return true;
      }
      enter(text).catch(function (e) { say('ペルソナを作れませんでした：' + errorText(e)); });
      return true;
    }
    return false;
  }

  function mount(conversation) { host = conversation || null; }

  function wire() {
    const quit = $('tw-quit');
    if (quit) quit.addEventListener('click', exit);
    document.addEventListener('torvanel:screen', function (e) { if (e.detail === 'sanbo') consumeEnter(); });
    document.addEventListener('click', function (e) {
      const item = e.target.closest && e.target.closest('[data-goto="sanbo"]');
      if (item) consumeEnter();
    });
  }

  window.torvanel.taiwa.mount = mount;
  window.torvanel.taiwa.takeSend = takeSend;
  window.__taiwaConsumeEnter = consumeEnter;
  window.__taiwaEnter = enter;
  window.__taiwaExit = exit;
  window.__taiwaHandleAnswer = handleAnswer;
  window.__taiwaWakaranai = wakaranai;
  window.__taiwaSkip = skip;
  window.__taiwaRestart = restart;

  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', wire);
  else wire();
})();
