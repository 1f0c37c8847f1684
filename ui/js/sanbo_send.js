// The advisor screen's send path: one send at a time, at most 30 in ten
// minutes, a send handed to the persona dialogue while it asks, the request
// to the back end with the open consultation, and the records-only answer
// of the work-history agent. The screen's wiring (js/sanbo.js) hands in its
// state and its conversation lines.
(function () {
  'use strict';

  const { bridge, invoke, $, element, fragment } = window.torvanel.dom;
  const F = window.torvanel.sanbo;

  const RUSH_WINDOW_MS = 600000;
  const RUSH_MAX = 30;
  const TOPIC_LENGTH = 40;
  const GENRE_KEY = 'torvanel_sanbo_genre';
  const EMPTY_NOTE = '質問を書いてから送ってください';

  // The first `limit` code units of `text`, one less when the cut would
  // leave the first half of a surrogate pair (a lone surrogate is no text
  // the back end reads).
  function topicOf(text, limit) {
    let cut = Math.min(limit, text.length);
    const last = text.charCodeAt(cut - 1);
    if (cut < text.length && last >= 0xd800 && last <= 0xdbff) cut -= 1;
    return text.slice(0, cut);
  }

  // Whole minutes until a new send is allowed, or 0 when one is allowed now.
  // `log` holds the times of the sends inside the window, oldest first.
  function rushWait(log, now) {
    const inside = log.filter(function (t) { return now - t < RUSH_WINDOW_MS; });
    if (inside.length < RUSH_MAX) return 0;
    return Math.max(1, Math.ceil((RUSH_WINDOW_MS - (now - inside[0])) / 60000));
  }

  // The line beside the send button; typing clears it (js/sanbo.js).
  function sendNote(text) {
    const el = $('sb-send-note');
    if (el) el.textContent = text;
  }

  function readStored(key) { try { return localStorage.getItem(key); } catch (_) { return null; } }
  function writeStored(key, value) { try { localStorage.setItem(key, value); } catch (_) { /* kept in memory */ } }

  // The send of one conversation: `view` holds its state (open id, the send
  // log, the in-flight mark, the switches) and its lines (`addLine`,
  // `userLine`, `scrollEnd`), the input's `grow`, `reloadList` and
  // `currentAgent`.
  function sender(view) {
    const { state, addLine, userLine, scrollEnd, grow, reloadList, currentAgent } = view;

    async function showKirokuOnly(text) {
      const line = addLine('AI-Kavo', fragment('手元の記録を探しています ', F.dots()));
      try {
        const result = await invoke('kiroku_search', { question: text, limit: 5 });
        line.replaceChildren(F.kirokuAnswer(result));
      } catch (e) {
        line.replaceChildren(element('b', null, '記録を探せませんでした。'), ...said(F.errorText(e)));
      }
    }

    function handedToDialogue(text) {
      try { return window.torvanel.taiwa.takeSend(text) === true; } catch (e) { console.warn('taiwa', e); return false; }
    }

    async function send() {
      const input = $('sb-input');
      const text = input.value.trim();
      if (!text) { sendNote(EMPTY_NOTE); return; }
      sendNote('');
      if (handedToDialogue(text)) return;
      if (state.inFlight) return;
      const now = Date.now();
      state.sendLog = state.sendLog.filter(function (t) { return now - t < RUSH_WINDOW_MS; });
      const wait = rushWait(state.sendLog, now);
      if (wait > 0) { addLine('AI-Kavo', F.rushNotice(wait, RUSH_WINDOW_MS / 60000, RUSH_MAX)); return; }
      state.sendLog.push(now);
      if (!bridge()) {
        userLine(text);
        addLine('AI-Kavo', 'アプリを起動すると、ここにAI-Kavoの返事が入ります。');
        input.value = '';
        return;
      }
      userLine(text);
      input.value = '';
      grow();
      const button = $('sb-send');
      button.disabled = true;
      state.inFlight = true;
      try {
        const agent = currentAgent();
        if (agent.code === 'rireki' && !agent.ready) { await showKirokuOnly(text); return; }
        const line = addLine('AI-Kavo', F.dots());
        try {
          const reply = await invoke('sanbo_send', {
            message: text,
            incidentId: state.openId,
            nextTopic: state.openId == null ? topicOf(text, TOPIC_LENGTH) : null,
            prevSummary: null,
            includeMetrics: state.useLocal,
            genre: readStored(GENRE_KEY) || 'sonota',
            agent: state.agent,
            engine: state.engine,
          });
          if (reply && reply.incident_id != null && reply.incident_id !== state.openId) {
            state.openId = reply.incident_id;
            reloadList();
          }
          line.replaceChildren(F.answer(reply ? reply.answer : ''));
        } catch (e) {
          line.replaceChildren(F.errorNotice(F.errorText(e)));
        }
      } finally {
        button.disabled = false;
        state.inFlight = false;
        scrollEnd();
      }
    }

    return send;
  }

  Object.assign(F, { sender, sendNote, readStored, writeStored });
})();
