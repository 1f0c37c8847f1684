// The frame's page-wide helpers and rules: the two-press confirmation, the
// notice strip, square corners with their round exceptions, and the colour
// of an empty figure.
import assert from 'node:assert/strict';
import { describe, it, before, after, afterEach } from 'node:test';
import { callProgram, pauseClock, withProgram } from './harness.mjs';

// A button with markup of its own, and a counter of the action's runs.
function addButton() {
  const b = document.createElement('button');
  b.id = 'danger';
  b.innerHTML = '<b>消す</b>';
  document.querySelector('.screen.active').appendChild(b);
  window.__runs = 0;
  b.addEventListener('click', () => window.__kakunin(b, '本当に消しますか？', () => window.__runs++));
}

const buttonState = (page) => page.evaluate(() => {
  const b = document.getElementById('danger');
  return { html: b.innerHTML, armed: b.classList.contains('kakunin-armed'), runs: window.__runs };
});

describe('the frame', () => {
  const env = withProgram({ before, after, afterEach });

  it('confirms with a second press within 5 s, and only then', async () => {
    const idle = { html: '<b>消す</b>', armed: false };
    const armed = { html: '本当に消しますか？', armed: true };
    const cases = [
      { name: 'second press at 4.5 s', steps: [['press'], ['wait', 4500], ['press']], end: { ...idle, runs: 1 } },
      { name: 'no second press', steps: [['press'], ['wait', 5000]], end: { ...idle, runs: 0 } },
      { name: 'second press after 5 s arms again', steps: [['press'], ['wait', 5100], ['press']], end: { ...armed, runs: 0 } },
      { name: 'three presses', steps: [['press'], ['press'], ['press']], end: { ...armed, runs: 1 } },
    ];
    for (const c of cases) {
      const page = await env.openPage('/', (p) => p.clock.install());
      // only runFor moves the clock: on a loaded machine a press can take
      // longer than any margin left to the real time
      await pauseClock(page);
      await page.evaluate(addButton);
      for (const [what, ms] of c.steps) {
        if (what === 'press') await page.click('#danger');
        else await page.clock.runFor(ms);
      }
      assert.deepEqual(await buttonState(page), c.end, c.name);
      await page.close();
    }
    const page = await env.openPage('/');
    assert.equal(await page.evaluate(() => { let ran = 0; window.__kakunin(null, '?', () => ran++); return ran; }), 1);
  });

  it('shows one notice strip, as text, for 4 s or 8 s for an error', async () => {
    const page = await env.openPage('/', (p) => p.clock.install());
    await pauseClock(page);
    const strip = () => page.evaluate(() => {
      const all = document.querySelectorAll('.shirase');
      const s = all[0];
      if (!s) return null;
      const css = getComputedStyle(s);
      return { count: all.length, text: s.textContent, shown: !s.hidden, fill: css.backgroundColor,
        border: css.borderTopColor, place: [css.position, css.right, css.bottom, css.fontSize, css.whiteSpace] };
    });
    const place = ['fixed', '16px', '16px', '13px', 'pre-wrap'];
    await page.evaluate(() => window.__shirase('<b>保存しました</b>'));
    assert.deepEqual(await strip(), { count: 1, text: '<b>保存しました</b>', shown: true,
      fill: 'rgb(27, 37, 48)', border: 'rgb(44, 61, 82)', place });
    await page.clock.runFor(3000);
    await page.evaluate(() => window.__shirase('届きませんでした', 'err'));  // restarts the time
    assert.deepEqual(await strip(), { count: 1, text: '届きませんでした', shown: true,
      fill: 'rgb(90, 35, 35)', border: 'rgb(192, 74, 74)', place });
    await page.clock.runFor(7500);
    assert.equal((await strip()).shown, true, 'an error stays 8 s from its own start');
    await page.clock.runFor(600);
    assert.equal((await strip()).shown, false);
    await page.evaluate(() => window.__shirase('もう一度'));
    await page.clock.runFor(3500);
    assert.equal((await strip()).shown, true);
    await page.clock.runFor(600);
    assert.deepEqual((await strip()).shown, false);
  });

  it('has square corners everywhere but on the marks whose roundness means something', async () => {
    const page = await env.openPage('/');
    const corners = await page.evaluate(() => {
      const screen = document.querySelector('.screen.active');
      const add = (html) => { screen.insertAdjacentHTML('beforeend', html); };
      // components that ask for rounding of their own
      add('<div class="sform" style="border-radius:12px">入力</div><button class="askbtn" style="border-radius:999px">相談</button>');
      add('<div class="updtoast" style="border-radius:10px"></div><div class="fillin">帯</div><div class="tmpop">説明</div>');
      // the round ones
      add('<span class="tm">＠<i>i</i></span><span class="mark"></span><span class="lg-dot"></span><img class="aim-icon">');
      add('<label class="tg"><input type="checkbox"><span class="kn"></span></label><span class="sw"></span><span class="ti-sw"></span>');
      add('<input type="radio">');
      add('<span class="ti-lamp"></span><span class="conn-spin"></span>');
      const round = [];
      const square = [];
      for (const el of document.querySelectorAll('body *')) {
        const r = getComputedStyle(el).borderTopLeftRadius;
        const name = el.className && typeof el.className === 'string' ? el.className.split(' ')[0] : el.tagName.toLowerCase();
        if (r !== '0px') round.push(name + ' ' + r);
        else square.push(name);
      }
      const before = getComputedStyle(document.querySelector('.askbtn'), '::before').borderTopLeftRadius;
      return { round: [...new Set(round)].sort(), before, sform: square.includes('sform'), askbtn: square.includes('askbtn') };
    });
    assert.deepEqual(corners.round, ['kn 50%', 'lg-dot 50%', 'mark 50%', 'sdot 50%', 'sw 999px', 'tg 999px', 'ti-sw 999px',
      'aim-icon 50%', 'input 50%', 'i 50%', 'ti-lamp 50%', 'conn-spin 50%'].sort());
    assert.equal(corners.before, '50%', 'the mark before the ask-the-advisor button');
    assert.equal(corners.sform && corners.askbtn, true);
  });

  it('shows an empty figure as "—" in the grey of a missing value, not in the sample green', async () => {
    for (const mode of ['light', 'dark']) {
      const page = await env.openPage('/', (p) => p.addInitScript((m) => localStorage.setItem('torvanel_haishoku', m), mode));
      const look = await page.evaluate(() => {
        const el = document.getElementById('m-sales');
        const probe = (token) => {
          const i = document.createElement('i');
          i.style.color = getComputedStyle(document.documentElement).getPropertyValue(token);
          document.body.appendChild(i);
          const c = getComputedStyle(i).color;
          i.remove();
          return c;
        };
        return { text: el.textContent, color: getComputedStyle(el).color, grey: probe('--gray-note-tx'), green: probe('--hari-tx') };
      });
      assert.equal(look.text, '—', mode);
      assert.equal(look.color, look.grey, mode);
      assert.notEqual(look.color, look.green, mode);
      await page.close();
    }
  });
});

