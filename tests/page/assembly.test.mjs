// The page is assembled at build time from the shell markup and one
// fragment per screen: the program serves one document, and the embed tool
// refuses an include it cannot follow.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { describe, it, before, after, afterEach } from 'node:test';
import { withProgram } from './harness.mjs';

const root = new URL('../../', import.meta.url).pathname;
const embed = process.env.TORVANEL_EMBED_ASSETS || join(root, 'build/embed_assets');
const exe = process.env.TORVANEL_EXE || join(root, 'build/torvanel');
// the fragments that are screens; the others are overlays and documents they include
const SCREENS = readdirSync(join(root, 'ui/screens'))
  .filter((f) => /^<section class="screen" data-screen="/.test(readFileSync(join(root, 'ui/screens', f), 'utf8')))
  .map((f) => f.replace(/\.html$/, '')).sort();

describe('the assembled page', () => {
  const env = withProgram({ before, after, afterEach });
  const get = async (path) => {
    const r = await fetch(env.url(path));
    return r.text();
  };

  it('is one document holding every screen fragment once', async () => {
    const html = await get('/');
    assert.doesNotMatch(html, /<!-- include/);
    const keys = [...html.matchAll(/<section class="screen" data-screen="([a-z]+)"/g)].map((m) => m[1]).sort();
    assert.deepEqual(keys, SCREENS);
    assert.equal(SCREENS.length, 11);
    // the fragments and the folder's documentation are no files of their own
    for (const path of ['/screens/bunseki.html', '/README.md']) assert.equal(await get(path), html, path);
    // the build folder holds the page as served, without the bridge
    const built = readFileSync(join(dirname(exe), 'page/index.html'), 'utf8');
    assert.equal(html.replace(/<script>\(function \(\) \{\nconst TOKEN[\s\S]*?<\/script>/, ''), built);
  });
});

describe('the embed tool', () => {
  let folder;
  before(() => { folder = mkdtempSync(join(tmpdir(), 'torvanel-embed-')); });
  after(() => rmSync(folder, { recursive: true, force: true }));

  // Lays out a page folder, runs the tool on it; its status, message and output.
  const run = (name, files) => {
    const ui = join(folder, name, 'ui');
    for (const [path, text] of Object.entries(files)) {
      mkdirSync(dirname(join(ui, path)), { recursive: true });
      writeFileSync(join(ui, path), text);
    }
    const out = join(folder, name, 'assets.cpp');
    const assembled = join(folder, name, 'page');
    const r = spawnSync(embed, [ui, out, assembled], { encoding: 'utf8' });
    return {
      status: r.status, stderr: r.stderr.trim(),
      keys: existsSync(out) ? [...readFileSync(out, 'utf8').matchAll(/\{"(\/[^"]*)"/g)].map((m) => m[1]) : null,
      page: existsSync(join(assembled, 'index.html')) ? readFileSync(join(assembled, 'index.html'), 'utf8') : null,
    };
  };

  it('puts each included file in place of its line, nested too', () => {
    const r = run('nested', {
      'index.html': '<main>\n  <!-- include screens/a.html -->\n</main>\n',
      'screens/a.html': '<section>a</section>\n<!--include screens/b.html-->\n  <!-- include  screens/b.html  -->\n',
      'screens/b.html': '<p>b</p>',
      'README.md': '# the page',
      'js/x.js': 'x();\n',
    });
    assert.equal(r.status, 0, r.stderr);
    // a line is an include only in the exact form
    assert.equal(r.page, '<main>\n<section>a</section>\n<!--include screens/b.html-->\n<p>b</p>\n</main>\n');
    assert.deepEqual(r.keys, ['/index.html', '/js/x.js']);
  });

  it('stops the build on an include it cannot follow', () => {
    const cases = [
      ['missing', { 'index.html': '<p>\n\n<!-- include screens/none.html -->\n' },
        'embed_assets: index.html:3: no file screens/none.html inside the page folder'],
      ['outside', { 'index.html': '<!-- include ../secret.html -->\n', '../secret.html': 'x' },
        'embed_assets: index.html:1: no file ../secret.html inside the page folder'],
      ['a folder', { 'index.html': '<!-- include screens -->\n', 'screens/a.html': 'a' },
        'embed_assets: index.html:1: no file screens inside the page folder'],
      ['circular', { 'index.html': '<!-- include screens/a.html -->\n', 'screens/a.html': '<!-- include screens/b.html -->\n',
        'screens/b.html': '<!-- include screens/a.html -->\n' }, 'embed_assets: circular include of screens/a.html'],
    ];
    for (const [name, files, message] of cases) {
      const r = run(name, files);
      assert.deepEqual([r.status, r.stderr, r.keys], [1, message, null], name);
    }
  });
});
