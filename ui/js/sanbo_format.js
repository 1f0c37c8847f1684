// The advisor screen's texts as nodes: the answer's formatting (bold runs,
// bullets, line breaks), the owner's own lines, the error and rush notices,
// the records-only answer of the work-history agent and the yen figures.
// Outside text always goes in as text; `fmtAI` is the answer's markup form.
(function () {
  'use strict';

  const { element, node, fragment, markup } = window.torvanel.dom;

  function textOf(value) { return value == null ? '' : String(value); }

  // The lines of `text` with a line break between each two.
  function lines(text, breaks) {
    const out = [];
    textOf(text).split(breaks).forEach(function (line, i) {
      if (i > 0) out.push(element('br'));
      out.push(line);
    });
    return out;
  }

  // An answer as nodes: **bold** runs, a leading "-" or "*" of a line as the
  // bullet ・, line breaks kept. The bold runs are found first and hold no
  // line break; a bullet can only start a line inside the plain text between
  // them (the sentinel keeps a run's end from counting as a line's start).
  function answer(text) {
    const parts = textOf(text).split(/\*\*([^*\n]+)\*\*/);
    return fragment(parts.map(function (part, i) {
      if (i % 2 === 1) return element('b', null, part);
      const bulleted = ((i === 0 ? '\n' : 'x') + part).replace(/^[ \t]*[-*][ \t]+/gm, '・ ').slice(1);
      return lines(bulleted, /\r?\n/);
    }));
  }

  // The owner's own words: as they were typed, line breaks kept.
  function userText(text) { return fragment(lines(text, '\n')); }

  // The page-wide form of `answer`, as markup.
  function fmtAI(text) { return element('div', null, answer(text)).innerHTML; }

  function dots() { return element('span', { className: 'aim-dots' }, element('i'), element('i'), element('i')); }

  function errorText(e) { return typeof e === 'string' ? e : String((e && e.message) || e); }

  // Which notice an error text gets: "quota", "other" or "busy".
  function errorKind(text) {
    if (/credit|balance|quota|billing|spend|insufficient|payment|402/i.test(text)) return 'quota';
    if (!/429|rate.?limit|too many|upstream_rate_limit|混/i.test(text)) return 'other';
    return 'busy';
  }

  // "出たことば：" and the first 300 characters of an error text.
  function said(text) { return [element('br'), element('small', null, '出たことば：' + String(text).slice(0, 300))]; }

  function errorNotice(text) {
    const keep = [element('br'), element('b', null, '書いた内容はそのままで大丈夫です。')];
    const kind = errorKind(text);
    if (kind === 'quota') return fragment(markup('<b>今月の利用枠に達したため、いったん止まっています。</b><br>混雑ではないので、待っても戻りません。<b>時間をおかずにお知らせください。</b>'), keep, said(text));
    if (kind === 'other') return fragment(markup('<b>うまく送れませんでした。</b>混雑ではなく、アプリの中でつまずいています。'), keep, said(text));
    return fragment(markup('いま混み合っています。<b>1分ほど置いてから、もう一度「送信」を押してください。</b>'), keep, said(text));
  }

  // The notice of a send held back: `minutes` and `max` name the limit,
  // `wait` the whole minutes left.
  function rushNotice(wait, minutes, max) {
    return markup('<b>短い間に送りすぎています。</b>' + Number(minutes) + '分で' + Number(max) + '回を超えました。<br>' +
      'ここでいったん止めます。<b>' + Number(wait) + '分ほど置いてから、もう一度どうぞ。</b><br>' +
      '<small>相談の中身は消えていません。これは機械が同じ相談を繰り返し送ってしまう事故を止めるための仕組みです。</small>');
  }

  function kirokuAnswer(result) {
    const hits = (result && Array.isArray(result.hits)) ? result.hits : [];
    if (!hits.length) {
      const out = fragment(element('b', null, 'その件の記録は、手元の蒸留済みの記録には見つかりませんでした。'));
      if (result && result.deep_dig_hint) {
        const hint = String(result.deep_dig_hint).split('\n');
        out.append(element('br'), element('br'), element('small', null, '生の記録まで掘るなら、この形で探せます。'),
          element('pre', null, hint[hint.length - 1].trim()));
      }
      return out;
    }
    const out = fragment(element('b', null, '手元の記録から ' + hits.length + ' 件見つかりました。'), element('br'),
      element('small', null, 'これは記録そのままです。答えを組み立てるAIはまだ通していません。'));
    hits.forEach(function (h) {
      out.append(element('div', { className: 'kiroku-hit' },
        element('small', null, textOf(h.doc_date || '日付不明') + '　/　' + textOf(h.source)),
        element('div', null, element('b', null, textOf(h.title))),
        node('small', 'kiroku-path', textOf(h.path)),
        element('div', null, textOf(h.snippet))));
    });
    return out;
  }

  const { fmtInt } = window.torvanel.format;

  // Yen in whole ten-thousands; an amount that rounds to nothing is 0, never "-0".
  function man(yen) {
    if (yen == null || !isFinite(yen)) return '—';
    const n = Math.round(yen / 10000);
    return fmtInt(n);
  }

  window.fmtAI = fmtAI;
  Object.assign(window.torvanel.sanbo, { answer, userText, dots, errorText, said, errorNotice, rushNotice, kirokuAnswer, man });
})();