// Every button the page holds, on every screen and each of its pages, shown
// or not: the ones that still wear the browser's own look. A button in a
// shadow root gets none of the page's styles, so its fill, and the bevel of
// the browser's border, are that look.
async function buttonsInBrowserLook(page) {
  return page.evaluate(async () => {
    const shadow = document.body.appendChild(document.createElement('div')).attachShadow({ mode: 'open' });
    const plain = shadow.appendChild(document.createElement('button'));
    const off = shadow.appendChild(document.createElement('button'));
    off.disabled = true;
    const browserFills = [plain, off].map((b) => getComputedStyle(b).backgroundColor);
    const found = new Set();
    const look = (where) => document.querySelectorAll('button').forEach((b) => {
      if (shadow.contains(b)) return;
      const cs = getComputedStyle(b);
      if (!browserFills.includes(cs.backgroundColor) && !['outset', 'inset'].includes(cs.borderTopStyle)) return;
      found.add(`${where}: ${b.id ? '#' + b.id : ''}${b.className ? '.' + b.className.split(' ').join('.') : ''} "${b.textContent.trim().slice(0, 24)}"`);
    });
    const settle = () => new Promise((resolve) => setTimeout(resolve, 120));
    for (const screen of [...document.querySelectorAll('.screen[data-screen]')].map((s) => s.dataset.screen)) {
      window.goto(screen);
      await settle();
      look(screen);
      const pages = new Set();
      Object.values(window.__sideSubs).forEach((list) => { if (list.screen === screen) list.entries.forEach((e) => pages.add(e.id)); });
      document.querySelectorAll(`.screen[data-screen="${screen}"] .snav-i[data-snav-id]`).forEach((i) => pages.add(i.dataset.snavId));
      for (const id of pages) {
        if (window.__snavShow[screen]) window.__snavShow[screen](id);
        else window.__pageNav[screen]?.show(id);
        await settle();
        look(`${screen}/${id}`);
      }
    }
    return [...found];
  });
}

describe('the page\'s buttons', () => {
  const env = withProgram({ before, after, afterEach });
  before(async () => {
    // the sample fills the gauge screens; a closed consultation brings the
    // list window's rows and the homework's buttons
    await callProgram(env.program, 'sample_data_install');
    const open = await callProgram(env.program, 'sanbo_start_incident', { nextTopic: '値上げの相談', prevSummary: null, engine: 'A' });
    await callProgram(env.program, 'sanbo_start_incident', { nextTopic: '採用の相談', prevSummary: null, engine: 'A' });
    await callProgram(env.program, 'sanbo_finish_incident', { incidentId: open, decisions: [{ what: '値上げの手紙を書く', deadline: null }] });
  });

  it('wear one of the page\'s looks on every screen, in both schemes, never the browser\'s own', async () => {
    for (const scheme of ['light', 'dark']) {
      const page = await env.openPage('/', (p) => p.addInitScript((m) => localStorage.setItem('torvanel_haishoku', m), scheme));
      await page.waitForFunction(() => window.__DS.state === 'sample' && window.__snavShow?.settings && window.__pageNav?.sanbo);
      await page.waitForSelector('#sb-hist .sb-hrow .sb-dots', { state: 'attached' });
      await page.waitForSelector('#sb-hw .hw-btns button', { state: 'attached' });
      await page.waitForSelector('.dir-strip .dir-learn', { state: 'attached' });
      assert.deepEqual(await buttonsInBrowserLook(page), [], scheme);
      await page.close();
    }
  });
});
