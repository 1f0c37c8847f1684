// The update notice: asks `update_check` shortly after start, on a schedule
// and when the user comes back, shows the offered version at the foot of
// the side bar, installs it from the badge with `update_install` and paints
// the install's progress from the "update://phase" and "update://progress"
// events. Without the bridge it does nothing.
(function () {
  'use strict';

  const { bridge, $ } = window.torvanel.dom;

  const FIRST_CHECK_MS = 6000;
  const FOLLOW_UP_MS = 60000;
  const PERIOD_MS = 1800000;
  const GATE_MS = 60000;
  const MESSAGE_MS = 4000;
  const LATER_KEY = 'torvanel_upd_later';
  const BADGE_TIP = '押すと落として入れ替え、いったん閉じて開き直します。書きかけがあれば先に済ませてください。';

  const T = {
    checking: '確かめています…',
    latest: '今の版が最新です。',
    unreachable: '置き場に届きませんでした。',
    installing: '入れ替えています…',
    starting: '取りかかっています…',
    answered: '入れ替え自体は終わりました。立ち上げ直しに時間がかかっています。',
    failedBadge: '入れ替えられませんでした　もう一度',
    failed: '入れ替えられませんでした：',
    phaseCheck: '新しい版を確かめています…',
    downloading: '落としています…',
    restart: '入れ替わりました。立ち上げ直します…',
  };

  function show(el, on) { if (el) el.hidden = !on; }

  // ---- plain calculations ----

  function fmtMB(n) { return (Number(n) / 1048576).toFixed(1); }

  function progressText(downloaded, total) {
    if (total > 0) {
      const pct = Math.min(100, Math.floor(downloaded / total * 100 + 0.5));
      return T.downloading + '　' + pct + '%（' + fmtMB(downloaded) + ' / ' + fmtMB(total) + ' MB）';
    }
    return T.downloading + '　' + fmtMB(downloaded) + ' MB';
  }

  // The answer of a check as what the page shows: an offer, or why there is none.
  function verdictOf(answer) {
    if (answer && answer.available === true) return 'offer';
    // a check that did not reach the update host is no "latest" answer
    return answer && answer.error ? 'unreachable' : 'latest';
  }

  // ---- storage ----

  function laterVersion() {
    try { return localStorage.getItem(LATER_KEY); } catch (e) { return null; }
  }
  function setLaterVersion(v) {
    try { localStorage.setItem(LATER_KEY, v); } catch (e) { /* ignored */ }
  }

  // ---- the manual check's message line ----

  let messageTimer = 0;
  function message(text, hideAfterMs) {
    const el = $('app-updmsg');
    if (!el) return;
    clearTimeout(messageTimer);
    if (text == null) { el.hidden = true; return; }
    el.textContent = text;
    el.hidden = false;
    if (hideAfterMs) messageTimer = setTimeout(function () { el.hidden = true; }, hideAfterMs);
  }

  // ---- offer and its withdrawal ----

  function showOffer(answer) {
    const badge = $('app-upd');
    const notice = $('app-updtoast');
    const entry = $('ap-upd');
    const version = String(answer.version == null ? '' : answer.version);
    const notes = String(answer.notes == null ? '' : answer.notes);
    show(notice, true);
    show(badge, true);
    badge.textContent = 'v' + version + ' に入れ替える';
    badge.dataset.version = version;
    badge.title = notes ? BADGE_TIP + '\n\n' + notes : BADGE_TIP;
    const title = notice && notice.querySelector('.ut-t');
    if (title) title.textContent = '新しい版 v' + version + ' があります';
    if (entry) {
      show(entry, true);
      entry.dataset.version = version;
      const label = $('ap-upd-t');
      if (label) label.textContent = '新しい版 v' + version + ' に入れ替える';
    }
    const mark = $('acct-av');
    if (mark) mark.classList.add('has-upd');
  }

  function withdrawOffer() {
    show($('app-upd'), false);
    show($('app-updtoast'), false);
    show($('ap-upd'), false);
    const mark = $('acct-av');
    if (mark) mark.classList.remove('has-upd');
  }

  function checkUpdate(silent) {
    const t = bridge();
    const badge = $('app-upd');
    if (!t || !badge) return Promise.resolve();
    message(null);
    if (!silent) message(T.checking);
    return t.core.invoke('update_check').then(function (answer) {
      const verdict = verdictOf(answer);
      if (verdict === 'offer') {
        message(null);
        if (silent && laterVersion() === String(answer.version)) {
          show($('app-updtoast'), false);
          return;
        }
        showOffer(answer);
        return;
      }
      withdrawOffer();
      if (!silent) message(verdict === 'unreachable' ? T.unreachable : T.latest, MESSAGE_MS);
    }, function () {
      show(badge, false);
      show($('app-updtoast'), false);
      if (!silent) message(T.unreachable, MESSAGE_MS);
    });
  }

  // The scheduled entry: at most one silent check a minute.
  function checkUpdateSafe() {
    const now = Date.now();
    if (now - window.__updLast < GATE_MS) return;
    window.__updLast = now;
    try {
      checkUpdate(true).catch(function () {});
    } catch (e) { /* a scheduled check never disturbs the page */ }
  }

  // ---- progress ----

  function ensureUpdProgressBox() {
    let box = $('app-updprogress');
    if (box) return box;
    const notice = $('app-updtoast');
    if (!notice) return null;
    box = document.createElement('div');
    box.id = 'app-updprogress';
    box.className = 'updprogress';
    box.hidden = true;
    notice.appendChild(box);
    return box;
  }

  function setUpdProgress(text) {
    if (!$('app-updtoast')) return;
    const box = ensureUpdProgressBox();
    box.textContent = text;
    box.hidden = !text;
  }

  // ---- install ----

  function install() {
    const t = bridge();
    const badge = $('app-upd');
    if (!t || !badge || badge.getAttribute('aria-busy') === 'true') return;
    badge.setAttribute('aria-busy', 'true');
    badge.textContent = T.installing;
    setUpdProgress(T.starting);
    t.core.invoke('update_install').then(function () {
      setUpdProgress(T.answered);
    }, function (err) {
      const text = String(err);
      badge.removeAttribute('aria-busy');
      badge.textContent = T.failedBadge;
      badge.title = text;
      setUpdProgress(T.failed + text);
    });
  }

  // ---- events ----

  const progress = { downloaded: 0, total: 0 };

  function onPhase(evt) {
    const phase = String(evt && evt.payload);
    if (phase === 'check') setUpdProgress(T.phaseCheck);
    else if (phase === 'download') {
      progress.downloaded = 0;
      progress.total = 0;
      setUpdProgress(T.downloading);
    } else if (phase === 'restart') setUpdProgress(T.restart);
    else if (phase.startsWith('error:')) setUpdProgress(T.failed + phase.slice(6));
  }

  function onProgress(evt) {
    const p = (evt && evt.payload) || {};
    progress.downloaded = Number(p.downloaded) || 0;
    progress.total = Number(p.total) || 0;
    setUpdProgress(progressText(progress.downloaded, progress.total));
  }

  function wireEvents(t) {
    if (window.__torvanelUpdWired || !t.event || typeof t.event.listen !== 'function') return;
    window.__torvanelUpdWired = true;
    try {
      t.event.listen('update://phase', onPhase).catch(function () {});
      t.event.listen('update://progress', onProgress).catch(function () {});
    } catch (e) { /* the notice works without its progress */ }
  }

  // ---- wiring ----

  function onReady() {
    const badge = $('app-upd');
    const close = $('app-updx');
    if (badge) badge.addEventListener('click', install);
    if (close) {
      close.addEventListener('click', function () {
        setLaterVersion(badge && badge.dataset.version ? badge.dataset.version : '');
        show($('app-updtoast'), false);
      });
    }
    const t = bridge();
    if (t) wireEvents(t);
  }

  function startSchedule() {
    if (!bridge() || !$('app-upd')) return;
    setTimeout(function () {
      checkUpdateSafe();
      setTimeout(function () {
        const notice = $('app-updtoast');
        const entry = $('ap-upd');
        if ((!notice || notice.hidden) && (!entry || entry.hidden)) {
          window.__updLast = 0;
          checkUpdateSafe();
        }
      }, FOLLOW_UP_MS);
    }, FIRST_CHECK_MS);
    setInterval(function () {
      window.__updLast = 0;
      checkUpdateSafe();
    }, PERIOD_MS);
    window.addEventListener('focus', checkUpdateSafe);
    document.addEventListener('visibilitychange', function () {
      if (document.visibilityState === 'visible') checkUpdateSafe();
    });
  }

  window.__updLast = 0;
  window.checkUpdate = checkUpdate;
  window.checkUpdateSafe = checkUpdateSafe;
  window.setUpdProgress = setUpdProgress;
  window.fmtMB = fmtMB;

  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', onReady);
  else onReady();
  if (document.readyState === 'complete') startSchedule();
  else window.addEventListener('load', startSchedule);
})();
