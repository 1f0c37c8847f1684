// Label columns: every shown box with row labels (`.mlab`, `.bk`) gets a
// label column as wide as its widest label, at least 280 px and at most 70 %
// of the box; a box that would need more lets its labels wrap. Widths are
// measured on copies, never on the live labels, which the column may have
// widened already.
(function () {
  'use strict';

  const LABEL_MIN = 280;
  const LABEL_CAP = 0.7;
  const LABEL_PAD = 20;

  function make(tag, cls) {
    const node = document.createElement(tag);
    node.className = cls;
    return node;
  }

  function naturalWidth(section, labels) {
    const probe = make('div', 'lab-probe');
    section.appendChild(probe);
    let widest = 0;
    labels.forEach(function (label) {
      const copy = label.cloneNode(true);
      copy.removeAttribute('id');
      probe.appendChild(copy);
      widest = Math.max(widest, copy.getBoundingClientRect().width);
    });
    probe.remove();
    return widest;
  }

  function fitLabels(root) {
    const scope = root || document;
    scope.querySelectorAll('.card, .bsec').forEach(function (section) {
      if (!section.offsetParent) return;
      const labels = Array.prototype.slice.call(section.querySelectorAll('.bk, .mlab'));
      if (labels.length === 0) return;
      const need = Math.max(LABEL_MIN, Math.ceil(naturalWidth(section, labels)) + LABEL_PAD);
      const cap = Math.max(LABEL_MIN, Math.floor(section.getBoundingClientRect().width * LABEL_CAP));
      section.classList.toggle('lab-wrap', need > cap);
      section.style.setProperty('--blab', Math.min(need, cap) + 'px');
    });
  }
  function fitLabelsAll() {
    document.querySelectorAll('.screen.active').forEach(function (s) { fitLabels(s); });
  }

  window.__fitLabels = fitLabels;
  window.__fitLabelsAll = fitLabelsAll;
})();
