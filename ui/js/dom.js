// The page's DOM vocabulary, shared by every script: the bridge, the look-up
// by id, and builders that put outside text in as text nodes only, so no
// script needs markup to show a name, an answer or an error.
(function () {
  'use strict';

  const SVG_NS = 'http://www.w3.org/2000/svg';

  // The program's bridge, or null in a plain browser.
  function bridge() { return window.__TORVANEL__ || null; }
  // The bridge's command interface, or a false value without it.
  function core() { return window.__TORVANEL__ && window.__TORVANEL__.core; }
  // Calls a command; only for code that has checked `bridge()` first.
  function invoke(cmd, args) { return bridge().core.invoke(cmd, args || {}); }

  function $(id) { return document.getElementById(id); }

  // Appends each child: a node as it is, anything else as text; null,
  // undefined, false and the empty text are skipped, arrays are walked.
  function append(parent, children) {
    children.forEach(function (child) {
      if (child == null || child === false || child === '') return;
      if (Array.isArray(child)) append(parent, child);
      else parent.append(child instanceof Node ? child : String(child));
    });
    return parent;
  }

  // An element of `tag`: each of `props` set as a property (`className`,
  // `type`, `title`, `hidden`, …), or as an attribute when its name holds a
  // dash (`aria-label`, `data-x`); the children go in as `append` puts them.
  function element(tag, props, ...children) {
    const el = document.createElement(tag);
    Object.keys(props || {}).forEach(function (k) {
      if (k.indexOf('-') >= 0) el.setAttribute(k, String(props[k]));
      else el[k] = props[k];
    });
    return append(el, children);
  }

  // An element with an optional class and text: the short form of `element`.
  function node(tag, cls, text) {
    const el = document.createElement(tag);
    if (cls) el.className = cls;
    if (text != null) el.textContent = String(text);
    return el;
  }

  // The children together, to hand over or replace with at once.
  function fragment(...children) { return append(document.createDocumentFragment(), children); }

  // The page's own markup (built-in texts with <b>, <br>, …) as nodes; never
  // for outside text, which goes in through the builders above.
  function markup(html) {
    const t = document.createElement('template');
    t.innerHTML = html;
    return t.content;
  }

  // An SVG element with attributes and an optional text.
  function svg(name, attrs, text) {
    const el = document.createElementNS(SVG_NS, name);
    Object.keys(attrs || {}).forEach(function (k) { el.setAttribute(k, String(attrs[k])); });
    if (text !== undefined) el.textContent = text;
    return el;
  }

  // A shown figure's number as it was before rounding and formatting (yen,
  // 円／人, months), on the element that carries the figure's name in
  // `data-figure`; '' when the figure is missing and shows a dash. One
  // figure named on two places of a screen must hold one number.
  function figureValue(el, value) {
    if (!el) return;
    el.dataset.value = typeof value === 'number' && Number.isFinite(value) ? String(value) : '';
  }

  // Runs `fn` when `screen` is first shown or once the first screen is
  // painted, whichever comes first (js/routing.js holds it till then); at
  // once on a page without the routing.
  function whenScreenShown(screen, fn) {
    if (typeof window.__whenShown === 'function') window.__whenShown(screen, fn);
    else fn();
  }

  Object.assign(window.torvanel.dom, { bridge, core, invoke, $, append, element, node, fragment, markup, svg, figureValue, whenScreenShown });
})();
