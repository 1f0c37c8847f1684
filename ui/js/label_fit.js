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

  // The copies of a box's labels, in a probe of its own that takes no room.
  function probeOf(section, labels) {
    const probe = make('div', 'lab-probe');
    labels.forEach(function (label) {
      const copy = label.cloneNode(true);
      copy.removeAttribute('id');
      probe.appendChild(copy);
    });
    section.appendChild(probe);
    return probe;
  }
  function widest(probe) {
    return Array.prototype.reduce.call(probe.children, function (w, copy) {
      return Math.max(w, copy.getBoundingClientRect().width);
    }, 0);
  }

  // Every box is read before any is written, so that the page is laid out
  // once for all of them rather than once for every label.
  function fitLabels(root) {
    const scope = root || document;
    const boxes = [];
    scope.querySelectorAll('.card, .bsec').forEach(function (section) {
      if (!section.offsetParent) return;
      const labels = Array.prototype.slice.call(section.querySelectorAll('.bk, .mlab'));
      if (labels.length > 0) boxes.push({ section: section, labels: labels });
    });
    boxes.forEach(function (box) { box.probe = probeOf(box.section, box.labels); });
    boxes.forEach(function (box) {
      box.need = Math.max(LABEL_MIN, Math.ceil(widest(box.probe)) + LABEL_PAD);
      box.cap = Math.max(LABEL_MIN, Math.floor(box.section.getBoundingClientRect().width * LABEL_CAP));
    });
    boxes.forEach(function (box) {
      box.probe.remove();
      box.section.classList.toggle('lab-wrap', box.need > box.cap);
      box.section.style.setProperty('--blab', Math.min(box.need, box.cap) + 'px');
    });
  }
  function fitLabelsAll() {
    document.querySelectorAll('.screen.active').forEach(function (s) { fitLabels(s); });
  }

  window.__fitLabels = fitLabels;
  window.__fitLabelsAll = fitLabelsAll;
})();
