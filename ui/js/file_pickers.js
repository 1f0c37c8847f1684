// File pickers in Japanese: every file input of the page is hidden behind a
// button "ファイルを選ぶ" and a name field. The input keeps its id and its
// change handlers, so each screen's own handler still runs.
(function () {
  'use strict';

  // What the name field says for a list of chosen files.
  function chosenText(files) {
    if (!files || !files.length) return 'まだ選んでいません';
    if (files.length === 1) return files[0].name;
    return files.length + ' 枚を選びました';
  }

  function treat(input) {
    input.dataset.picker = '1';
    input.hidden = true;
    const button = document.createElement('button');
    button.type = 'button';
    button.className = 'fp-btn';
    button.textContent = input.multiple ? 'ファイルを選ぶ（何枚でも）' : 'ファイルを選ぶ';
    const name = document.createElement('span');
    name.className = 'fp-name';
    name.textContent = chosenText(input.files);
    button.addEventListener('click', function () { input.click(); });
    input.addEventListener('change', function () { name.textContent = chosenText(input.files); });
    input.after(button, name);
  }

  function treatAll() {
    document.querySelectorAll('input[type="file"]:not([data-picker])').forEach(treat);
  }

  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', treatAll);
  else treatAll();
})();
